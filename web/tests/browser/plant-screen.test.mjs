// The plant screen a new engineer builds in the page, from an empty
// dashboard, without touching a file: a tank gauge with its unit, a setpoint
// slider, a pump switch, a lamp with labels, a trend of two series, and a
// second page with two items. Every click, key press, choice and typed field
// is counted; the count is printed against the goal of at most 30 (measured,
// not asserted). The test asserts the screen the host saved is the one
// asked for. Then screenshots of the built screen at 1280, 1920 and 390 px
// in both themes.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch } from './browser.mjs';
import { until, startHost, ensureShotsDir } from './harness.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const GOAL = 30;

let context, host;
before(async () => {
  // The demo model's values, with a signal saying the pump runs, and no blocks yet.
  const model = JSON.parse(fs.readFileSync(path.join(REPO, 'server/models/demo.json'), 'utf8'));
  model.name = 'plant';
  model.blocks = [];
  model.signals.push({ name: 'pumpRunning', kind: 'linear', input: 'pumpOn', gain: 1, offset: 0 });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-plant-'));
  fs.writeFileSync(path.join(dir, 'model.json'), JSON.stringify(model, null, 2));
  context = await launch({ viewport: { width: 1280, height: 900 } });
  host = await startHost({ dir });
});
after(async () => { await context?.close(); await host?.stop(); });

