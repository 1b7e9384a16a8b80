// Each value's quality and time in the page, against hosts of its own: the
// MQTT example model on a real mosquitto broker (free loopback port) with a
// trend panel over its signals. Before anything is published every bound
// block waits and the trend draws nothing; published values are drawn; a
// refused payload makes its value bad; with the broker stopped the gauge and
// the threshold lamp show no data with a counting age, the alarm list says
// its input is stale, the trend has a gap
// over a hatched band and the CSV has empty values with their quality. A
// restarted host's trend goes on in clock time. A browser that receives
// block messages sends no "Configuration". Screenshots of the waiting,
// stale and bad states and of a trend with a gap, in both themes.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from './browser.mjs';
import { makeBroker } from './broker.mjs';
import { openDashboard, until, startHost, ensureShotsDir, REPO_ROOT } from './harness.mjs';

/** The server's example models. */
const MODELS = path.join(REPO_ROOT, 'server', 'models');

let context, work, broker, host;
const publish = (topic, payload) => broker.publish(topic, payload);

before(async () => {
  assert.ok(process.env.VX_HOST_BIN, 'VX_HOST_BIN is not set: run through web/run-browser-tests.sh');
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-quality-page-'));
  broker = await makeBroker(work);
  // The example model with a trend panel over its two MQTT signals, below its blocks.
  const model = JSON.parse(fs.readFileSync(path.join(MODELS, 'mqtt-plant.json'), 'utf8'));
  model.mqtt.broker = broker.url;
  model.trends = [{ name: 'plantTrend', title: 'Tank', series: ['tankLevel', 'tankTemp'], window: 60, layout: { x: 0, y: 2, w: 4, h: 2 } }];
  model.alarms = [{ name: 'tankHigh', signal: 'tankLevel', high: 90, deadband: 1, priority: 2, message: 'Tank level high' }];
  fs.writeFileSync(path.join(work, 'model.json'), JSON.stringify(model, null, 2));
  await broker.start();
  host = await startHost({ dir: work, args: ['--mqtt', broker.url] });
  context = await launch({ viewport: { width: 1280, height: 900 }, acceptDownloads: true });
});

