// The store takes only the host's frames, in one pass per frame; actions
// send requests and route the host's refusals, never touching the store;
// the wire module is the one place frames are built and read.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { Store } from '../../src/core/store.js';
import { Actions } from '../../src/core/actions.js';
import {
  messagesOf, publishedValue, hostBatch, hostHello, hostPublish, hostModel, hostParam, paramRequest, editRequest,
  tuningRequest, saveRequest, alarmRequest, alarmDefinitionsRequest, rightFor, isBackgroundReport, addBlockArgument,
} from '../../src/core/wire.js';

const record = (handle, id, page = 'Main') => ({
  handle, name: `b${handle}`, kind: 'CustomWebBlock', binding: { kind: 'signal', target: 's' },
  layout: { x: 0, y: handle, w: 1, h: 1, page }, props: id === undefined ? {} : { instanceId: id },
});

function greeted(records, extra = {}) {
  const store = new Store();
  store.setLink('open');
  store.apply(hostBatch([hostHello({ name: 'm' }, records, { pages: ['Main', 'Two'], ...extra })]));
  return store;
}

test('a greeting replaces the dashboard, indexes every block once and names the blocks that went', () => {
  const store = greeted([record(1, 'a'), record(2, 'b'), record(3)]);
  assert.equal(store.connected, true);
  assert.deepEqual([...store.byInstance], [['a', 1], ['b', 2]]);
  assert.deepEqual(store.pages, ['Main', 'Two']);
  // Every index write is counted: re-indexing per block would write n² / 2 times.
  let puts = 0;
  const set = store.byInstance.set.bind(store.byInstance);
  store.byInstance.set = (k, v) => { puts++; return set(k, v); };
  const heard = [];
  store.subscribe((c) => heard.push(c));
  const many = Array.from({ length: 500 }, (_, i) => record(i + 2, `i${i}`));
  store.apply(hostBatch([hostHello({ name: 'm' }, many)]));
  assert.equal(puts, many.length, 'one index write per block');
  assert.equal(heard.length, 1, 'one notification for the frame');
  assert.deepEqual(heard[0][0].removed, [1]);
  assert.equal(store.byInstance.get('a'), undefined, 'a removed block no longer resolves');
  assert.equal(store.byInstance.get('i0'), 2, 'a block whose instance changed resolves by its new id');
  assert.equal(store.byInstance.size, 500);
});

test('a frame is applied in order in one pass; junk entries and nested batches change nothing', () => {
  const store = greeted([record(1, 'a'), record(2, 'b')]);
  const heard = [];
  store.subscribe((c) => heard.push(c));
  const changes = store.apply(hostBatch([
    hostPublish('m', 'a', 4.5),
    null, 7, [1, 2], hostBatch([hostPublish('m', 'b', 9)]),
    hostPublish('m', 'nobody', 3),
    hostPublish('m', 'b', Number.NaN),
    { type: 'publish', channel: '/other', text: JSON.stringify({ action: 'update', params: { id: 'b', value: 1 } }) },
    hostParam(2, 'Value', '8'), hostParam(77, 'Value', '8'),
    hostModel({ k: 1 }, {}, { s: 2 }, { now: 5000, quality: { s: { quality: 'stale', time: 1000 } } }),
    { type: 'error', id: 4, message: 'no' },
  ]), 1000);
  assert.equal(heard.length, 1);
  assert.deepEqual(changes.map((c) => c.kind), ['value', 'param', 'model', 'error']);
  assert.deepEqual(changes[0], { kind: 'value', handle: 1, value: 4.5, at: 1000 });
  assert.deepEqual(store.values.get(1), 4.5);
  assert.equal(store.values.has(2), false);
  assert.deepEqual(store.stampOf('s'), { value: 2, quality: 'stale', time: 1000, reason: '' });
  assert.deepEqual(store.names, { signals: ['s'], parameters: ['k'], variables: [] });
  assert.equal(store.counts.messages, 1 + 8, 'the greeting and every plain message of the frame count, nothing else');
});

test('a closed link forgets the greeting; a new socket is live only once greeted again', () => {
  const store = greeted([record(1, 'a')]);
  store.apply(hostModel({}, {}, { s: 1 }, { now: 5000, quality: { s: { quality: 'good', time: 4000 } } }));
  store.setLink('closed');
  assert.equal(store.connected, false);
  // The last word on each value stays known (the blocks show no data for the lost link, with its age).
  assert.equal(store.stampOf('s').quality, 'good');
  store.setLink('open');
  assert.equal(store.connected, false, 'open but not greeted');
  store.apply(hostHello({}, [record(1, 'a')]));
  assert.equal(store.connected, true);
  assert.equal(store.link.everOpen, true);
});

