// What the alarm list says in an alarm's value cell: the host's text of the
// value (rounded, with its unit), or what is wrong with the input instead.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { alarmValueText, inputText } from '../../src/alarms/alarms.js';

test('the value cell: the host\'s valueText; "input stale" or "input bad: REASON" when the input is not good', () => {
  const cases = [
    [{ value: 89.999999269104308, valueText: '90 %', input: 'good' }, '', '90 %'],
    [{ value: 12.5, valueText: '12.5' }, '', '12.5'],
    // A host that sends no valueText: the number to hundredths, as before.
    [{ value: 1.23456 }, '', '1.23'],
    [{ value: 50, valueText: '50 %', input: 'stale' }, 'input stale', '50 %'],
    [{ value: 50, valueText: '50 %', input: 'bad', inputReason: 'payload is not a number' }, 'input bad: payload is not a number', '50 %'],
    [{ value: 50, input: 'bad' }, 'input bad', '50'],
    [{ value: 0, input: 'waiting' }, 'input waiting', '0'],
    [{ value: 0, input: 'unheard-of' }, 'input bad', '0'],
  ];
  for (const [a, input, value] of cases) {
    assert.equal(inputText(a), input, JSON.stringify(a));
    assert.equal(alarmValueText(a), value, JSON.stringify(a));
  }
});

test('the banner counts only the priorities that have alarms, highest first, and none when none has', async () => {
  const { countParts } = await import('../../src/alarms/alarm-banner.js');
  const zero = { active: 0, unacknowledged: 0 };
  assert.deepEqual(countParts({ 1: zero, 2: zero, 3: zero, 4: zero }), []);
  assert.deepEqual(countParts({ 1: zero, 2: { active: 1, unacknowledged: 1 }, 3: zero, 4: { active: 0, unacknowledged: 2 } }),
    ['P2: 1 unacknowledged, 1 active', 'P4: 2 unacknowledged, 0 active']);
  // Acknowledged but still active counts too: it is there.
  assert.deepEqual(countParts({ 1: { active: 3, unacknowledged: 0 }, 2: zero, 3: zero, 4: zero }), ['P1: 0 unacknowledged, 3 active']);
});

test('shelving offers the short list up to the host\'s maximum, the maximum itself last', async () => {
  const { shelveChoices, durationText } = await import('../../src/alarms/alarm-shelve.js');
  const cases = [
    [8 * 3600, ['15 min', '1 h', '4 h', '8 h']],
    [2 * 3600, ['15 min', '1 h', '2 h']],
    [3600, ['15 min', '1 h']],
    [600, ['10 min']],
    [168 * 3600, ['15 min', '1 h', '4 h', '8 h', '168 h']],
    [5400, ['15 min', '1 h', '1 h 30 min']],
    // A host that says nothing: the list as it is.
    [undefined, ['15 min', '1 h', '4 h', '8 h']],
  ];
  for (const [max, texts] of cases) assert.deepEqual(shelveChoices(max).map(durationText), texts, String(max));
  assert.equal(durationText(45), '45 s');
  assert.equal(durationText(3599.6), '1 h');
});

test('a shelved alarm says who shelved it, until when, what is left and why', async () => {
  const { shelvedText } = await import('../../src/alarms/alarm-shelve.js');
  const at = new Date(2027, 0, 1, 10, 0, 0).getTime();
  assert.deepEqual(shelvedText({ shelvedFor: 3600, shelvedBy: 'olga', shelveReason: 'sensor swap' }, at),
    { state: 'Shelved by olga until 11:00 (1 h left)', reason: 'Reason: sensor swap' });
  // A script's shelve without a reason or a name of a person.
  assert.deepEqual(shelvedText({ shelvedFor: 90 }, at), { state: 'Shelved until 10:01 (2 min left)', reason: '' });
});