after(async () => {
  await context?.close();
  await host?.stop();
  await broker?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

/** Every block: its name, what it shows (its no-data line or "live"), its value and its value's quality as the store has it. */
const blockStates = (page) => page.evaluate(() => Object.fromEntries(globalThis.vxApp.list().map((b) => [b.name, {
  text: b.stale ? b.nodataText.textContent : 'live', quality: b.valueStamp()?.quality ?? null, value: b.value, binding: b.bindingKind,
  aria: b.surface.getAttribute('aria-valuetext') || b.surface.getAttribute('aria-label') || '',
}])));

const trendState = (page, name = 'plantTrend') => page.evaluate((n) => {
  const p = globalThis.vxApp.trends.get(n);
  if (!p) return null;
  const d = p.chart.data;
  return {
    live: p.live, noData: p.noData, loads: p.loads || 0, bands: p.bands, bandsDrawn: p.bandsDrawn || 0, times: d[0].slice(),
    series: d.slice(1).map((c) => c.slice()), qualities: p.qualities.map((q) => (q ? q.slice() : [])), axis: p.axis, from: p.chart.scales.x.min, to: p.chart.scales.x.max,
  };
}, name);

async function shootBlock(page, name, file) {
  const sel = await page.evaluate((n) => `section.block[data-handle="${globalThis.vxApp.list().find((b) => b.name === n).handle}"]`, name);
  await page.locator(sel).scrollIntoViewIfNeeded();
  await page.locator(sel).screenshot({ path: path.join(ensureShotsDir(), file) });
}

async function shootTrend(page, file) {
  const panel = page.locator('section.trend[data-trend="plantTrend"]');
  await panel.scrollIntoViewIfNeeded();
  await page.waitForTimeout(300);
  await panel.screenshot({ path: path.join(ensureShotsDir(), file) });
}

const SIGNAL_BLOCKS = ['levelGauge', 'tempGauge', 'highLevelLamp'];

/** The alarm list's value cell of an alarm ('' while it is not listed). */
const alarmValue = (page, name) => page.evaluate((n) => document.querySelector(`#alarm-table tr[data-alarm="${n}"] td:nth-child(4)`)?.textContent ?? '', name);

test('waiting, then values, then bad, then stale with the broker gone: blocks, the threshold lamp, the trend and its CSV say so', async () => {
  const pages = {};
  for (const theme of ['light', 'dark']) pages[theme] = await openDashboard(context, { url: `${host.url}/`, theme });
  const page = pages.light;

  // (a) Nothing published yet: every block bound to a waiting value says so, the trend draws nothing.
  const waiting = await until(async () => {
    const s = await blockStates(page);
    return SIGNAL_BLOCKS.every((n) => s[n].text === 'Waiting for first data') && s.levelGauge.aria.startsWith('waiting') && s;
  }, async () => `the signal blocks to wait (${JSON.stringify(await blockStates(page))})`);
  for (const [name, b] of Object.entries(waiting)) {
    if (b.quality === 'waiting') assert.equal(b.text, 'Waiting for first data', `${name} is bound to a waiting value`);
    if (b.quality === 'good') assert.equal(b.text, 'live', `${name}'s value is good`);
  }
  assert.equal(waiting.levelGauge.aria, 'waiting for first data', 'the accessible value says it too');
  // The lamp over the threshold of a waiting signal waits too (the host gives it its input's quality).
  assert.equal(waiting.highLevelLamp.quality, 'waiting');
  const t0 = await until(async () => { const t = await trendState(page); return t?.loads > 0 && t; }, 'the trend to load its window');
  assert.ok(t0.series.every((col) => col.every((v) => v === null || v === undefined)), 'the trend draws no value');
  assert.equal(t0.noData, 'waiting for first data');
  for (const theme of ['light', 'dark']) {
    await shootBlock(pages[theme], 'levelGauge', `quality-waiting-gauge-${theme}.png`);
    await shootBlock(pages[theme], 'highLevelLamp', `quality-waiting-lamp-${theme}.png`);
  }

  // (b) Values published: drawn, the lamp over the threshold lit.
  publish('plant/tank/level', 95);
  publish('plant/tank/temperature', '{"value":45.5}');
  const live = await until(async () => {
    const s = await blockStates(page);
    return SIGNAL_BLOCKS.every((n) => s[n].text === 'live') && s.levelGauge.value === 95 && /^95/.test(s.levelGauge.aria) && s;
  }, async () => `the published values to be drawn (${JSON.stringify(await blockStates(page))})`);
  assert.equal(live.tempGauge.value, 45.5);
  assert.equal(live.highLevelLamp.value, 1, 'level 95 is over the threshold of 90');
  assert.match(live.levelGauge.aria, /^95 ?%$/, `the model file's unit for a block that sets none: ${live.levelGauge.aria}`);
  // The alarm over the level: its value as the host writes it for people, with the unit.
  await until(async () => (await alarmValue(page, 'tankHigh')) === '95 %', async () => `the alarm's value (${await alarmValue(page, 'tankHigh')})`);
  // A few seconds of a moving level for the trend.
  for (let i = 0; i < 12; i++) { publish('plant/tank/level', 80 + i); await new Promise((r) => setTimeout(r, 250)); }
  const drawn = await until(async () => { const t = await trendState(page); return t.series[0].some((v) => typeof v === 'number') && t.noData === '' && t; }, 'the trend to draw the level');
  assert.ok(drawn.series[0].filter((v) => typeof v === 'number').length >= 5, 'the level drawn from the live tail');

  // A refused payload: the temperature is bad, with the host's reason.
  publish('plant/tank/temperature', 'hot');
  const bad = await until(async () => { const s = await blockStates(page); return s.tempGauge.quality === 'bad' && s; },
    async () => `the temperature to be bad (${JSON.stringify((await blockStates(page)).tempGauge)})`);
  assert.match(bad.tempGauge.text, /^Bad: .+/);
  for (const theme of ['light', 'dark']) await shootBlock(pages[theme], 'tempGauge', `quality-bad-gauge-${theme}.png`);
  publish('plant/tank/temperature', '{"value":46}');
  await until(async () => (await blockStates(page)).tempGauge.text === 'live', 'the temperature good again');

  // The broker gone: the level goes stale, the lamp over it too; the age counts on.
  publish('plant/tank/level', 88);
  await until(async () => (await blockStates(page)).levelGauge.value === 88, 'the last level');
  await broker?.stop();
  const stale = await until(async () => {
    const s = await blockStates(page);
    // The accessible value follows within a fifth of a second.
    return s.levelGauge.quality === 'stale' && s.highLevelLamp.text !== 'live' && s.levelGauge.aria.startsWith('no data') && s;
  }, async () => `the level and the lamp to show no data (${JSON.stringify(await blockStates(page))})`, 20000);
  const age = (text) => { const m = /^No data · last data (\d+(?:\.\d)?) s ago$/.exec(text); return m ? Number(m[1]) : NaN; };
  assert.ok(Number.isFinite(age(stale.levelGauge.text)), `the gauge: ${stale.levelGauge.text}`);
  assert.match(stale.highLevelLamp.text, /^No data/, `the threshold lamp over a stale input: ${stale.highLevelLamp.text}`);
  assert.match(stale.levelGauge.aria, /^no data, last data/);
  const first = age(stale.levelGauge.text);
  await page.waitForTimeout(2200);
  const later = age((await blockStates(page)).levelGauge.text);
  assert.ok(later >= first + 1.5, `the age counts on: ${first} s, then ${later} s`);
  // The number is not drawn as if it were known.
  assert.equal(await page.evaluate(() => {
    const b = globalThis.vxApp.list().find((x) => x.name === 'levelGauge');
    return [...b.dyn.children].filter((n) => !n.classList.contains('labels')).every((n) => getComputedStyle(n).visibility === 'hidden');
  }), true, 'the value bar and the value text are hidden');

  // The alarm list says its input is stale instead of a value.
  await until(async () => (await alarmValue(page, 'tankHigh')) === 'input stale', async () => `the alarm's input to be stale (${await alarmValue(page, 'tankHigh')})`);

  // The trend: a gap where the level is not good, over a hatched band.
  const gap = await until(async () => {
    const t = await trendState(page);
    const q = t.qualities[0];
    const lastGood = q.lastIndexOf('good');
    return lastGood >= 0 && q.length - lastGood > 5 && t.bands.length > 0 && t;
  }, 'the trend to show a gap', 15000);
  const q = gap.qualities[0];
  const firstBad = q.findIndex((x, i) => i > 0 && x !== 'good' && q[i - 1] === 'good');
  assert.ok(firstBad > 0, `a good run, then not good: ${q.join(',')}`);
  assert.equal(typeof gap.series[0][firstBad - 1], 'number', 'a value before the gap');
  for (let i = firstBad; i < q.length; i++) if (q[i] !== 'good') assert.equal(gap.series[0][i], null, `no value where the quality is ${q[i]}`);
  const band = gap.bands.find(([a, b]) => a <= gap.times[firstBad] && b >= gap.times[q.length - 1]);
  assert.ok(band, `a band from the first not-good sample on: ${JSON.stringify(gap.bands)} at ${gap.times[firstBad]}`);
  assert.ok(gap.bandsDrawn > 0, 'the band is drawn');
  for (const theme of ['light', 'dark']) {
    await shootBlock(pages[theme], 'levelGauge', `quality-stale-gauge-${theme}.png`);
    await shootBlock(pages[theme], 'highLevelLamp', `quality-stale-lamp-${theme}.png`);
  }
  // A page opened now draws the gap from the history alone.
  const fresh = await openDashboard(context, { url: `${host.url}/`, theme: 'dark' });
  const fromHistory = await until(async () => { const t = await trendState(fresh); return t?.loads > 0 && t.bands.length > 0 && t; }, 'the gap from the history');
  assert.ok(fromHistory.series[0].some((v) => typeof v === 'number') && fromHistory.series[0].some((v) => v === null), 'values, then a gap');
  await shootTrend(fresh, 'quality-trend-gap-dark.png');
  await shootTrend(page, 'quality-trend-gap-light.png');
  await fresh.close();

  // The CSV: empty values with their quality where it was not good.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('section.trend[data-trend="plantTrend"] .trend-export')]);
  const rows = fs.readFileSync(await download.path(), 'utf8').trimEnd().split('\r\n').map((r) => r.split(','));
  assert.deepEqual(rows[0], ['time (Unix ms)', 'time (local)', 'tankLevel (%)', 'tankLevel quality', 'tankTemp (°C)', 'tankTemp quality']);
  const body = rows.slice(1);
  const goodRows = body.filter((r) => r[3] === 'good');
  const notGood = body.filter((r) => r[3] && r[3] !== 'good');
  assert.ok(goodRows.length > 0 && goodRows.every((r) => r[2] !== '' && Number.isFinite(Number(r[2]))), 'good rows have a value');
  assert.ok(notGood.length > 0, `rows while the level was not good: ${body.map((r) => r[3]).join(',')}`);
  for (const r of notGood) assert.equal(r[2], '', `an empty value where the quality is ${r[3]}`);
  assert.ok(notGood.some((r) => r[3] === 'stale'), 'stale said in the quality column');
  for (const r of body) assert.equal(Date.parse(r[1]), Number(r[0]), `${r[1]} is ${r[0]}`);

  assert.deepEqual(page.errors, []);
  for (const p of Object.values(pages)) await p.close();
  await broker.start();
});

test('after a host restart the trend goes on in clock time: its axis shows clock times, later than before', async () => {
  // The demo model's simulation steps record every signal: a host of its own, with a panel saved in its model.
  let demo = await startHost();
  const call = async (url, c, args) => {
    const r = await (await fetch(`${url}/api/script`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ call: c, args }) })).json();
    assert.ok(r.ok, `${c}: ${r.error}`);
  };
  try {
    const page0 = await openDashboard(context, { url: `${demo.url}/` });
    const free = await page0.evaluate(() => Math.max(0, ...globalThis.vxApp.list().map((b) => b.layout.y + b.layout.h)));
    await page0.close();
    await call(demo.url, 'add_trend', [{ name: 'clockTrend', series: ['level'], window: 30, layout: { x: 0, y: free, w: 4, h: 2 } }]);
    await call(demo.url, 'save', []);
    const page = await openDashboard(context, { url: `${demo.url}/` });
    const clock = /^\d\d:\d\d:\d\d$/;
    const beforeRestart = await until(async () => {
      const t = await trendState(page, 'clockTrend');
      return t?.axis?.labels.length >= 2 && t.times.length > 20 && t;
    }, 'the trend to draw with an axis', 15000);
    assert.ok(beforeRestart.axis.labels.every((l) => clock.test(l)), `clock times on the axis: ${beforeRestart.axis.labels}`);
    // The labels are the local clock times of their ticks.
    const expected = await page.evaluate((splits) => splits.map((t) => new Date(t).toTimeString().slice(0, 8)), beforeRestart.axis.splits);
    assert.deepEqual(beforeRestart.axis.labels, expected);

    await demo.stop();
    demo = await startHost({ port: demo.port, dir: demo.dir });
    const afterRestart = await until(async () => {
      const t = await trendState(page, 'clockTrend');
      return t?.loads > beforeRestart.loads && t.times.length > 5 && t.axis && Math.max(...t.axis.splits) > Math.max(...beforeRestart.axis.splits) && t;
    }, 'the trend to go on after the restart', 20000);
    assert.ok(afterRestart.axis.labels.every((l) => clock.test(l)), `clock times after the restart: ${afterRestart.axis.labels}`);
    assert.ok(Math.max(...afterRestart.axis.splits) > Math.min(...beforeRestart.axis.splits), 'the newest tick after the restart is later than the oldest before');
    assert.ok(afterRestart.times.at(-1) > beforeRestart.times.at(-1), 'the newest sample is later than before the restart');
    assert.ok(Math.abs(afterRestart.to - Date.now()) < 30_000, `the range ends near the wall clock: ${new Date(afterRestart.to).toISOString()}`);
    assert.deepEqual(page.errors, []);
    await page.close();
  } finally {
    await demo.stop();
  }
});

