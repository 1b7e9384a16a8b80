// The pure parts of the trend panels: CSV from a history answer (values,
// qualities, both time columns), the palette's contrast in both themes,
// range and point math, quality runs turned into gaps and bands, answers and
// model messages turned into chart columns, the live buffer, and the time
// axis' clock and date labels.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { csvFromAnswer, csvFileName } from '../../src/trends/trend-csv.js';
import { axisLabel, cursorLabel, localIsoText } from '../../src/trends/trend-time.js';
import { HUES, PANEL_BACKGROUND, contrastRatio, seriesStyle } from '../../src/trends/trend-palette.js';
import {
  pointsFor, zoomRange, panRange, liveRange, seriesPoints, alignSeries, alignQualities, qualityAt, qualityBands, liveSample, TrendBuffer, answerIsEmpty,
  MIN_SPAN, MAX_SPAN,
} from '../../src/trends/trend-data.js';
import { historyUrl } from '../../src/trends/history-client.js';
import { refusedField } from '../../src/trends/trend-editor.js';

const raw = (name, times, values, unit = '', quality = times.length ? [[0, 'good']] : []) => ({ name, kind: 'signal', unit, reduced: false, times, values, quality });
// Times in these tests are Unix ms; the readable column is this machine's local time, so it is built the same way here.
const T = new Date(2027, 0, 1, 3, 30, 7, 123).getTime();

test('CSV: the time as Unix ms and as local ISO time, then per series its value and its quality; not good leaves the value empty', () => {
  const csv = csvFromAnswer({ series: [
    raw('speed', [T, T + 20, T + 40, T + 60], [1.5, null, 1e-7, 99], 'km/h', [[0, 'good'], [1, 'stale'], [2, 'good'], [3, 'bad']]),
    raw('pumpOn', [T, T + 20, T + 40, T + 60], [0, 1, 1, 1]),
  ] });
  const rows = csv.trimEnd().split('\r\n').map((r) => r.split(','));
  assert.deepEqual(rows[0], ['time (Unix ms)', 'time (local)', 'speed (km/h)', 'speed quality', 'pumpOn', 'pumpOn quality']);
  assert.deepEqual(rows.slice(1).map((r) => [r[0], ...r.slice(2)]), [
    [String(T), '1.5', 'good', '0', 'good'],
    [String(T + 20), '', 'stale', '1', 'good'],
    [String(T + 40), '1e-7', 'good', '1', 'good'],
    // A number that came with a bad quality is no reading: the cell stays empty.
    [String(T + 60), '', 'bad', '1', 'good'],
  ]);
  // The readable column is the same instant.
  assert.match(rows[1][1], /^2027-01-01T03:30:07\.123[+-]\d\d:\d\d$/);
  for (const r of rows.slice(1)) assert.equal(Date.parse(r[1]), Number(r[0]), `${r[1]} is ${r[0]}`);
});

test('CSV: a bucketed series gets min, max and quality columns; series at different times leave both cells empty', () => {
  const csv = csvFromAnswer({ series: [
    { name: 'level', unit: 'm', reduced: true, times: [T, T + 10_000], min: [0.1, null], max: [0.9, null], last: [0.8, null], quality: [[0, 'good'], [1, 'waiting']] },
    raw('gear', [T + 10_000, T + 15_000], [3, 4]),
  ] });
  const rows = csv.trimEnd().split('\r\n').map((r) => { const c = r.split(','); return [c[0], ...c.slice(2)]; });
  assert.deepEqual(rows, [
    ['time (Unix ms)', 'level min (m)', 'level max (m)', 'level quality', 'gear', 'gear quality'],
    [String(T), '0.1', '0.9', 'good', '', ''],
    [String(T + 10_000), '', '', 'waiting', '3', 'good'],
    [String(T + 15_000), '', '', '', '4', 'good'],
  ]);
});

