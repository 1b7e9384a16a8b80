// The pure parts of the trend panels: CSV from a history answer, the
// palette's contrast in both themes, range and point math, answers turned
// into chart columns, and the live buffer's tail handling.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { csvFromAnswer, csvFileName } from '../../trend-csv.js';
import { HUES, PANEL_BACKGROUND, contrastRatio, seriesStyle } from '../../trend-palette.js';
import { pointsFor, zoomRange, panRange, liveRange, seriesPoints, alignSeries, TrendBuffer, answerIsEmpty, MIN_SPAN, MAX_SPAN } from '../../trend-data.js';
import { historyUrl } from '../../history-client.js';
import { refusedField } from '../../trend-editor.js';

const raw = (name, times, values, unit = '') => ({ name, kind: 'signal', unit, reduced: false, times, values });

test('CSV: a time column and one column per raw series, rows in time order, null as an empty cell', () => {
  const csv = csvFromAnswer({ series: [raw('speed', [0, 0.02, 0.04], [1.5, null, 1e-7], 'km/h'), raw('pumpOn', [0, 0.02, 0.04], [0, 1, 1])] });
  assert.equal(csv, 'time (s),speed (km/h),pumpOn\r\n0,1.5,0\r\n0.02,,1\r\n0.04,1e-7,1\r\n');
});

test('CSV: a bucketed series gets min and max columns; series at different times leave gaps', () => {
  const csv = csvFromAnswer({ series: [
    { name: 'level', unit: 'm', reduced: true, times: [0, 10], min: [0.1, 0.5], max: [0.9, 2.25], last: [0.8, 2] },
    raw('gear', [10, 15], [3, 4]),
  ] });
  const rows = csv.trimEnd().split('\r\n');
  assert.deepEqual(rows, ['time (s),level min (m),level max (m),gear', '0,0.1,0.9,', '10,0.5,2.25,3', '15,,,4']);
});

test('CSV: numbers read back exactly; names with commas or quotes are quoted', () => {
  const v = [0.1 + 0.2, 1 / 3, -123456789.125];
  const csv = csvFromAnswer({ series: [raw('a,"b"', [1, 2, 3], v)] });
  const rows = csv.trimEnd().split('\r\n');
  assert.equal(rows[0], 'time (s),"a,""b"""');
  assert.deepEqual(rows.slice(1).map((r) => Number(r.split(',')[1])), v);
  assert.equal(csvFromAnswer({ series: [] }), 'time (s)\r\n');
  assert.equal(csvFileName('level/trend 1', 12.4, 70.6), 'level_trend_1_12-71s.csv');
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
  const wide = zoomRange({ from: 0, to: 80000 }, 0, 10);
  assert.equal(wide.to - wide.from, MAX_SPAN);
  assert.deepEqual(panRange(r, -30), { from: 70, to: 170 });
  assert.deepEqual(liveRange(600, 60), { from: 540, to: 600 });
});

test('drawing points: raw as is; a bucket as its min and max, in the order its last value tells', () => {
  assert.deepEqual(seriesPoints(raw('a', [1, 2], [5, null])), { xs: [1, 2], ys: [5, null] });
  const b = seriesPoints({ reduced: true, times: [0, 2, 4], min: [0, -1, 3], max: [10, 1, 3], last: [9, -1, 3] });
  assert.deepEqual(b.xs, [0, 1, 2, 3, 4, 5]);
  // Bucket 1 ended near its max (rose): min first. Bucket 2 ended at its min: max first.
  assert.deepEqual(b.ys, [0, 10, 1, -1, 3, 3]);
  assert.ok(b.ys.includes(10) && b.ys.includes(-1), 'peaks kept');
});

test('columns: shared times stay shared; different times merge with nulls', () => {
  const t = [0, 1, 2];
  const same = alignSeries([{ xs: t, ys: [1, 2, 3] }, { xs: [0, 1, 2], ys: [4, 5, 6] }]);
  assert.equal(same[0], t);
  assert.deepEqual(same.slice(1), [[1, 2, 3], [4, 5, 6]]);
  assert.deepEqual(alignSeries([{ xs: [0, 2], ys: [1, 3] }, { xs: [1, 2], ys: [7, 8] }]), [[0, 1, 2], [1, null, 3], [null, 7, 8]]);
  assert.equal(answerIsEmpty({ series: [raw('a', [], [])] }), true);
  assert.equal(answerIsEmpty({ series: [raw('a', [], []), raw('b', [3], [1])] }), false);
});

test('live buffer: the tail appends only newer samples, trims to the window, and asks for a full answer when it must', () => {
  const b = new TrendBuffer(['a', 'b'], 6);
  assert.equal(b.needsFull, true);
  b.setFull({ kept: { from: 0, to: 2 }, series: [raw('a', [0, 1, 2], [0, 1, 2]), raw('b', [0, 1, 2], [5, 5, 5])] });
  assert.equal(b.needsFull, false);
  assert.equal(b.tailFrom, 2);
  // The host answers from the given time inclusive: the sample at 2 is not taken twice.
  assert.equal(b.appendTail({ kept: { from: 0, to: 4 }, series: [raw('a', [2, 3, 4], [2, 3, 4]), raw('b', [2, 3, 4], [5, 6, 7])] }), true);
  assert.deepEqual(b.columns(), [[0, 1, 2, 3, 4], [0, 1, 2, 3, 4], [5, 5, 5, 6, 7]]);
  b.trim(2.5);
  assert.deepEqual(b.columns()[0], [2, 3, 4], 'one point before the window is kept');
  // Too many points: a full answer next.
  b.appendTail({ kept: { from: 0, to: 9 }, series: [raw('a', [5, 6, 7, 8, 9], [1, 1, 1, 1, 1]), raw('b', [5, 6, 7, 8, 9], [1, 1, 1, 1, 1])] });
  assert.equal(b.needsFull, true);
  // A bucketed tail (a long gap) or an older newest time (a new model) cannot be appended.
  const c = new TrendBuffer(['a']);
  c.setFull({ kept: { to: 10 }, series: [raw('a', [10], [1])] });
  assert.equal(c.appendTail({ kept: { to: 20 }, series: [{ name: 'a', reduced: true, times: [10], min: [0], max: [1], last: [1] }] }), false);
  assert.equal(c.needsFull, true);
  c.setFull({ kept: { to: 10 }, series: [raw('a', [10], [1])] });
  assert.equal(c.appendTail({ kept: { to: 3 }, series: [raw('a', [3], [1])] }), false);
  assert.equal(c.needsFull, true);
});

test('query address: names encoded one by one with commas between; absent bounds left out', () => {
  assert.equal(historyUrl({ names: ['a b', 'c'], from: 1.5, points: 400 }), '/api/history?names=a%20b,c&from=1.5&points=400');
  assert.equal(historyUrl({ names: ['x'], from: NaN, to: 9 }), '/api/history?names=x&to=9');
});

test('refusals find their field', () => {
  assert.equal(refusedField('set_trend refused: trend.window: 5 is outside 10 to 86400 seconds'), 'window');
  assert.equal(refusedField('add_trend refused: trend.series[1]: unknown name'), 'series');
  assert.equal(refusedField('add_trend refused: trend.name: a block named x exists already'), 'name');
  assert.equal(refusedField('not allowed'), '');
});