test('a browser that receives block messages sends no Configuration; the library still reads back what the page drew', async () => {
  const demo = await startHost();
  const call = async (c, args) => {
    const r = await (await fetch(`${demo.url}/api/script`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ call: c, args }) })).json();
    assert.ok(r.ok, `${c}: ${r.error}`);
    return r;
  };
  try {
    const pages = [await openDashboard(context, { url: `${demo.url}/` }), await openDashboard(context, { url: `${demo.url}/` })];
    const outgoing = (page) => page.evaluate(() => globalThis.vxApp.log.sent.map((e) => ({ type: e.msg.type, name: e.msg.name })));
    const byName = (list, name) => list.filter((m) => m.type === 'param' && m.name === name).length;
    const before = await Promise.all(pages.map(outgoing));
    const list = await pages[0].evaluate(() => globalThis.vxApp.list().map((b) => ({ handle: b.handle, kind: b.kind, doc: b.doc })));
    const knob = list.find((b) => b.kind === 'knob');
    const lamp = list.find((b) => b.kind === 'lamp');
    assert.ok(knob && lamp, 'the demo model has a knob and a lamp');
    // Messages of every sort: a new document through the host (a block record follows), limits through
    // the engine, named values from the block, a script's update.
    const knobDoc = structuredClone(knob.doc);
    knobDoc.settings.displayUnit = 'rpm';
    await call('set_param', [knob.handle, 'Configuration', JSON.stringify(knobDoc)]);
    await call('set_param', [knob.handle, 'Limits', [0, 20, 160]]);
    const notify = (h, name, text) => call('Kestrin.CustomWebBlocks.notifyWebFrontEnd', [h, name, text]);
    await notify(knob.handle, 'ScaleColors', '[{"Color":[0,200,0],"Max":40,"Min":0}]');
    await notify(lamp.handle, 'States', '[{"color":[1,0,0],"value":0},{"color":[0,1,0],"value":1}]');
    await notify(lamp.handle, 'DefaultColor', '[0,0,1]');
    await notify(knob.handle, 'GaugeMax', '150');
    const doc = structuredClone(lamp.doc);
    doc.components.find((c) => c.name === 'LampComponent').settings.shape = 'square';
    await call('Kestrin.CustomWebBlocks.updateConfiguration', [lamp.handle, JSON.stringify(doc)]);
    for (const page of pages) {
      await until(() => page.evaluate((h) => globalThis.vxApp.blocks.get(h).surface.getAttribute('aria-valuemax') === '150', knob.handle), 'the knob to draw the new maximum');
      await until(() => page.evaluate((h) => globalThis.vxApp.blocks.get(h).doc.settings.displayUnit === 'rpm', knob.handle), 'the new document drawn');
    }
    await pages[0].waitForTimeout(1500);
    const after = await Promise.all(pages.map(outgoing));
    for (const [i, page] of pages.entries()) {
      const sent = after[i].slice(before[i].length);
      assert.equal(byName(sent, 'Configuration'), 0, `browser ${i + 1} sent no Configuration (it sent ${JSON.stringify(sent)})`);
      assert.ok(byName(sent, 'cachedValues') > 0, `browser ${i + 1} still reports its cached values`);
      assert.deepEqual(page.errors, []);
    }
    // The library's getters read the cached values the page reported.
    const limits = await call('get_param', [knob.handle, 'Limits']);
    assert.match(JSON.stringify(limits.outputs[0]), /150/, `Limits read back as drawn: ${JSON.stringify(limits.outputs[0])}`);
    for (const page of pages) await page.close();
  } finally {
    await demo.stop();
  }
});