test('CSV: numbers read back exactly; names with commas or quotes are quoted', () => {
  const v = [0.1 + 0.2, 1 / 3, -123456789.125];
  const csv = csvFromAnswer({ series: [raw('a,"b"', [T + 1, T + 2, T + 3], v)] });
  const rows = csv.trimEnd().split('\r\n');
  assert.equal(rows[0], 'time (Unix ms),time (local),"a,""b""","a,""b"" quality"');
  assert.deepEqual(rows.slice(1).map((r) => Number(r.split(',')[2])), v);
  assert.equal(csvFromAnswer({ series: [] }), 'time (Unix ms),time (local)\r\n');
  assert.equal(csvFileName('level/trend 1', T, T + 61_000), 'level_trend_1_20270101-033007_20270101-033108.csv');
});

test('palette: every series colour keeps 3:1 against its theme background, and the first ten looks all differ', () => {
  for (const theme of ['light', 'dark']) {
    for (const c of HUES[theme]) {
      const r = contrastRatio(c, PANEL_BACKGROUND[theme]);
      assert.ok(r >= 3, `${theme} ${c}: contrast ${r.toFixed(2)} < 3`);
    }
    const looks = new Set(Array.from({ length: 10 }, (_, i) => JSON.stringify(seriesStyle(i, theme))));
    assert.equal(looks.size, 10, `${theme}: ten distinct series looks`);
  }
  // The ratio itself: black on white is 21, a colour on itself 1.
  assert.equal(contrastRatio('#000000', '#ffffff').toFixed(2), '21.00');
  assert.equal(contrastRatio('#777777', '#777777'), 1);
});

test('points: two per pixel, even, within 200..4000', () => {
  for (const [w, n] of [[0, 200], [50, 200], [640.4, 1280], [333, 666], [5000, 4000], [NaN, 200]]) assert.equal(pointsFor(w), n, `width ${w}`);
});

test('ranges: zoom keeps the point under the cursor, respects the limits; pan and live', () => {
  const r = { from: 100, to: 200 };
  const z = zoomRange(r, 125, 0.5);
  assert.deepEqual(z, { from: 112.5, to: 162.5 });
  assert.equal((125 - z.from) / (z.to - z.from), 0.25, 'the cursor keeps its place');
  assert.deepEqual(zoomRange(r, undefined, 2), { from: 50, to: 250 }, 'no cursor: around the middle');
  assert.ok(Math.abs(zoomRange(r, 150, 1e-9).to - zoomRange(r, 150, 1e-9).from - MIN_SPAN) < 1e-12);
  const wide = zoomRange({ from: 0, to: MAX_SPAN * 0.9 }, 0, 10);
  assert.equal(wide.to - wide.from, MAX_SPAN);
  assert.deepEqual(panRange(r, -30), { from: 70, to: 170 });
  assert.deepEqual(liveRange(600_000, 60), { from: 540_000, to: 600_000 }, 'a window of seconds up to a time in ms');
});

test('quality runs: each run holds from its index to the next; unknown names are bad, missing runs good', () => {
  const cases = [
    [[[0, 'good']], 3, ['good', 'good', 'good']],
    [[[0, 'waiting'], [2, 'good'], [4, 'stale']], 5, ['waiting', 'waiting', 'good', 'good', 'stale']],
    [[[0, 'good'], [1, 'bad'], [2, 'good']], 3, ['good', 'bad', 'good']],
    [[[0, 'good'], [1, 'gorgeous']], 2, ['good', 'bad']],
    // A run out of order is ignored; one past the end changes nothing.
    [[[0, 'stale'], [2, 'good'], [1, 'bad'], [9, 'bad']], 3, ['stale', 'stale', 'good']],
    [[], 0, []],
    [undefined, 2, ['good', 'good']],
  ];
  for (const [runs, n, want] of cases) assert.deepEqual(qualityAt(runs, n), want, JSON.stringify(runs));
});

