// The legend's statistics and the range picker of a trend panel: min of
// mins, max of maxes and the count-weighted mean over the shown range from
// raw samples, reduced buckets and live samples; quality instead of numbers
// where there is no reading; an unknown mean never made up; the absolute
// range's checks; the kept choice; the alarm marks among journal rows; the
// header's history line from /api/health.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { statEntries, statsOver, appendStatEntry } from '../../src/trends/trend-stats.js';
import { TrendBuffer, zoomRange, MAX_SPAN } from '../../src/trends/trend-data.js';
import { absoluteRange, localTimeOf, localInputText, checkedChoice, loadChoice, saveChoice, LIVE_RANGES, LONGEST_RANGE_MS } from '../../src/trends/trend-range.js';
import { raisedMarks, fetchJournalRange } from '../../src/trends/trend-alarms.js';
import { historyStatusView } from '../../src/status/history-status.js';
import { historyCsvUrl } from '../../src/trends/history-client.js';

const reduced = (times, min, max, last, mean, n, quality = [[0, 'good']]) => ({ name: 'v', reduced: true, times, min, max, last, mean, n, quality });
const raw = (times, values, quality = [[0, 'good']]) => ({ name: 'v', reduced: false, times, values, quality });

test('statistics of reduced buckets: min of mins, max of maxes, the mean weighted by each bucket\'s count', () => {
  // Buckets of 1, 3 and 6 good samples: an unweighted mean of means would be (10 + 2 + 4) / 3.
  const e = statEntries(reduced([0, 10, 20], [10, 1, -2], [10, 3, 9], [10, 2, 5], [10, 2, 4], [1, 3, 6]));
  const st = statsOver(e, 0, 20);
  assert.equal(st.min, -2);
  assert.equal(st.max, 10);
  assert.equal(st.last, 5);
  assert.equal(st.count, 10);
  assert.equal(st.mean, (10 * 1 + 2 * 3 + 4 * 6) / 10);
  // Only the buckets that start in the range count.
  const later = statsOver(e, 5, 20);
  assert.deepEqual([later.min, later.max, later.count, later.mean], [-2, 9, 9, (2 * 3 + 4 * 6) / 9]);
});

test('statistics say the quality, never a number, where there is no reading', () => {
  const cases = [
    { what: 'raw, newest stale', s: raw([0, 1, 2], [4, 8, 99], [[0, 'good'], [2, 'stale']]), want: { last: null, min: 4, max: 8, mean: 6, quality: 'stale' } },
    { what: 'raw, all bad', s: raw([0, 1], [5, 6], [[0, 'bad']]), want: { last: null, min: null, max: null, mean: null, quality: 'bad' } },
    { what: 'raw, waiting', s: raw([0], [0], [[0, 'waiting']]), want: { last: null, min: null, max: null, mean: null, quality: 'waiting' } },
    { what: 'raw, a NaN sent as null', s: raw([0, 1], [2, null]), want: { last: null, min: 2, max: 2, mean: 2, quality: 'good' } },
    { what: 'nothing in range', s: raw([], []), want: { last: null, min: null, max: null, mean: null, quality: 'none' } },
    { what: 'a bucket of bad samples only', s: reduced([0, 10], [1, null], [3, null], [2, null], [2, null], [4, 0], [[0, 'good'], [1, 'bad']]), want: { last: null, min: 1, max: 3, mean: 2, quality: 'bad' } },
  ];
  for (const c of cases) {
    const st = statsOver(statEntries(c.s), -Infinity, Infinity);
    assert.deepEqual({ last: st.last, min: st.min, max: st.max, mean: st.mean, quality: st.quality }, c.want, c.what);
  }
});

test('a bucket without a count (the host\'s memory keeps no sums) makes the mean unknown, not a guess', () => {
  const e = statEntries(reduced([0, 10], [1, 5], [2, 6], [2, 6], [1.5, null], [2, null]));
  const st = statsOver(e, 0, 10);
  assert.equal(st.meanKnown, false);
  assert.equal(st.mean, null);
  assert.equal(st.max, 6, 'the extremes are still known');
  // A bucket without count but also without a reading changes nothing.
  const quiet = statsOver(statEntries(reduced([0, 10], [1, null], [3, null], [2, null], [2, null], [2, null], [[0, 'good'], [1, 'stale']])), 0, 10);
  assert.equal(quiet.mean, 2);
});