test('model messages: every name keeps its value, quality, time and reason; unknown or malformed qualities are never good', () => {
  const store = greeted([record(1, 'a')]);
  const wall = 1_700_000_000_000;
  store.apply(hostModel({ k: 3 }, { v: 4 }, { a: 1, b: null, c: 7, d: 8, e: 9, f: 2, g: 5 }, {
    now: wall + 250,
    quality: {
      a: { quality: 'good', time: wall + 200 },
      b: { quality: 'waiting', time: null },
      c: { quality: 'stale', time: wall - 13_000 },
      d: { quality: 'bad', time: wall - 1, reason: 'payload is not a number' },
      e: { quality: 'splendid', time: wall },
      f: 'good',
      g: { quality: 'stale', time: wall - 2_000, reason: 'device plc: cannot connect: Connection refused' },
      k: { quality: 'good', time: wall - 60_000 },
    },
  }), 0, wall);
  const q = (n) => { const s = store.stampOf(n); return s && [s.value, s.quality, s.time, s.reason]; };
  assert.deepEqual(q('a'), [1, 'good', wall + 200, '']);
  assert.deepEqual(q('b'), [null, 'waiting', null, '']);
  assert.deepEqual(q('c'), [7, 'stale', wall - 13_000, '']);
  assert.deepEqual(q('d'), [8, 'bad', wall - 1, 'payload is not a number']);
  assert.equal(q('e')[1], 'bad', 'a quality the page does not know');
  assert.match(q('e')[3], /unknown quality "splendid"/);
  assert.equal(q('f')[1], 'bad', 'a malformed entry');
  assert.deepEqual(q('g'), [5, 'stale', wall - 2_000, 'device plc: cannot connect: Connection refused'], 'a lost source says why');
  assert.deepEqual(q('k'), [3, 'good', wall - 60_000, '']);
  // A name the message gives no quality for is good as of the message.
  assert.deepEqual(q('v'), [4, 'good', wall + 250, '']);
  // A new model: names it does not have are gone.
  store.apply(hostModel({}, {}, { z: 1 }, { now: wall + 350, quality: { z: { quality: 'good', time: wall + 300 } } }), 0, wall + 100);
  assert.equal(store.stampOf('a'), undefined);
  assert.equal(store.stampOf('z').quality, 'good');
});

test('the end of the login session is a change of its own, never a refusal of a request; any other error stays one', () => {
  const store = greeted([record(1, 'a')]);
  const heard = [];
  store.subscribe((c) => heard.push(...c));
  store.apply(hostBatch([
    { type: 'error', message: 'edit refused: no such block', id: 7 },
    { type: 'error', message: 'Your session ended.', code: 'session-ended', reason: 'idle', idleMinutes: 15 },
    { type: 'error', message: 'whatever the words', code: 'session-ended' },
    { type: 'error', message: 'a code the page does not know', code: 'something-else', id: 8 },
  ]));
  assert.deepEqual(heard, [
    { kind: 'error', id: 7, message: 'edit refused: no such block' },
    { kind: 'session-ended', reason: 'idle', idleMinutes: 15 },
    { kind: 'session-ended', reason: 'unknown', idleMinutes: 0 },
    { kind: 'error', id: 8, message: 'a code the page does not know' },
  ]);
});

test('the host clock: its offset from the browser\'s is taken from every model message, so ages are the host\'s', () => {
  const store = greeted([record(1, 'a')]);
  // The host's clock runs 90 s ahead of this browser's.
  const wall = 1_700_000_000_000;
  store.apply(hostModel({}, {}, { s: 5 }, { now: wall + 90_000, quality: { s: { quality: 'stale', time: wall + 90_000 - 13_000 } } }), 0, wall);
  assert.equal(store.clockOffset, 90_000);
  assert.equal(store.hostNow(wall + 2_000), wall + 92_000, 'the host clock counts on with the browser\'s');
  const ageAt = (w) => store.hostNow(w) - store.stampOf('s').time;
  assert.equal(ageAt(wall), 13_000);
  assert.equal(ageAt(wall + 4_000), 17_000, 'the age counts on between messages');
  // A message without "now" keeps the offset it has.
  store.apply(hostModel({}, {}, { s: 5 }), 0, wall + 10_000);
  assert.equal(store.clockOffset, 90_000);
  // The units of the greeting: only names with a text.
  store.apply(hostHello({}, [record(1, 'a')], { units: { s: '%', t: '', u: 5 } }));
  assert.deepEqual(store.units, { s: '%' });
});

function fakeLink({ connected = true, refuse = '' } = {}) {
  const sent = [];
  const errors = [];
  return {
    sent, errors, connected,
    transport: { send: (m) => { sent.push(m); return true; } },
    access: refuse ? { refusal: () => refuse, isSilent: isBackgroundReport } : null,
    showError: (t) => errors.push(t),
  };
}