test('drawing points: a value whose quality is not good is a gap (null), whatever number came; buckets keep their quality', () => {
  const p = seriesPoints(raw('a', [1, 2, 3, 4], [5, 6, null, 8], '', [[0, 'good'], [1, 'stale'], [3, 'good']]));
  assert.deepEqual(p, { xs: [1, 2, 3, 4], ys: [5, null, null, 8], qs: ['good', 'stale', 'stale', 'good'] });
  const b = seriesPoints({ reduced: true, times: [0, 2, 4], min: [0, -1, 3], max: [10, 1, 3], last: [9, -1, 3], quality: [[0, 'good'], [2, 'bad']] });
  assert.deepEqual(b.xs, [0, 1, 2, 3, 4, 5]);
  // Bucket 1 ended near its max (rose): min first. Bucket 2 ended at its min: max first. Bucket 3 is bad: a gap.
  assert.deepEqual(b.ys, [0, 10, 1, -1, null, null]);
  assert.deepEqual(b.qs, ['good', 'good', 'good', 'good', 'bad', 'bad']);
});

test('columns: shared times stay shared; different times merge with undefined (drawn across), keeping null (a gap)', () => {
  const t = [0, 1, 2];
  const same = alignSeries([{ xs: t, ys: [1, 2, 3] }, { xs: [0, 1, 2], ys: [4, 5, 6] }]);
  assert.equal(same[0], t);
  assert.deepEqual(same.slice(1), [[1, 2, 3], [4, 5, 6]]);
  const list = [{ xs: [0, 2], ys: [1, null], qs: ['good', 'stale'] }, { xs: [1, 2], ys: [7, 8], qs: ['good', 'good'] }];
  assert.deepEqual(alignSeries(list), [[0, 1, 2], [1, undefined, null], [undefined, 7, 8]]);
  assert.deepEqual(alignQualities(list), [['good', undefined, 'stale'], [undefined, 'good', 'good']]);
  assert.equal(answerIsEmpty({ series: [raw('a', [], [])] }), true);
  assert.equal(answerIsEmpty({ series: [raw('a', [], []), raw('b', [3], [1])] }), false);
});

test('bands: where any series was not good, from the first such sample to the next good one (or the newest time), merged', () => {
  const a = { xs: [0, 10, 20, 30, 40, 50], ys: [], qs: ['good', 'stale', 'stale', 'good', 'good', 'bad'] };
  const b = { xs: [0, 15, 25, 35], ys: [], qs: ['good', 'good', 'waiting', 'good'] };
  assert.deepEqual(qualityBands([a], 55), [[10, 30], [50, 55]]);
  assert.deepEqual(qualityBands([a, b], 55), [[10, 35], [50, 55]]);
  assert.deepEqual(qualityBands([{ xs: [0, 1], ys: [], qs: ['good', 'good'] }]), []);
});

test('live tail: a model message gives each series its value and quality at the host\'s "now"; not good has no value', () => {
  const msg = { type: 'model', time: 12.5, now: T, signals: { a: 4, b: 7, c: 9 }, parameters: { k: 2 }, variables: {},
    quality: { a: { quality: 'good', time: T - 5 }, b: { quality: 'stale', time: T - 9000 }, c: { quality: 'bad', time: T, reason: 'x' } } };
  assert.deepEqual(liveSample(msg, ['a', 'b', 'c', 'k', 'gone']), { t: T, ys: [4, null, null, 2, null], qs: ['good', 'stale', 'bad', 'good', 'waiting'] });
  assert.equal(liveSample({ ...msg, now: undefined }, ['a']), null, 'no host clock: nothing to append');
});