test('the live buffer keeps the statistics\' entries with the samples: appended, trimmed with the window', () => {
  const b = new TrendBuffer(['a', 'b']);
  b.setFull({ series: [{ ...reduced([0, 1000], [0, 10], [2, 20], [1, 15], [1, 15], [10, 10]), name: 'a' }, { ...raw([0, 1000], [7, 7]), name: 'b' }] });
  b.append({ t: 2000, ys: [30, null], qs: ['good', 'stale'] });
  let a = statsOver(b.stats[0], 0, 2000);
  assert.deepEqual([a.min, a.max, a.last, a.count, a.mean], [0, 30, 30, 21, (10 + 150 + 30) / 21]);
  assert.equal(statsOver(b.stats[1], 0, 2000).quality, 'stale');
  b.trim(500);
  a = statsOver(b.stats[0], -Infinity, Infinity);
  assert.deepEqual([a.min, a.count], [10, 11], 'the bucket before the window has left');
  const e = statEntries(raw([], []));
  appendStatEntry(e, 5, 3, 'bad');
  assert.equal(statsOver(e, 0, 10).quality, 'bad');
});

test('the absolute range: both ends, real dates, from before to, at most 31 days; said for the field it concerns', () => {
  const cases = [
    ['', '2027-01-01T10:00', 'from', 'Give a start time.'],
    ['2027-01-01T10:00', '', 'to', 'Give an end time.'],
    ['2027-02-31T10:00', '2027-03-01T10:00', 'from', 'The start is not a date and time.'],
    ['2027-01-01T10:00', 'soon', 'to', 'The end is not a date and time.'],
    ['2027-01-01T10:00', '2027-01-01T10:00', 'to', 'The start must be before the end.'],
    ['2027-01-02T10:00', '2027-01-01T10:00', 'to', 'The start must be before the end.'],
    ['2027-01-01T00:00', '2027-02-02T00:00', 'from', 'At most 31 days at a time.'],
  ];
  for (const [from, to, field, error] of cases) assert.deepEqual(absoluteRange(from, to), { error, field }, `${from} .. ${to}`);
  const ok = absoluteRange('2027-01-01T10:00', '2027-01-01T10:30:15');
  assert.deepEqual(ok, { from: new Date(2027, 0, 1, 10, 0).getTime(), to: new Date(2027, 0, 1, 10, 30, 15).getTime() });
  const t = new Date(2027, 5, 30, 23, 59, 58).getTime();
  assert.equal(localInputText(t), '2027-06-30T23:59:58');
  assert.equal(localTimeOf(localInputText(t)), t, 'the input text reads back as the same second');
});

test('the kept choice: a live range or a fixed one, anything else forgotten; per panel name', () => {
  assert.deepEqual(LIVE_RANGES.map((r) => r.seconds), [300, 900, 3600, 21600, 86400, 604800, 2592000]);
  assert.deepEqual(checkedChoice({ live: 3600 }), { live: 3600 });
  assert.deepEqual(checkedChoice({ from: 1, to: 2 }), { from: 1, to: 2 });
  for (const bad of [null, 'x', { live: 5 }, { live: 'x' }, { from: 2, to: 1 }, { from: 0, to: LONGEST_RANGE_MS + 1 }]) assert.equal(checkedChoice(bad), null, JSON.stringify(bad));
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v), removeItem: (k) => store.delete(k) };
  saveChoice('levelTrend', { live: 604800 }, storage);
  saveChoice('other', { from: 10, to: 20 }, storage);
  assert.deepEqual(loadChoice('levelTrend', storage), { live: 604800 });
  assert.deepEqual(loadChoice('other', storage), { from: 10, to: 20 });
  saveChoice('levelTrend', null, storage);
  assert.equal(loadChoice('levelTrend', storage), null);
  store.set('vx.trendRange.x', '{not json');
  assert.equal(loadChoice('x', storage), null);
  const refusing = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); }, removeItem() {} };
  assert.equal(loadChoice('x', refusing), null);
  assert.doesNotThrow(() => saveChoice('x', { live: 300 }, refusing));
  // A zoom out reaches the longest range, and no further.
  const r = zoomRange({ from: 0, to: 30 * 86400e3 }, undefined, 10);
  assert.equal(r.to - r.from, MAX_SPAN);
});

