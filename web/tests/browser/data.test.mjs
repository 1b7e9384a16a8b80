// Data in the page, against a host of the test's own: an engineer adds a
// signal, rebinds a gauge to it in the inspector and defines an alarm on it
// in the Data panel, each refusal shown under its field; after a save and a
// restart all of it is still there. Undo after an inspector edit reverts that
// edit (not an older layout edit), and a Modbus device is added and undone.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from './browser.mjs';
import { startHost, until, openDashboard, blocks, SHOTS } from './harness.mjs';

let context, work;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-data-page-'));
  context = await launch();
});

after(async () => {
  await context?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const form = '#data-form-area form';
const member = (m) => `${form} [data-member="${m}"]`;
/** The refusal shown under the field of member `m`. */
const refusalUnder = (page, m) => page.evaluate((sel) => {
  const input = document.querySelector(sel);
  return input ? document.getElementById(input.getAttribute('aria-describedby'))?.textContent || '' : '<no field>';
}, member(m));

async function editMode(page) {
  await page.click('#edit-mode');
  await page.waitForSelector('#edit-bar:not([hidden])');
}

async function openData(page) {
  await page.click('#data-open');
  await page.waitForSelector('#data-panel[open] #data-values tr');
}

async function exported(url) { return (await fetch(`${url}/api/model-file`)).json(); }

test('a signal added, a gauge rebound to it and an alarm on it, all in the page, outlive a save and a restart', async () => {
  const dir = fs.mkdtempSync(path.join(work, 'restart-'));
  let host = await startHost({ dir });
  let page = await openDashboard(context, { url: `${host.url}/` });
  try {
    await editMode(page);
    await openData(page);
    await page.click('#data-add-value');
    await page.selectOption(member('role'), 'signal');
    await page.fill(member('name'), 'hot');
    await page.selectOption(member('kind'), 'threshold');
    await page.fill(member('input'), 'speed');
    await page.fill(member('unit'), 'on');
    // The threshold left out: the host's refusal stands under that field.
    await page.click(`${form} button[type="submit"]`);
    await until(async () => (await refusalUnder(page, 'threshold')).includes('missing'), 'the refusal under the threshold field');
    assert.equal(await page.getAttribute(member('threshold'), 'aria-invalid'), 'true');
    await page.fill(member('threshold'), '60');
    await page.click(`${form} button[type="submit"]`);
    await page.waitForSelector('#data-values tr[data-name="hot"]');
    assert.match(await page.textContent('#data-values tr[data-name="hot"]'), /Threshold.*input speed, threshold 60.*on/);

    await page.click('#data-add-alarm');
    await page.fill(member('name'), 'hotAlarm');
    await page.selectOption(member('signal'), 'hot');
    await page.fill(member('high'), 'very');
    await page.fill(member('message'), 'Running hot');
    await page.selectOption(member('priority'), '2');
    await page.click(`${form} button[type="submit"]`);
    await until(async () => (await refusalUnder(page, 'high')).length > 0, 'the refusal under the high limit');
    await page.fill(member('high'), '');
    await page.check(member('condition'));
    await page.click(`${form} button[type="submit"]`);
    await page.waitForSelector('#data-alarms tr[data-name="hotAlarm"]');
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => globalThis.vxApp.setTheme(t), theme);
      await page.locator('#data-panel').screenshot({ path: path.join(SHOTS, `data-panel-${theme}.png`) });
    }
    await page.click('#data-close');

    const gauge = (await blocks(page)).find((b) => b.name === 'speedGauge');
    await page.click(`section.block[data-handle="${gauge.handle}"] button.edit`);
    await page.waitForSelector('#inspector:not([hidden])');
    await page.getByLabel('Bound to').selectOption({ label: 'signal hot' });
    await page.click('#inspector-bind');
    await until(async () => (await blocks(page)).find((b) => b.name === 'speedGauge')?.bindingTarget === 'hot', 'the gauge bound to hot');
    // The inspector stays on the gauge across the new dashboard.
    await page.waitForSelector('#inspector:not([hidden])');
    assert.match(await page.textContent('#inspector-title'), /speed|Speed/);

    await page.click('#save');
    await until(async () => (await page.textContent('#errors'))?.includes('Model saved'), 'the save');
    assert.deepEqual(page.errors, []);
    await page.close();
    await host.stop();

    host = await startHost({ dir });
    page = await openDashboard(context, { url: `${host.url}/` });
    assert.equal((await blocks(page)).find((b) => b.name === 'speedGauge')?.bindingTarget, 'hot');
    const file = await exported(host.url);
    assert.deepEqual(file.signals.find((s) => s.name === 'hot'), { name: 'hot', kind: 'threshold', input: 'speed', threshold: 60 });
    assert.equal(file.units.hot, 'on');
    assert.equal(file.alarms.find((a) => a.name === 'hotAlarm')?.signal, 'hot');
    const alarms = await (await fetch(`${host.url}/api/alarms`)).json();
    assert.ok(alarms.alarms.some((a) => a.name === 'hotAlarm'), JSON.stringify(alarms));
  } finally {
    await page.close();
    await host.stop();
  }
});

