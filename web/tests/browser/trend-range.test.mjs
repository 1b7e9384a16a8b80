// Trend panels over long ranges, against a host that starts on a history
// database holding a week (written here with the documented schema before
// the host starts, one-minute and one-hour buckets): the range picker shows the last 7
// days from it; the legend's last, min, max and mean are those of the
// host's CSV of the same query; an alarm raised on a plotted series is
// marked with its words; an absolute range is checked in place, shown and
// kept for this browser across a reload; a damaged database is said in the
// header. Screenshots of the week with its alarm mark in both themes.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { launch } from './browser.mjs';
import { openDashboard, until, startHost, ensureShotsDir, REPO_ROOT } from './harness.mjs';
import { historyCsvUrl } from '../../src/trends/history-client.js';
import { localInputText } from '../../src/trends/trend-range.js';

// Evaluated rather than added as a script tag: the page's policy allows no inline scripts.
const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const MIN = 60_000;
const DAY = 1440 * MIN;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-trend-range-'));
let context, host;
let seededFrom, seededTo;

/** A week of one-minute and one-hour buckets of speed (km/h) and level (%) ending a few minutes ago, as the historian writes them. */
function seedHistory(file) {
  seededTo = Math.floor((Date.now() - 5 * MIN) / MIN) * MIN;
  seededFrom = seededTo - 7 * DAY;
  const sql = ['BEGIN;',
    'CREATE TABLE series(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, kind TEXT NOT NULL, unit TEXT NOT NULL);',
    'CREATE TABLE raw(id INTEGER PRIMARY KEY, series INTEGER NOT NULL, t0 INTEGER NOT NULL, t1 INTEGER NOT NULL, n INTEGER NOT NULL, data BLOB NOT NULL);',
    'CREATE INDEX raw_by_series ON raw(series, t0);', 'CREATE INDEX raw_by_end ON raw(t1);',
    'CREATE TABLE agg(tier INTEGER NOT NULL, series INTEGER NOT NULL, t INTEGER NOT NULL, since INTEGER NOT NULL, n INTEGER NOT NULL, good INTEGER NOT NULL, sum REAL, min REAL, max REAL, first REAL, last REAL, worst INTEGER NOT NULL, PRIMARY KEY(tier, series, t)) WITHOUT ROWID;',
    "INSERT INTO series VALUES (1, 'speed', 'signal', 'km/h'), (2, 'level', 'signal', '%');"];
  const rows = [];
  // The hour tier as the historian folds the minutes into it.
  const hours = new Map();
  const fold = (id, t, n, good, sum, lo, hi, last, worst) => {
    const key = `${id}:${Math.floor(t / 60 / MIN) * 60 * MIN}`;
    const h = hours.get(key) || { id, t: Math.floor(t / 60 / MIN) * 60 * MIN, since: t, n: 0, good: 0, sum: 0, min: null, max: null, first: null, last: null, worst: 0 };
    h.n += n; h.good += good; h.sum += sum; h.worst = Math.max(h.worst, worst);
    if (good) { h.min = h.min === null ? lo : Math.min(h.min, lo); h.max = h.max === null ? hi : Math.max(h.max, hi); h.first ??= lo; h.last = last; }
    hours.set(key, h);
  };
  for (let t = seededFrom; t < seededTo; t += MIN) {
    const day = (t - seededFrom) / DAY;
    // A daily cycle with a slower drift; half a day with bad input (no readings) on the fourth day.
    const speed = 55 + 25 * Math.sin(2 * Math.PI * day) + 8 * Math.sin(2 * Math.PI * day / 3.5);
    const level = 50 + 30 * Math.cos(2 * Math.PI * day * 2);
    const bad = day >= 3.5 && day < 4;
    for (const [id, v, spread] of [[1, speed, 4], [2, level, 1]]) {
      if (bad) { rows.push(`(60000,${id},${t},${t},600,0,NULL,NULL,NULL,NULL,NULL,3)`); fold(id, t, 600, 0, 0, 0, 0, 0, 3); continue; }
      const lo = v - spread; const hi = v + spread;
      rows.push(`(60000,${id},${t},${t},600,600,${v * 600},${lo},${hi},${lo},${v},0)`);
      fold(id, t, 600, 600, v * 600, lo, hi, v, 0);
    }
  }
  const nul = (x) => (x === null ? 'NULL' : x);
  for (const h of hours.values()) {
    rows.push(`(3600000,${h.id},${h.t},${h.since},${h.n},${h.good},${h.good ? h.sum : 'NULL'},${nul(h.min)},${nul(h.max)},${nul(h.first)},${nul(h.last)},${h.worst})`);
  }
  for (let i = 0; i < rows.length; i += 500) sql.push(`INSERT INTO agg VALUES ${rows.slice(i, i + 500).join(',')};`);
  sql.push('COMMIT;');
  const r = spawnSync('sqlite3', [file], { input: sql.join('\n') });
  if (r.error || r.status !== 0) throw new Error(`the SQLite shell (package sqlite3, scripts/setup.sh) could not write the history: ${r.error?.message || r.stderr}`);
}