test('live buffer: the window as answered, then one sample a message; older samples are not taken twice; trims; says when it outgrows', () => {
  const b = new TrendBuffer(['a', 'b'], 6);
  assert.equal(b.loaded, false);
  assert.equal(b.append({ t: T, ys: [1, 1], qs: ['good', 'good'] }), false, 'nothing before the window is loaded');
  b.setFull({ series: [raw('a', [T, T + 100, T + 200], [0, 1, 2]), raw('b', [T, T + 100, T + 200], [5, null, 5], '', [[0, 'good'], [1, 'stale'], [2, 'good']])] });
  assert.equal(b.newest, T + 200);
  // A message from before the answer's end is in the answer already.
  assert.equal(b.append({ t: T + 200, ys: [9, 9], qs: ['good', 'good'] }), false);
  assert.equal(b.append({ t: T + 300, ys: [3, null], qs: ['good', 'bad'] }), true);
  assert.deepEqual(b.columns(), [[T, T + 100, T + 200, T + 300], [0, 1, 2, 3], [5, null, 5, null]]);
  assert.deepEqual(b.qualities()[1], ['good', 'stale', 'good', 'bad']);
  assert.deepEqual(b.bands(), [[T + 100, T + 200], [T + 300, T + 300]]);
  assert.deepEqual(b.newestQualities(), ['good', 'bad']);
  assert.equal(b.hasValueIn(T + 250, T + 400), true);
  b.trim(T + 150);
  assert.deepEqual(b.columns()[0], [T + 100, T + 200, T + 300], 'one point before the window is kept');
  assert.equal(b.overLimit, false);
  for (let k = 4; k <= 7; k++) b.append({ t: T + k * 100, ys: [k, k], qs: ['good', 'good'] });
  assert.equal(b.overLimit, true, 'seven points of six: load the window again');
  // Waiting from the start: times, but nothing to draw.
  const w = new TrendBuffer(['a']);
  w.setFull({ series: [raw('a', [T, T + 100], [null, null], '', [[0, 'waiting']])] });
  assert.equal(w.hasValueIn(T, T + 100), false);
  assert.deepEqual(w.newestQualities(), ['waiting']);
});

test('axis: local clock time to the precision of its step; the date as well when the range spans more than a day', () => {
  const t = new Date(2027, 0, 2, 14, 5, 30, 250).getTime();
  const cases = [
    [60_000, 3_600_000, '14:05'],
    [10_000, 600_000, '14:05:30'],
    [1_000, 60_000, '14:05:30'],
    [200, 5_000, '14:05:30.2'],
    [20, 500, '14:05:30.25'],
    [3_600_000, 2 * 86_400_000, '2 Jan 14:05'],
    [86_400_000, 7 * 86_400_000, '2 Jan'],
  ];
  for (const [step, span, want] of cases) assert.equal(axisLabel(t, step, span), want, `step ${step}, span ${span}`);
  assert.equal(axisLabel(NaN, 1000, 1000), '');
  // Local time, not UTC: local midnight reads 00:00.
  assert.equal(axisLabel(new Date(2027, 5, 1, 0, 0, 0).getTime(), 60_000, 3_600_000), '00:00');
  assert.equal(cursorLabel(t, 60_000), '14:05:30.2');
  assert.equal(cursorLabel(t, 1_000), '14:05:30.250');
  assert.equal(cursorLabel(t, 3 * 86_400_000), '2 Jan 14:05:30.2');
});

test('ISO local time reads back as the same instant', () => {
  for (const ms of [0, T, new Date(2027, 6, 15, 23, 59, 59, 999).getTime()]) {
    const text = localIsoText(ms);
    assert.match(text, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$/);
    assert.equal(Date.parse(text), ms, text);
  }
});

test('query address: names encoded one by one with commas between; absent bounds left out', () => {
  assert.equal(historyUrl({ names: ['a b', 'c'], from: 1_700_000_000_000.5, points: 400 }), '/api/history?names=a%20b,c&from=1700000000000&points=400');
  // Widened to whole milliseconds: the range asked for holds the one shown.
  assert.equal(historyUrl({ names: ['x'], from: NaN, to: 9.2 }), '/api/history?names=x&to=10');
});

test('refusals find their field', () => {
  assert.equal(refusedField('set_trend refused: trend.window: 5 is outside 10 to 86400 seconds'), 'window');
  assert.equal(refusedField('add_trend refused: trend.series[1]: unknown name'), 'series');
  assert.equal(refusedField('add_trend refused: trend.name: a block named x exists already'), 'name');
  assert.equal(refusedField('not allowed'), '');
});
