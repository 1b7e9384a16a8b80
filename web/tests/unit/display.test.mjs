// Display settings, number format, readable text colours, the one rule for
// enabled controls, and the bounded wire log.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { humanise, displayOf, setDisplay, valueDecimals, withUnit, readableText, contrastRatio, readableGraphic } from '../../src/blocks/display.js';
import { formatValue, keySteps } from '../../src/blocks/scale.js';
import { controlAvailability, ageText, valueState } from '../../src/blocks/availability.js';
import { WireLog } from '../../src/core/transport.js';
import { TuningSession } from '../../src/blocks/tuning.js';

test('identifiers read as titles', () => {
  for (const [id, title] of [['overspeedLamp', 'Overspeed lamp'], ['engine_temp', 'Engine temp'], ['speedGauge2', 'Speed gauge 2'], ['PUMP', 'PUMP'], ['levelPID', 'Level PID'], ['', '']]) {
    assert.equal(humanise(id), title, id);
  }
});

test('display settings round-trip through the document; unreadable members give the defaults', () => {
  const doc = { type: 'CircularGauge', settings: { BindingType: 'signal' }, components: [] };
  setDisplay(doc, { label: ' Road speed ', unit: 'km/h', decimals: 2, significant: 3 });
  assert.deepEqual(displayOf(doc, 'speedGauge'), { label: 'Road speed', ownLabel: 'Road speed', unit: 'km/h', decimals: 2, significant: null });
  setDisplay(doc, { label: '', unit: '', decimals: null, significant: 4 });
  assert.deepEqual(displayOf(doc, 'speedGauge'), { label: 'Speed gauge', ownLabel: '', unit: '', decimals: null, significant: 4 });
  assert.equal(doc.settings.displayLabel, undefined, 'empty members are removed');
  for (const bad of [-1, 11, 1.5, 'x', null, true]) assert.equal(displayOf({ settings: { displayDecimals: bad } }).decimals, null, String(bad));
  assert.equal(displayOf({ settings: { displaySignificantDigits: 0 } }).significant, null);
});

test('values never show an exponent inside the scale and read 0 below the resolution', () => {
  const cases = [
    [1e-30, 0, '0'], [8.04e-51, 1, '0.0'], [-1e-9, 1, '0.0'], [1.39e-8, 2, '0.00'], [0.05, 1, '0.1'], [-0.04, 1, '0.0'],
    [123456789, 0, '123456789'], [1e20, 0, '100000000000000000000'], [1e21, 0, '1.00e21'], [Number.NaN, 1, 'NaN'],
  ];
  for (const [v, d, text] of cases) assert.equal(formatValue(v, d), text, `${v} at ${d} decimals`);
});

test('one decimals rule for every block, from the document or from the scale', () => {
  const cases = [
    [[0, 100, {}], 0], [[0, 120, {}], 0], [[-10, 10, {}], 1], [[0, 1, {}], 2], [[0, 100, { decimals: 3 }], 3],
    [[0, 100, { significant: 4 }], 1], [[0, 100, { significant: 2 }], 0], [[0, 0.5, { significant: 3 }], 3], [[0, 0, { significant: 3 }], 2],
  ];
  for (const [[min, max, d], want] of cases) assert.equal(valueDecimals(min, max, d), want, `${min}..${max} ${JSON.stringify(d)}`);
  assert.equal(withUnit('42', 'km/h'), '42 km/h');
  assert.equal(withUnit('42', ''), '42');
});

test('text colours are made readable on their background (≥ 4.5:1), keeping readable ones', () => {
  const dark = [22, 27, 34]; const light = [255, 255, 255];
  const cases = [[[109, 110, 112], dark], [[109, 110, 112], light], [[255, 255, 0], light], [[0, 0, 139], dark], [[128, 128, 128], [128, 128, 128]]];
  for (const [c, bg] of cases) {
    const out = readableText(c, bg, [0, 0, 0]);
    assert.ok(contrastRatio(out, bg) >= 4.5, `${c} on ${bg}: ${contrastRatio(out, bg).toFixed(2)}`);
  }
  assert.deepEqual(readableText([0, 0, 0], light, null), [0, 0, 0], 'a readable colour is kept');
  assert.ok(contrastRatio([109, 110, 112], dark) < 4.5, 'the custom gauge\'s default tick colour needs the adjustment');
});

test('a page step is a tenth of the range', () => {
  for (const [lo, hi] of [[0, 100], [-10, 10], [0, 1], [0, 3000]]) assert.equal(keySteps(lo, hi).page, (hi - lo) / 10);
});

test('controls are enabled only when connected and fresh, with the reason said', () => {
  assert.deepEqual(controlAvailability({ connected: true }), { enabled: true, reason: '' });
  const stale = valueState({ silentForMs: 12500 });
  assert.deepEqual(controlAvailability({ connected: false, state: stale }), { enabled: false, reason: 'not connected to the host' });
  assert.deepEqual(controlAvailability({ connected: true, state: stale }), { enabled: false, reason: 'no data for 13 s' });
  assert.deepEqual(controlAvailability({ connected: true, state: valueState({ stamp: { quality: 'bad', reason: 'broker refused' } }) }),
    { enabled: false, reason: 'bad value: broker refused' });
  assert.deepEqual(controlAvailability({ connected: true, state: stale, roleReason: 'viewers may not operate' }), { enabled: false, reason: 'viewers may not operate' },
    'the role is said first');
  assert.equal(ageText(400), '0.4 s');
  assert.equal(ageText(150000), '3 min');
});