async function openEmpty(theme = 'light', hash = '') {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.addInitScript((t) => { try { localStorage.setItem('vx-theme', t); } catch { /* ignore */ } }, theme);
  await page.goto(`${host.url}/${hash}`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  return page;
}

async function saved() { return (await fetch(`${host.url}/api/model-file`)).json(); }

test('a new engineer builds the plant screen in the page; the actions are counted', async () => {
  const page = await openEmpty();
  const steps = [];
  /** One action of the engineer's: counted, named, done. */
  const act = async (what, fn) => { steps.push(what); await fn(); };
  const opt = (label) => page.$eval('#add-what', (s, l) => [...s.options].find((o) => o.textContent === l)?.value, label);
  const added = (n) => until(async () => { const f = await saved(); return [...f.blocks, ...(f.trends || []), ...(f.items || [])].length >= n; }, `${n} things on the dashboard`);
  page.on('dialog', (d) => d.accept('Details'));

  await act('click Edit dashboard', () => page.click('#edit-mode'));
  // An empty page says where to start.
  await page.waitForSelector('#empty-page');
  await act('click Add block', () => page.click('#empty-page button'));

  await act('choose Display · Linear gauge', async () => page.selectOption('#add-what', await opt('Display · Linear gauge')));
  await act('choose signal level', () => page.selectOption('#add-binding', JSON.stringify({ kind: 'signal', target: 'level' })));
  await act('click Add', () => page.click('#add-form button[type=submit]'));
  await added(1);

  await act('choose Control · Slider', async () => page.selectOption('#add-what', await opt('Control · Slider')));
  await act('choose parameter setpoint', () => page.selectOption('#add-binding', JSON.stringify({ kind: 'parameter', target: 'setpoint' })));
  await act('click Add', () => page.click('#add-form button[type=submit]'));
  await added(2);

  await act('choose Control · Switch', async () => page.selectOption('#add-what', await opt('Control · Switch')));
  await act('choose variable pumpOn', () => page.selectOption('#add-binding', JSON.stringify({ kind: 'variable', target: 'pumpOn' })));
  await act('click Add', () => page.click('#add-form button[type=submit]'));
  await added(3);

  await act('choose Display · Lamp', async () => page.selectOption('#add-what', await opt('Display · Lamp')));
  await act('choose signal pumpRunning', () => page.selectOption('#add-binding', JSON.stringify({ kind: 'signal', target: 'pumpRunning' })));
  await act('type the labels', () => page.fill('#add-labels', 'Stopped, Running'));
  await act('click Add', () => page.click('#add-form button[type=submit]'));
  await added(4);

  await act('choose Trend panel', () => page.selectOption('#add-what', JSON.stringify(['trend', ''])));
  await act('tick level', () => page.check('#add-trend-series input[value="level"]'));
  await act('tick setpoint', () => page.check('#add-trend-series input[value="setpoint"]'));
  await act('click Add', () => page.click('#add-form button[type=submit]'));
  await added(5);

  await act('click + Page', () => page.click('#page-add'));
  steps.push('type the page name', 'confirm the name');  // the prompt: typed, then OK (answered by the dialog handler)
  await until(() => page.evaluate(() => globalThis.vxApp.pages.includes('Details')), 'the second page');
  await act('click the Details tab', () => page.click('#pages a[href="#page=Details"]'));
  await until(() => page.evaluate(() => globalThis.vxApp.currentPage === 'Details'), 'the second page shown');

  await act('choose Text', () => page.selectOption('#add-what', JSON.stringify(['item', 'text'])));
  await act('type the text', () => page.fill('#add-item-text', '**Tank 1** holds the feed water; the pump fills it up to the *setpoint*.'));
  await act('click Add', () => page.click('#add-form button[type=submit]'));
  await added(6);
  await act('choose Page button', () => page.selectOption('#add-what', JSON.stringify(['item', 'nav'])));
  await act('click Add', () => page.click('#add-form button[type=submit]'));
  await added(7);
  await act('click Save', () => page.click('#save'));
  await until(() => page.evaluate(() => !globalThis.vxApp.editor.unsaved), 'the save to be confirmed');

  const n = steps.length;
  console.log(`plant screen: goal ≤${GOAL} actions: ${n}, ${n <= GOAL ? 'met' : 'not met'}`);
  console.log(steps.map((s, i) => `  ${i + 1}. ${s}`).join('\n'));

  // The screen the host saved is the one asked for.
  const file = JSON.parse(fs.readFileSync(host.modelFile, 'utf8'));
  const blocks = file.blocks.map((b) => [b.kind, b.binding.kind, b.binding.target, b.layout.page ?? 'Main']);
  assert.deepEqual(blocks, [
    ['CustomWebBlock', 'signal', 'level', 'Main'], ['CustomTuningWebBlock', 'parameter', 'setpoint', 'Main'],
    ['CustomTuningWebBlock', 'variable', 'pumpOn', 'Main'], ['CustomWebBlock', 'signal', 'pumpRunning', 'Main'],
  ]);
  const doc = (i) => (typeof file.blocks[i].configuration === 'string' ? JSON.parse(file.blocks[i].configuration) : file.blocks[i].configuration);
  assert.deepEqual([doc(0).type, doc(1).type, doc(2).type, doc(3).type], ['LinearGauge', 'LinearGauge', 'Switch', 'Lamp']);
  const states = doc(3).components.find((c) => c.settings?.states).settings.states;
  assert.deepEqual(states.map((s) => s.label), ['Stopped', 'Running']);
  assert.equal(file.units.level, '%', 'the tank gauge shows the model\'s unit');
  const gaugeUnit = await page.evaluate(() => [...globalThis.vxApp.blocks.values()].find((b) => b.bindingTarget === 'level')?.displaySettings?.unit);
  assert.equal(gaugeUnit, '%');
  assert.deepEqual(file.trends.map((t) => [t.series, t.layout.page]), [[['level', 'setpoint'], 'Main']]);
  assert.deepEqual(file.pages, ['Main', 'Details']);
  assert.deepEqual(file.items.map((i) => [i.kind, i.layout.page, i.target ?? null]), [['text', 'Details', null], ['nav', 'Details', 'Main']]);
  // Nothing overlaps: each went to the first free place of its page.
  const all = [...file.blocks, ...file.trends, ...file.items].map((x) => ({ ...x.layout, page: x.layout.page ?? 'Main' }));
  for (let i = 0; i < all.length; i++) for (let j = i + 1; j < all.length; j++) {
    const a = all[i]; const b = all[j];
    assert.ok(a.page !== b.page || a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y, `places ${i} and ${j} overlap`);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('screenshots of the built plant screen at 1280, 1920 and 390 px, both themes', async () => {
  const shots = ensureShotsDir();
  for (const [width, height] of [[1280, 900], [1920, 1080], [390, 844]]) {
    for (const theme of ['light', 'dark']) {
      for (const [tag, hash] of [['main', ''], ['details', '#page=Details']]) {
        const page = await openEmpty(theme, hash);
        await page.setViewportSize({ width, height });
        await page.waitForSelector(tag === 'main' ? 'section.trend' : 'section.grid-item[data-kind="nav"]');
        await page.waitForTimeout(1200);
        await page.screenshot({ path: path.join(shots, `plant-screen-${tag}-${width}-${theme}.png`), fullPage: true });
        await page.close();
      }
    }
  }
});