before(async () => {
  context = await launch({ viewport: { width: 1280, height: 900 } });
  const model = JSON.parse(fs.readFileSync(path.join(REPO_ROOT, 'server', 'models', 'demo.json'), 'utf8'));
  model.alarms = JSON.parse(fs.readFileSync(path.join(REPO_ROOT, 'server', 'models', 'alarms.json'), 'utf8')).alarms;
  model.trends = [{ name: 'plantTrend', title: 'Speed and level', series: ['speed', 'level'], window: 60, layout: { x: 0, y: 10, w: 4, h: 4 } }];
  fs.writeFileSync(path.join(dir, 'model.json'), JSON.stringify(model));
  seedHistory(path.join(dir, 'model.history.sqlite'));
  host = await startHost({ dir });
});
after(async () => { await context?.close(); await host?.stop(); fs.rmSync(dir, { recursive: true, force: true }); });

const panel = 'section.trend[data-trend="plantTrend"]';
const state = (page) => page.evaluate(() => {
  const p = globalThis.vxApp.trends.get('plantTrend');
  const d = p.chart.data;
  return { live: p.live, from: p.chart.scales.x.min, to: p.chart.scales.x.max, first: d[0][0], points: d[0].length, loads: p.loads || 0, answered: p.answered || 0,
    query: p.shownQuery, stats: p.stats, marks: p.marks, axisUnit: p.axisUnit(), range: p.range, noData: p.noData };
});

/** The statistics of a host CSV (/api/history.csv) over [from, to], per series, as the legend works them out. */
function csvStats(text, from, to) {
  const lines = text.trimEnd().split('\r\n');
  const head = lines[0].split(',');
  assert.deepEqual(head, ['series', 'unit', 'time_ms', 'time_utc', 'value', 'min', 'max', 'last', 'quality', 'mean', 'n']);
  const out = {};
  for (const line of lines.slice(1)) {
    const [series, , time, , value, min, max, last, quality, mean, n] = line.split(',');
    const t = Number(time);
    if (t < from || t > to) continue;
    const s = (out[series] ||= { min: Infinity, max: -Infinity, sum: 0, count: 0, last: null, quality: null });
    const num = (x) => (x === '' ? null : Number(x));
    const lo = num(value) ?? num(min); const hi = num(value) ?? num(max);
    if (lo !== null) s.min = Math.min(s.min, lo);
    if (hi !== null) s.max = Math.max(s.max, hi);
    if (value !== '') { s.sum += Number(value); s.count += 1; } else if (n !== '' && Number(n) > 0) { s.sum += Number(mean) * Number(n); s.count += Number(n); }
    s.last = quality === 'good' ? (num(value) ?? num(last)) : null;
    s.quality = quality;
  }
  for (const s of Object.values(out)) s.mean = s.count ? s.sum / s.count : null;
  return out;
}

const near = (a, b, what) => assert.ok(Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(b)), `${what}: ${a} against ${b}`);