test('actions: nothing is sent or queued while not connected; a role refusal is said unless it is a background report', () => {
  const off = fakeLink({ connected: false });
  assert.equal(new Actions(off).save(), 0);
  assert.deepEqual(off.sent, []);
  const viewer = fakeLink({ refuse: 'Needs the operator role.' });
  const a = new Actions(viewer);
  assert.equal(a.tune(1, 'ValueChanged', '3'), 0);
  assert.equal(a.reportCachedValues(1, '{}'), 0);
  assert.deepEqual(viewer.sent, []);
  assert.deepEqual(viewer.errors, ['Needs the operator role.'], 'said once: the background report is silent');
});

test('actions: the host\'s refusal reaches its request by id (or the newest without one); a closed link tells every waiting one', () => {
  const link = fakeLink();
  const a = new Actions(link);
  const heard = [];
  const first = a.edit('remove_block', ['x'], (m, o) => heard.push(['first', m, o.lost]));
  const second = a.setConfiguration(2, '{}', (m, o) => heard.push(['second', m, o.lost]));
  const third = a.tune(3, 'ValueChanged', '1', (m, o) => heard.push(['third', m, o.lost]));
  assert.deepEqual(link.sent.map((m) => m.id), [first, second, third]);
  assert.deepEqual(link.sent[0], { ...editRequest('remove_block', ['x']), id: first });
  assert.equal(a.refused(second, 'bad document'), true);
  assert.equal(a.refused(undefined, 'too large'), true, 'an error without an id refuses the newest');
  a.answered(first);
  assert.equal(a.refused(first, 'late'), false, 'an answered request hears no refusal');
  const fourth = a.selectState(4, 2);
  assert.deepEqual(link.sent.at(-1), { ...paramRequest(4, 'SelectedStateIndex', '2'), id: fourth });
  a.edit('add_page', ['P'], (m, o) => heard.push(['fifth', m, o.lost]));
  a.linkLost();
  assert.deepEqual(heard, [['second', 'bad document', false], ['third', 'too large', false], ['fifth', '', true]]);
});

test('wire: the right each request needs, and what a frame holds', () => {
  // The host's table (its session answer), as tests/server/access_control_test.cpp writes it.
  const { actions } = JSON.parse(readFileSync(new URL('./fixtures/message-actions.json', import.meta.url), 'utf8'));
  const cases = [
    [tuningRequest(1, 'ValueChanged', '5'), 'operate'],
    [paramRequest(1, 'SelectedStateIndex', '2'), 'operate'],
    [paramRequest(1, 'cachedValues', '{}'), 'operate'],
    [paramRequest(1, 'Configuration', '{}'), 'edit'],
    [saveRequest(), 'save'],
    [editRequest('set_layout', ['x', {}]), 'build'],
    [alarmRequest('ack', ['a']), 'acknowledge'],
    [alarmRequest('shelve', ['a'], { seconds: 900, reason: 'pump swap' }), 'shelve'],
    [alarmRequest('unshelve', ['a']), 'shelve'],
    [alarmRequest('outOfService', ['a']), 'alarms'],
    [alarmDefinitionsRequest([]), 'alarms'],
    [{ type: 'nonsense' }, ''],
  ];
  for (const [msg, right] of cases) assert.equal(rightFor(msg, actions), right, JSON.stringify(msg));
  // Without the host's table (no access control) a request needs nothing.
  for (const [msg] of cases) assert.equal(rightFor(msg), '', JSON.stringify(msg));
  assert.deepEqual(messagesOf({ type: 'hello', blocks: [] }), { batch: false, messages: [{ type: 'hello', blocks: [] }] });
  assert.deepEqual(messagesOf({ type: 'batch', messages: 'x' }), { batch: true, messages: [] });
  assert.deepEqual(messagesOf(null), { batch: false, messages: [] });
  assert.deepEqual(publishedValue(hostPublish('m', 7, 2)), { id: '7', value: 2 });
  assert.equal(publishedValue({ type: 'publish', channel: '/vx_hmi', text: '{not json' }), null);
  assert.equal(publishedValue(hostPublish('m', 'a', Infinity)), null);
  // add_block's argument: a standalone block binds to nothing, whatever target the form held.
  const layout = { x: 1, y: 2, w: 1, h: 1, page: 'P' };
  assert.deepEqual(addBlockArgument({ name: 'n', kind: 'K', binding: { kind: 'none', target: 'stale' }, layout }),
    { name: 'n', kind: 'K', binding: { kind: 'none' }, layout });
  const block = addBlockArgument({ name: 'n', kind: 'K', type: 'Lamp', binding: { kind: 'signal', target: 's' }, layout, configuration: { a: 1 } });
  assert.deepEqual(block, { name: 'n', kind: 'K', binding: { kind: 'signal', target: 's' }, layout, type: 'Lamp', configuration: { a: 1 } });
  assert.notEqual(block.layout, layout, 'the layout is copied, not shared with the view');
});