test('a value\'s state: the no-data line and the control\'s reason for every quality, ages from the value\'s time', () => {
  const hostNow = 1_800_000_000_000;
  const cases = [
    [{}, true, '', ''],
    [{ stamp: { quality: 'good', time: hostNow - 99_000 } }, true, '', ''],
    [{ stamp: { quality: 'waiting', time: null } }, false, 'Waiting for first data', 'waiting for first data'],
    [{ stamp: { quality: 'stale', time: hostNow - 13_000 }, hostNow }, false, 'No data · last data 13 s ago', 'no data for 13 s'],
    [{ stamp: { quality: 'stale', time: hostNow - 3_240 }, hostNow }, false, 'No data · last data 3.2 s ago', 'no data for 3.2 s'],
    // Never a value yet, and its source lost: no age to give.
    [{ stamp: { quality: 'stale', time: null }, hostNow }, false, 'No data', 'no data'],
    // A source that says why it was lost (a device not reached): its words before the age.
    [{ stamp: { quality: 'stale', time: hostNow - 2_500, reason: 'device plc: cannot connect: Connection refused' }, hostNow }, false,
      'No data · device plc: cannot connect: Connection refused · last data 2.5 s ago', 'no data for 2.5 s (device plc: cannot connect: Connection refused)'],
    [{ stamp: { quality: 'stale', time: null, reason: 'device plc: cannot connect: Connection refused' }, hostNow }, false,
      'No data · device plc: cannot connect: Connection refused', 'no data (device plc: cannot connect: Connection refused)'],
    [{ stamp: { quality: 'bad', time: hostNow, reason: 'payload is not a number' } }, false, 'Bad: payload is not a number', 'bad value: payload is not a number'],
    [{ stamp: { quality: 'bad', time: null, reason: '' } }, false, 'Bad: no reason given', 'bad value: no reason given'],
    // The host silent: every block shows no data, a good value with the time since the last frame...
    [{ silentForMs: 2000, stamp: { quality: 'good', time: hostNow - 600_000 }, hostNow }, false, 'No data · last data 2.0 s ago', 'no data for 2.0 s'],
    // ...and a value stale already since its own, older time.
    [{ silentForMs: 2000, stamp: { quality: 'stale', time: hostNow - 40_000 }, hostNow }, false, 'No data · last data 40 s ago', 'no data for 40 s'],
  ];
  for (const [input, live, text, reason] of cases) {
    const s = valueState(input);
    assert.deepEqual([s.live, s.text, s.reason], [live, text, reason], JSON.stringify(input));
  }
});

test('the wire log is bounded and keeps no whole documents', () => {
  const log = new WireLog(10);
  for (let i = 0; i < 25; i++) log.noteSent({ type: 'param', handle: 1, name: 'Configuration', value: 'x'.repeat(100000), i });
  assert.equal(log.sent.length, 10);
  assert.equal(log.sent[0].msg.i, 15);
  assert.ok(log.sent.every((e) => e.msg.value.length < 300), 'long texts are summarised');
  assert.match(log.sent[0].msg.value, /100000 characters/);
});

test('a lost connection ends a drag without sending and marks a waiting write as not confirmed', () => {
  const out = [];
  const t = new TuningSession({ send: (e, v) => out.push([e, v]) });
  t.begin(10, 0);
  t.move(20, 100);
  t.connectionLost();
  assert.equal(t.dragging, false);
  assert.deepEqual(out, [['ValueChanging', 20]], 'no ValueChanged after the loss');
  t.incoming(10, 200);
  t.commit(30, 300);
  t.connectionLost();
  assert.equal(t.pending, false);
  assert.equal(t.unconfirmed, true);
  assert.equal(t.shown(), 10, 'the control shows the host\'s value');
  t.commit(40, 400);
  assert.equal(t.unconfirmed, false, 'a new write clears the mark');
});

test('an arc or bar is made visible on the card (3:1), keeping what already is', () => {
  const dark = [22, 27, 34]; const light = [255, 255, 255];
  const laid = (p, bg) => p.rgb.map((x, i) => x * p.opacity + bg[i] * (1 - p.opacity));
  const cases = [
    ['navy on the dark card', [0, 45, 119], 1, dark],
    ['light blue on white', [158, 192, 247], 1, light],
    ['a strong colour, faded', [220, 50, 47], 0.2, light],
    ['a good colour', [0, 114, 189], 1, light],
  ];
  for (const [what, rgb, op, bg] of cases) {
    const p = readableGraphic(rgb, op, bg);
    assert.ok(contrastRatio(laid(p, bg), bg) >= 3, `${what}: ${JSON.stringify(p)}`);
  }
  assert.deepEqual(readableGraphic([0, 114, 189], 1, light), { rgb: [0, 114, 189], opacity: 1 }, 'kept as asked');
  assert.deepEqual(readableGraphic([220, 50, 47], 0.2, light), { rgb: [220, 50, 47], opacity: 1 }, 'only made opaque');
});
