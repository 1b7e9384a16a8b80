// What the page says of the journals' state: the header's line and the
// alarm list's notice, from the host's "journals" and "journal" members.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { journalStatusView } from '../../src/status/journal-status.js';
import { alarmJournalNotice } from '../../src/alarms/alarms.js';

const ok = { state: 'ok', reason: '', waiting: 0, notWritten: 0, written: 9 };
const behind = { state: 'behind', reason: 'the database is locked by another program', waiting: 12, notWritten: 0 };
const failing = { state: 'failing', reason: 'the disk is full (database or disk is full)', waiting: 400, notWritten: 3 };

test('the header says nothing while every journal writes', () => {
  assert.equal(journalStatusView({ audit: ok, alarms: ok }), null);
  assert.equal(journalStatusView({}), null);
  assert.equal(journalStatusView(undefined), null);
});

test('the header names each journal that does not write, failing above behind', () => {
  const v = journalStatusView({ audit: behind, alarms: failing });
  assert.equal(v.state, 'failing');
  assert.equal(v.text, 'Journal behind: 12 waiting to be recorded; Alarm journal failing: actions are refused');
  assert.match(v.title, /Alarm journal: the disk is full \(database or disk is full\); 400 rows waiting, 3 not written/);
  assert.equal(journalStatusView({ audit: behind, alarms: ok }).state, 'behind');
});

test('the alarm list tells why acknowledgements are refused or pending, and what was lost', () => {
  assert.equal(alarmJournalNotice(ok), null);
  assert.equal(alarmJournalNotice(false), null);
  const f = alarmJournalNotice(failing);
  assert.equal(f.state, 'failing');
  assert.match(f.text, /^The alarm journal is failing: the disk is full .*Acknowledgements and shelving are refused.* 3 rows could not be written\.$/);
  const b = alarmJournalNotice(behind);
  assert.equal(b.state, 'behind');
  assert.match(b.text, /recorded: pending for 12 rows/);
  assert.doesNotMatch(b.text, /could not be written/);
});