test('Undo after an inspector edit reverts that edit, and the layout edit before it next', async () => {
  const host = await startHost({ dir: fs.mkdtempSync(path.join(work, 'undo-')) });
  const page = await openDashboard(context, { url: `${host.url}/` });
  try {
    const hostBlock = async (name) => (await exported(host.url)).blocks.find((b) => b.name === name);
    const before = await hostBlock('noteButton');
    await editMode(page);
    const note = (await blocks(page)).find((b) => b.name === 'noteButton');
    await page.click(`section.block[data-handle="${note.handle}"] .block-tools .move-right`);
    await until(async () => (await hostBlock('noteButton')).layout.x === before.layout.x + 1, 'the layout edit');
    const gauge = (await blocks(page)).find((b) => b.name === 'speedGauge');
    const maxOf = async () => JSON.stringify((await hostBlock('speedGauge')).configuration).match(/"max":(-?[\d.]+)/)?.[1];
    const maxBefore = await maxOf();
    await page.click(`section.block[data-handle="${gauge.handle}"] button.edit`);
    await page.waitForSelector('#inspector:not([hidden])');
    await page.getByLabel('Maximum', { exact: true }).fill('321');
    await page.getByRole('button', { name: 'Apply', exact: true }).click();
    await until(async () => (await maxOf()) === '321', 'the inspector edit on the host');
    await page.click('#undo');
    await until(async () => (await maxOf()) === maxBefore, 'the inspector edit undone');
    // The layout edit is still made; the next Undo takes it back.
    assert.equal((await hostBlock('noteButton')).layout.x, before.layout.x + 1);
    await page.click('#undo');
    await until(async () => (await hostBlock('noteButton')).layout.x === before.layout.x, 'the layout edit undone');
    assert.equal(await maxOf(), maxBefore);
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    await host.stop();
  }
});

test('a Modbus device added in the page, its refusal under its field, and undone', async () => {
  const host = await startHost({ dir: fs.mkdtempSync(path.join(work, 'device-')) });
  const page = await openDashboard(context, { url: `${host.url}/` });
  try {
    await editMode(page);
    await openData(page);
    await page.click('#data-add-device');
    await page.fill(member('name'), 'plc');
    await page.fill(member('host'), '127.0.0.1');
    await page.fill(member('port'), '70000');
    await page.click(`${form} button[type="submit"]`);
    await until(async () => (await refusalUnder(page, 'port')).length > 0, 'the refusal under the port');
    await page.locator(form).screenshot({ path: path.join(SHOTS, 'data-device-refusal.png') });
    await page.fill(member('port'), '5020');
    await page.fill(member('unitId'), '7');
    await page.click(`${form} button[type="submit"]`);
    await page.waitForSelector('#data-devices tr[data-name="plc"]');
    assert.equal(await page.locator('#data-devices .data-none').count(), 0);
    const file = await exported(host.url);
    assert.equal(file.devices[0].name, 'plc');
    assert.equal(file.devices[0].port, 5020);
    assert.equal(file.devices[0].unitId, 7);
    // Undo from the keyboard, as from the edit bar.
    await page.click('#data-close');
    await page.keyboard.press('Control+z');
    await until(async () => !(await exported(host.url)).devices, 'the device removed by Undo');
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    await host.stop();
  }
});
