// Trend panels in the page, against a host of its own: one is added through
// the edit dialog, loads its window once and then draws live from the model
// messages (no more history queries), zooms, reads every series at the
// cursor with the model's units, exports the shown range as CSV whose
// headings carry those units and whose rows are the host's history answer
// for that range (Unix ms, local time, value and quality), goes back to
// live, refuses a bad setting under its field without changing the model,
// and is found again after a save and a restart. Screenshots in both
// themes, desktop and phone width.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { launch } from './browser.mjs';
import { openDashboard, until, startHost, ensureShotsDir } from './harness.mjs';
import { historyUrl } from '../../src/trends/history-client.js';
import { qualityAt } from '../../src/trends/trend-data.js';

// Evaluated rather than added as a script tag: the page's policy allows no inline scripts.
const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let context, host;
before(async () => {
  context = await launch({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
  host = await startHost();
});
after(async () => { await context?.close(); await host?.stop(); });

async function savedTrends(url = host.url) {
  const file = await (await fetch(`${url}/api/model-file`)).json();
  return file.trends || [];
}

async function openPage(url, theme = 'light') {
  return openDashboard(context, { url: `${url}/`, theme });
}

const panelState = (page, name) => page.evaluate((n) => {
  const p = globalThis.vxApp.trends.get(n);
  if (!p) return null;
  const d = p.chart.data;
  return { live: p.live, draws: p.draws || 0, answered: p.answered || 0, loads: p.loads || 0, points: d[0].length, first: d[0][0], last: d[0][d[0].length - 1],
    from: p.chart.scales.x.min, to: p.chart.scales.x.max, noData: p.noData, series: p.def.series, window: p.def.window };
}, name);

test('a trend panel is added through the page, draws live, zooms, reads the cursor and exports what the host answers', async () => {
  const page = await openPage(host.url);
  await page.click('#edit-mode');
  await page.click('#add-block');
  await page.selectOption('#add-what', JSON.stringify(['trend', '']));
  assert.ok(await page.isHidden('#add-binding'), 'a panel has series, not a binding');
  await page.fill('#add-name', 'levelTrend');
  await page.check('#add-trend-series input[value="level"]');
  await page.check('#add-trend-series input[value="setpoint"]');
  await page.fill('#add-trend-window', '60');
  await page.fill('#add-trend-title', 'Tank level');
  await page.click('#add-form button[type="submit"]');
  const panel = 'section.trend[data-trend="levelTrend"]';
  await page.waitForSelector(panel);
  assert.deepEqual((await savedTrends()).map((t) => [t.name, t.title, t.series, t.window]), [['levelTrend', 'Tank level', ['level', 'setpoint'], 60]]);
  await page.click('#edit-mode');

  // Live: the newest time moves on with the host's clock, from the model messages alone.
  const history = [];
  page.on('request', (r) => { if (r.url().includes('/api/history')) history.push(r.url()); });
  const first = await until(async () => { const s = await panelState(page, 'levelTrend'); return s?.points > 5 && s.noData === '' && s; }, 'the panel to draw');
  assert.equal(first.live, true);
  assert.ok(first.to - first.from <= 60_000 + 1e-6 && first.to - first.from > 59_000, `a 60 s window: ${first.from}..${first.to}`);
  assert.ok(Math.abs(first.last - Date.now()) < 60_000, `wall-clock time in Unix ms: ${first.last}`);
  const asked = history.length;
  await until(async () => (await panelState(page, 'levelTrend')).last > first.last + 500, 'the newest sample to move on');
  // Some seconds of history to zoom into (the host may have started just now).
  await until(async () => { const s = await panelState(page, 'levelTrend'); return s.last - s.first > 10_000; }, 'ten seconds of history', 20000);
  const drawn = await panelState(page, 'levelTrend');
  assert.ok(drawn.draws > first.draws + 20, `drawn from the model messages: ${drawn.draws - first.draws} draws`);
  assert.equal(history.length, asked, `no history query while live: ${history.slice(asked).join(' ')}`);
  assert.ok(await page.isVisible(`${panel} .nodata`) === false, 'no hatching while live');

  // Zoom: a drag across the recent part of the plot.
  const over = await page.locator(`${panel} .u-over`).boundingBox();
  const y = over.y + over.height / 2;
  await page.mouse.move(over.x + over.width * 0.8, y);
  await page.mouse.down();
  await page.mouse.move(over.x + over.width * 0.95, y, { steps: 5 });
  await page.mouse.up();
  const zoomed = await until(async () => { const s = await panelState(page, 'levelTrend'); return !s.live && s.answered > 0 && s; }, 'the zoomed range to be fetched');
  assert.ok(zoomed.to - zoomed.from < 0.3 * (first.to - first.from), `zoomed in: ${zoomed.to - zoomed.from} s`);
  await page.waitForTimeout(600);
  const still = await panelState(page, 'levelTrend');
  assert.deepEqual([still.from, still.to], [zoomed.from, zoomed.to], 'a zoomed panel does not scroll');

  // The cursor reads every series at one time, and the legend shows those values.
  await page.mouse.move(over.x + over.width * 0.87, y, { steps: 3 });
  const read = await until(() => page.evaluate(() => globalThis.vxApp.trends.get('levelTrend').cursorValues()), 'the cursor to read');
  assert.ok(read.time >= zoomed.from && read.time <= zoomed.to, `cursor time ${read.time} in the shown range`);
  const legend = await page.$$eval(`${panel} .u-legend .u-series`, (rows) => rows.map((r) => [r.querySelector('.u-label')?.textContent, r.querySelector('.u-value')?.textContent]));
  // Labels carry the demo model's unit "%", as the CSV headings do.
  assert.deepEqual(legend.map((r) => r[0]), ['time', 'level (%)', 'setpoint (%)']);
  for (const [i, name] of ['level', 'setpoint'].entries()) {
    const v = read.values[name];
    assert.equal(typeof v, 'number', `${name} has a value at the cursor`);
    assert.equal(legend[i + 1][1], String(Number(v.toPrecision(5))), `legend of ${name}: ${legend[i + 1][1]} for ${v}`);
  }

  // CSV of the shown range: its rows are the host's answer for that range.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(`${panel} .trend-export`)]);
  const csv = fs.readFileSync(await download.path(), 'utf8');
  fs.mkdirSync(ensureShotsDir(), { recursive: true });
  const query = await page.evaluate(() => globalThis.vxApp.trends.get('levelTrend').lastExport.query);
  assert.ok(Math.abs(query.from - zoomed.from) < 1e-6 && Math.abs(query.to - zoomed.to) < 1e-6, 'the shown range is exported');
  const answer = await (await fetch(`${host.url}${historyUrl(query)}`)).json();
  const rows = csv.trimEnd().split('\r\n').map((r) => r.split(','));
  const [a, b] = answer.series;
  assert.equal(a.reduced, false, 'a short range is answered raw');
  assert.deepEqual([a.unit, b.unit], ['%', '%'], 'the host answers the model\'s units');
  assert.deepEqual(rows[0], ['time (Unix ms)', 'time (local)', 'level (%)', 'level quality', 'setpoint (%)', 'setpoint quality']);
  assert.ok(a.times.length > 10, `the range holds samples: ${a.times.length}`);
  assert.equal(rows.length - 1, a.times.length, 'one row per sample');
  const [qa, qb] = [qualityAt(a.quality, a.times.length), qualityAt(b.quality, b.times.length)];
  const cell = (v, q) => (q === 'good' && v !== null ? String(v) : '');
  a.times.forEach((t, i) => {
    const r = rows[i + 1];
    assert.equal(Number(r[0]), t, `row ${i + 1}: the time in Unix ms`);
    assert.equal(Date.parse(r[1]), t, `row ${i + 1}: ${r[1]} is the same instant`);
    assert.deepEqual(r.slice(2), [cell(a.values[i], qa[i]), qa[i], cell(b.values[i], qb[i]), qb[i]], `row ${i + 1}`);
  });

  // Live again.
  await page.click(`${panel} .trend-live`);
  const live = await until(async () => { const s = await panelState(page, 'levelTrend'); return s.live && s.to > zoomed.to + 500 && s; }, 'the panel to scroll again');

  // The buttons (keyboard, touch) and the wheel zoom and pan too.
  await page.click(`${panel} .trend-zoom-in`);
  let s = await panelState(page, 'levelTrend');
  assert.equal(s.live, false);
  assert.ok(Math.abs((s.to - s.from) - 40_000) < 1e-3, `+ zooms in by 1.5: ${s.to - s.from}`);
  const before = s;
  await page.click(`${panel} .trend-earlier`);
  s = await panelState(page, 'levelTrend');
  assert.ok(Math.abs(s.from - (before.from - 10_000)) < 1e-3 && Math.abs(s.to - (before.to - 10_000)) < 1e-3, 'earlier by a quarter of the range');
  const box = await page.locator(`${panel} .u-over`).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, 100);
  s = await until(async () => { const x = await panelState(page, 'levelTrend'); return Math.abs((x.to - x.from) - 50_000) < 1e-3 && x; }, 'the wheel to zoom out by 1.25');
  assert.ok(s.from < before.from - 10_000 && s.to > before.to - 10_000, 'around the cursor');
  await page.click(`${panel} .trend-live`);
  await until(async () => { const x = await panelState(page, 'levelTrend'); return x.live && Math.abs((x.to - x.from) - 60_000) < 1e-3 && x.to >= live.to; }, 'live again with the whole window');
  await page.close();
});

test('a refused panel setting is shown under its field and changes nothing; the panel is back after a save and a restart', async () => {
  const page = await openPage(host.url);
  page.on('dialog', (d) => d.accept());
  await page.click('#edit-mode');
  const panel = 'section.trend[data-trend="levelTrend"]';
  await page.click(`${panel} .trend-settings`);
  await page.fill('#trend-set-levelTrend-window', '5');
  await page.click(`${panel} .trend-settings-form button[type="submit"]`);
  const error = await until(() => page.textContent('#trend-set-levelTrend-window-error'), async () => `the refusal under the window field (${page.errors.join('; ')}; edit error: ${await page.textContent('#edit-error')}; forms: ${await page.locator('.trend-settings-form').count()})`);
  assert.match(error, /trend\.window: 5 is outside 10 to 86400 seconds/);
  assert.equal((await savedTrends())[0].window, 60, 'the host kept the window');
  // A good change goes through and closes the form.
  await page.fill('#trend-set-levelTrend-window', '120');
  await page.check('#trend-set-levelTrend-series input[value="speed"]');
  await page.click(`${panel} .trend-settings-form button[type="submit"]`);
  await until(async () => (await savedTrends())[0]?.window === 120, 'the new window on the host');
  await until(async () => (await page.locator(`${panel} .trend-settings-form`).count()) === 0, 'the form to close');
  assert.deepEqual((await savedTrends())[0].series, ['level', 'setpoint', 'speed']);
  // Removed with the block tools, and back whole with undo.
  await page.click(`${panel} .block-tools .remove`);
  await until(async () => (await savedTrends()).length === 0, 'the panel to be removed');
  await until(async () => (await page.locator(panel).count()) === 0, 'the panel to leave the page');
  await page.click('#undo');
  await page.waitForSelector(panel);
  const back = (await savedTrends())[0];
  assert.deepEqual([back.name, back.title, back.series, back.window], ['levelTrend', 'Tank level', ['level', 'setpoint', 'speed'], 120]);
  await page.click('#save');
  await until(() => page.evaluate(() => !globalThis.vxApp.editor.unsaved), 'the save to be confirmed');
  await page.close();

  await host.stop();
  host = await startHost({ dir: host.dir });
  const again = await openPage(host.url);
  await again.waitForSelector(panel);
  const s = await until(async () => { const x = await panelState(again, 'levelTrend'); return x?.points > 0 && x; }, 'the panel to draw after the restart');
  assert.deepEqual([s.series, s.window], [['level', 'setpoint', 'speed'], 120]);
  assert.equal(await again.textContent(`${panel} h2`), 'Tank level');
  await again.close();
});

test('screenshots: a trend panel in both themes, desktop and phone width; the host gone shows no data', async () => {
  const shots = ensureShotsDir();
  for (const [width, height, tag] of [[1280, 900, 'desktop'], [390, 844, 'phone']]) {
    for (const theme of ['light', 'dark']) {
      const page = await openPage(host.url, theme);
      await page.setViewportSize({ width, height });
      const panel = page.locator('section.trend[data-trend="levelTrend"]');
      await until(async () => (await panelState(page, 'levelTrend'))?.points > 5, 'the panel to draw');
      await panel.scrollIntoViewIfNeeded();
      await page.waitForTimeout(400);
      const box = await panel.boundingBox();
      assert.ok(box.width <= width, `${tag}: the panel fits the width (${box.width} of ${width})`);
      await panel.screenshot({ path: path.join(shots, `trend-panel-${tag}-${theme}.png`) });
      if (tag === 'desktop') {
        await page.evaluate(AXE);
        const found = await page.evaluate(async () => (await globalThis.axe.run(document, { resultTypes: ['violations'] })).violations
          .map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join('; ')})`));
        assert.deepEqual(found, [], `axe on the page with a trend panel (${theme})`);
      }
      await page.close();
    }
  }
  // Without the host: hatched, labelled, not live-looking.
  const page = await openPage(host.url);
  await until(async () => (await panelState(page, 'levelTrend'))?.points > 5, 'the panel to draw');
  await host.stop();
  await until(async () => (await panelState(page, 'levelTrend')).noData !== '', 'the no-data state');
  assert.ok(await page.isVisible('section.trend[data-trend="levelTrend"] .nodata'));
  assert.match(await page.textContent('section.trend[data-trend="levelTrend"] .nodata'), /No data/);
  await page.locator('section.trend[data-trend="levelTrend"]').screenshot({ path: path.join(shots, 'trend-panel-no-data.png') });
  await page.close();
  host = await startHost({ dir: host.dir });
});