test('the last 7 days come from the database, with legend statistics, units and the mark of an alarm raised on a plotted series', async () => {
  const page = await openDashboard(context, { url: `${host.url}/` });
  await page.waitForSelector(panel);
  const picker = `${panel} select.trend-range`;
  assert.deepEqual(await page.$$eval(`${picker} option`, (os) => os.map((o) => o.textContent)),
    ['Last 60 s (panel)', 'Last 5 min', 'Last 15 min', 'Last 1 h', 'Last 6 h', 'Last 24 h', 'Last 7 days', 'Last 30 days', 'From … to …']);
  // By keyboard: the picker is a select like any other.
  await page.focus(picker);
  await page.selectOption(picker, 'live:604800');
  const week = await until(async () => { const s = await state(page); return s.live && s.loads > 0 && s.query?.from < seededFrom + DAY && s.stats.length && s; }, 'the week to load', 15000);
  assert.ok(Math.abs(week.to - week.from - 7 * DAY) < 1, `seven days shown: ${week.to - week.from}`);
  assert.ok(week.first <= seededFrom + 30 * MIN, `from the database's first minute on: ${new Date(week.first).toISOString()} against ${new Date(seededFrom).toISOString()}`);
  assert.equal(week.axisUnit, 'km/h, %', 'the y axis says the series\' units');
  const [speed, level] = week.stats;
  // The week's dips reach about 22 and its peaks about 92; the host's own minutes start from a standstill.
  assert.ok(speed.min >= 0 && speed.min < 30 && speed.max > 80 && speed.max <= 93, `speed's extremes from the buckets: ${speed.min} .. ${speed.max}`);
  assert.ok(speed.meanKnown && speed.mean > 50 && speed.mean < 60, `a mean over a week of daily cycles: ${speed.mean}`);
  assert.ok(level.min < 21 && level.max > 79, `level: ${level.min} .. ${level.max}`);
  assert.equal(await page.textContent(`${panel} .trend-stats tr[data-series="speed"] th`), 'speed (km/h)');
  assert.match(await page.textContent(`${panel} .trend-stats tr[data-series="speed"] td[data-stat="max"]`), /^(8|9)\d(\.\d+)?$/);

  // An alarm on a plotted series is raised now: its mark comes with the next look at the journal.
  await fetch(`${host.url}/api/script`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ call: 'set', args: ['throttle', 100] }) });
  const mark = `${panel} .trend-mark`;
  await page.waitForSelector(mark, { timeout: 15000 });
  const label = await page.getAttribute(mark, 'aria-label');
  assert.match(label, /^speedHigh raised .+: Speed above its limit \(\d+(\.\d+)? km\/h\)$/, label);
  assert.equal(await page.getAttribute(mark, 'title'), label, 'the tooltip says the same');
  const box = await page.locator(mark).first().boundingBox();
  assert.ok(box.width >= 24 && box.height >= 24, `a target of 24 px at least: ${box.width}x${box.height}`);
  const marked = await state(page);
  assert.ok(marked.marks.every((m) => m.signal === 'speed' && m.time > seededTo), 'only raises of alarms on plotted series, raised now');
  await fetch(`${host.url}/api/script`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ call: 'set', args: ['throttle', 20] }) });

  const shots = ensureShotsDir();
  for (const theme of ['light', 'dark']) {
    await page.evaluate((t) => { document.activeElement?.blur(); document.documentElement.dataset.theme = t; }, theme);
    await page.waitForTimeout(400);
    await page.locator(panel).screenshot({ path: path.join(shots, `trend-week-alarms-${theme}.png`) });
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('an absolute range: refused in place when from is not before to; shown, with statistics as the host CSV has them, and kept across a reload', async () => {
  const page = await openDashboard(context, { url: `${host.url}/` });
  await page.waitForSelector(panel);
  await page.selectOption(`${panel} select.trend-range`, 'absolute');
  const from = `${panel} input.trend-from`; const to = `${panel} input.trend-to`;
  assert.ok(await page.isVisible(from), 'the from/to fields show');
  const a = seededFrom + DAY; const b = seededFrom + 3 * DAY + 18 * 60 * MIN;
  await page.fill(from, localInputText(b));
  await page.fill(to, localInputText(a));
  await page.press(to, 'Enter');
  assert.equal(await page.textContent(`${panel} .trend-range-error`), 'The start must be before the end.');
  assert.equal(await page.getAttribute(to, 'aria-invalid'), 'true');
  assert.equal((await state(page)).range, null, 'nothing shown for a refused range');
  await page.evaluate(AXE);
  const axe = await page.evaluate(async (sel) => (await globalThis.axe.run(document.querySelector(sel), { runOnly: ['wcag2a', 'wcag2aa', 'wcag21aa', 'wcag22aa'] })).violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(' ')}`), panel);
  assert.deepEqual(axe, [], 'the panel with its from/to form open');

  await page.fill(from, localInputText(a));
  await page.fill(to, localInputText(b));
  await page.click(`${panel} button.trend-apply`);
  assert.equal(await page.textContent(`${panel} .trend-range-error`), '');
  const shown = await until(async () => { const s = await state(page); return !s.live && s.answered > 0 && s.stats.length && s; }, 'the range to be answered', 15000);
  assert.deepEqual([shown.from, shown.to], [a, b], 'the axis shows the range given, to the second');
  assert.equal(await page.inputValue(`${panel} select.trend-range`), 'absolute');

  // The legend against the host's CSV of the very query the panel made.
  const csv = await (await fetch(host.url + historyCsvUrl(shown.query))).text();
  const want = csvStats(csv, a, b);
  for (const st of shown.stats) {
    const w = want[st.name];
    assert.ok(w, `${st.name} in the CSV`);
    near(st.min, w.min, `${st.name} min`);
    near(st.max, w.max, `${st.name} max`);
    near(st.mean, w.mean, `${st.name} mean`);
    assert.equal(st.count, w.count, `${st.name} samples counted`);
    if (w.last === null) assert.equal(st.last, null); else near(st.last, w.last, `${st.name} last`);
  }
  // The host's CSV of the shown range, at the detail shown, from the panel's link.
  await page.focus(`${panel} a.trend-export-host`);
  const href = await page.getAttribute(`${panel} a.trend-export-host`, 'href');
  assert.equal(href, historyCsvUrl({ names: ['speed', 'level'], from: a, to: b, points: shown.query.points }));
  const linked = await fetch(host.url + href);
  assert.match(linked.headers.get('content-type'), /^text\/csv/);
  const rows = (await linked.text()).trimEnd().split('\r\n').slice(1);
  assert.ok(rows.length > 100 && rows.every((r) => { const t = Number(r.split(',')[2]); return t >= a - DAY && t <= b; }), `${rows.length} rows of the range`);
  // The range reaches into the half day of bad input: its readings are not counted, and the extremes stay readings.
  assert.ok(want.speed.count < (b - a) / MIN * 600, 'the bad half day has no samples counted');

  // The same range after a reload: kept for this browser.
  await page.reload();
  await page.waitForSelector(panel);
  const again = await until(async () => { const s = await state(page); return !s.live && s.answered > 0 && s; }, 'the kept range', 15000);
  assert.deepEqual([again.from, again.to], [a, b]);
  // Live again: the choice is forgotten with it.
  await page.click(`${panel} button.trend-live`);
  assert.equal(await page.evaluate(() => localStorage.getItem('vx.trendRange.plantTrend')), null);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a damaged history database is said in the header while the live values go on', async () => {
  const bad = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-trend-bad-'));
  fs.copyFileSync(path.join(dir, 'model.json'), path.join(bad, 'model.json'));
  fs.writeFileSync(path.join(bad, 'model.history.sqlite'), 'not a database, '.repeat(512));
  const other = await startHost({ dir: bad });
  try {
    const page = await openDashboard(context, { url: `${other.url}/` });
    const line = '#history-status';
    await page.waitForSelector(`${line}:not([hidden])`, { timeout: 10000 });
    assert.equal(await page.textContent(line), 'History not recorded: the database is damaged or not a database');
    assert.equal(await page.getAttribute(line, 'data-state'), 'failing');
    const health = await (await fetch(`${other.url}/api/health`)).json();
    assert.equal(health.status, 'degraded');
    // The panel still draws the live values, from memory.
    await until(async () => (await state(page)).points > 5, 'the live values');
    await page.close();
  } finally {
    await other.stop();
    fs.rmSync(bad, { recursive: true, force: true });
  }
});
