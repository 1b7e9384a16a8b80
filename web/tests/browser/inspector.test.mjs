// Editing a gauge's limits in the inspector: the drawing changes, the block
// reads the new limits back through the host, and they survive save and reload.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch } from './browser.mjs';
import { openDashboard, findBlock, getParam, script, until, surface, ensureShotsDir, blocks, sent } from './harness.mjs';

let context;
before(async () => { context = await launch(); });
after(async () => { await context?.close(); });

const labels = (page, h) => page.evaluate((x) => [...globalThis.vxApp.blocks.get(x).surface.querySelectorAll('.labels text')].map((t) => t.textContent), h);

test('limits edited in the inspector redraw the gauge, read back through the host and survive save and reload', async () => {
  const page = await openDashboard(context);
  const g = await findBlock(page, (b) => b.kind === 'circularGauge' && b.hostKind !== 'CustomGaugeWebBlock', 'circular gauge');
  const sel = surface(g.handle);
  await page.click(`section.block[data-handle="${g.handle}"] button.edit`);
  await page.waitForSelector('#inspector:not([hidden])');
  await page.getByLabel('Minimum', { exact: true }).fill('-20');
  await page.getByLabel('Maximum', { exact: true }).fill('260');
  await page.getByLabel('Tick interval ("auto" or a number)').fill('40');
  const configsBefore = (await sent(page, { type: 'param', handle: g.handle, name: 'Configuration' })).length;
  await page.getByRole('button', { name: 'Apply', exact: true }).click();
  assert.equal(await page.locator('#inspector form .errors').textContent(), '', 'the form has no errors');
  await until(async () => (await sent(page, { type: 'param', handle: g.handle, name: 'Configuration' })).length > configsBefore, 'the configuration to be sent');
  await until(async () => (await page.getAttribute(sel, 'aria-valuemax')) === '260' && (await page.getAttribute(sel, 'aria-valuemin')) === '-20', async () => `the meter shows the new range; it shows ${await page.getAttribute(sel, 'aria-valuemin')}..${await page.getAttribute(sel, 'aria-valuemax')}, recent messages: ${JSON.stringify(await page.evaluate((h) => globalThis.vxApp.log.sent.filter((e) => e.msg.handle === h).slice(-4).map((e) => [e.msg.name ?? e.msg.event, String(e.msg.value).slice(0, 120)]), g.handle))}`);
  const drawn = await labels(page, g.handle);
  assert.ok(drawn.includes('-20') && drawn.includes('260') && drawn.includes('100'), `labels ${drawn.join(' ')}`);
  await page.locator(`section.block[data-handle="${g.handle}"]`).screenshot({ path: path.join(ensureShotsDir(), 'inspector-limits-edited.png') });
  await until(async () => (await getParam(g.handle, 'ScaleMin')) === '-20' && (await getParam(g.handle, 'ScaleMax')) === '260', 'ScaleMin/ScaleMax read back -20/260');
  assert.equal(await getParam(g.handle, 'TickInterval'), '40');

  // Invalid JSON is refused before anything is sent.
  const sentBefore = await page.evaluate(() => globalThis.vxApp.log.sent.length);
  await page.getByLabel('Configuration text').fill('{"type": "CircularGauge", ');
  await page.getByRole('button', { name: 'Apply JSON' }).click();
  await page.waitForSelector('#inspector .errors p');
  assert.equal(await page.evaluate(() => globalThis.vxApp.log.sent.length), sentBefore, 'nothing sent for invalid JSON');

  await page.click('#save');
  await until(() => page.evaluate(() => globalThis.vxApp.lastSaved), 'the host to confirm the save');
  const hellos = await page.evaluate(() => globalThis.vxApp.hellos);
  const reloaded = await script('reload');
  assert.ok(reloaded.ok, `reload: ${reloaded.error}`);
  // After the reload the host greets the page again; the block is drawn and reported anew.
  await until(() => page.evaluate((n) => globalThis.vxApp.hellos > n, hellos), 'the host to greet the page again');
  const again = await until(async () => (await blocks(page)).find((b) => b.name === g.name && b.drawn > 0), 'the reloaded gauge', 10000);
  await until(async () => (await page.getAttribute(surface(again.handle), 'aria-valuemax')) === '260', 'the reloaded gauge keeps its range');
  await until(async () => (await getParam(again.handle, 'ScaleMax')) === '260' && (await getParam(again.handle, 'ScaleMin')) === '-20', 'ScaleMin/ScaleMax after reload');
  await page.close();
});

test('limits set through the host redraw the gauge and read back', async () => {
  const page = await openDashboard(context);
  const g = await findBlock(page, (b) => b.kind === 'circularGauge' && b.hostKind !== 'CustomGaugeWebBlock', 'circular gauge');
  const r = await script('set_param', [g.handle, 'ScaleMax', '500']);
  assert.ok(r.ok, r.error);
  await until(async () => (await page.getAttribute(surface(g.handle), 'aria-valuemax')) === '500', 'the drawing follows ScaleMax');
  await until(async () => (await getParam(g.handle, 'ScaleMax')) === '500', 'ScaleMax reads 500');
  assert.ok((await labels(page, g.handle)).includes('500'));
  await page.close();
});

test('changing a slider\'s orientation and a lamp\'s states in the inspector', async () => {
  const page = await openDashboard(context);
  const s = await findBlock(page, (b) => b.kind === 'horizontalSlider', 'horizontal slider');
  await page.click(`section.block[data-handle="${s.handle}"] button.edit`);
  await page.getByLabel('Orientation').selectOption('vertical');
  await page.getByRole('button', { name: 'Apply', exact: true }).click();
  await until(async () => (await page.getAttribute(surface(s.handle), 'aria-orientation')) === 'vertical', 'the slider turns vertical');
  await until(async () => (await getParam(s.handle, 'CustomType')) === 'Vertical Slider', 'the block derives "Vertical Slider"');
  await page.locator(`section.block[data-handle="${s.handle}"]`).screenshot({ path: path.join(ensureShotsDir(), 'inspector-slider-vertical.png') });

  const lamp = await findBlock(page, (b) => b.kind === 'lamp', 'lamp');
  await page.click(`section.block[data-handle="${lamp.handle}"] button.edit`);
  await page.getByRole('button', { name: 'Add state' }).click();
  const n = await page.locator('#inspector .rows .row').count();
  await page.getByLabel(`States ${n}: Value`).fill('7');
  await page.getByLabel(`States ${n}: Colour`).fill('#00ff00');
  await page.getByRole('button', { name: 'Apply', exact: true }).click();
  await until(async () => { const st = await getParam(lamp.handle, 'States'); return st[0].includes(7) && JSON.stringify(st[1]).includes('[0,255,0]'); }, 'the new state reads back');
  await page.close();
});