test('alarm marks: raises of the alarms on the plotted series within the range, in time order', () => {
  const signals = { hot: 'temp', high: 'level', gone: undefined };
  const rows = [
    { time: 300, alarm: 'high', event: 'raised', message: 'Level high', value: '90 %', priority: 1 },
    { time: 250, alarm: 'high', event: 'acknowledged' },
    { time: 200, alarm: 'hot', event: 'raised', message: 'Hot', value: '80 °C', priority: 2 },
    { time: 150, alarm: 'gone', event: 'raised' },
    { time: 100, alarm: 'high', event: 'raised', message: 'Level high', value: '91 %', priority: 1 },
    { time: 50, alarm: 'high', event: 'raised' },
  ];
  const marks = raisedMarks(rows, ['level'], (n) => signals[n], 100, 300);
  assert.deepEqual(marks.map((m) => [m.time, m.alarm, m.value]), [[100, 'high', '91 %'], [300, 'high', '90 %']]);
  assert.deepEqual(raisedMarks(rows, ['level', 'temp'], (n) => signals[n]).map((m) => m.time), [50, 100, 200, 300]);
});

test('alarm marks: every page of the journal over the range, none when the host keeps no journal', async () => {
  const asked = [];
  const pages = { '': { entries: [{ time: 9 }], next: '9.2' }, '9.2': { entries: [{ time: 5 }], next: null } };
  const fetchImpl = async (url) => {
    asked.push(url);
    const before = new URL(url, 'http://h').searchParams.get('before') ?? '';
    return { ok: true, status: 200, json: async () => pages[before] };
  };
  assert.deepEqual((await fetchJournalRange(1.5, 10.2, { fetchImpl })).map((r) => r.time), [9, 5]);
  assert.deepEqual(asked, ['/api/alarms/journal?from=1&to=11&limit=1000', '/api/alarms/journal?from=1&to=11&limit=1000&before=9.2']);
  assert.deepEqual(await fetchJournalRange(0, 1, { fetchImpl: async () => ({ ok: false, status: 404 }) }), []);
  await assert.rejects(fetchJournalRange(0, 1, { fetchImpl: async () => ({ ok: false, status: 503 }) }), /503/);
});

test('the header\'s history line: hidden while written, opening or by choice in memory; else why, in words', () => {
  for (const h of [undefined, { state: 'writing', writing: true }, { state: 'starting', writing: false }, { state: 'memory', writing: false }]) {
    assert.equal(historyStatusView(h), null, JSON.stringify(h));
  }
  const locked = historyStatusView({ state: 'locked', writing: false, problem: 'database is locked', pendingSamples: 120, droppedSamples: 0, database: '/x/h.sqlite' });
  assert.equal(locked.state, 'failing');
  assert.equal(locked.text, 'History not recorded: the database is locked by another program');
  assert.match(locked.title, /database is locked\nfile: \/x\/h\.sqlite\n120 samples waiting, 0 lost/);
  assert.equal(historyStatusView({ state: 'retrying', writing: false, droppedSamples: 7 }).text, 'History not recorded: the database cannot be written; 7 samples lost');
  assert.equal(historyStatusView({ state: 'corrupt', writing: false }).text, 'History not recorded: the database is damaged or not a database');
});

test('the host CSV address asks the same query of /api/history.csv', () => {
  assert.equal(historyCsvUrl({ names: ['a b', 'c'], from: 1.5, to: 9.2, points: 400 }), '/api/history.csv?names=a%20b,c&from=1&to=10&points=400');
});
