// The grid items beside blocks and trend panels, in the page against a host
// of its own: a text (its **bold** and *italic* drawn, markup it holds left
// as text), a big value (its unit, its level's colour, its quality), an
// uploaded image, a table of values and a button to another page are each
// added through the add dialog, changed in their settings form, saved, and
// found again after a restart; the button goes to its page; with the host
// gone the value and the table show no data instead of their last reading.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './browser.mjs';
import { openDashboard, until, startHost } from './harness.mjs';

// A 2×2 PNG: small, and a real image the browser decodes.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAD0lEQVR4nGNgqDgBQhAKAB/uBQGIDjKyAAAAAElFTkSuQmCC', 'base64');

let context, host;
before(async () => {
  context = await launch({ viewport: { width: 1280, height: 900 } });
  host = await startHost();
});
after(async () => { await context?.close(); await host?.stop(); });

async function savedItems() { return (await (await fetch(`${host.url}/api/model-file`)).json()).items || []; }
const item = (name) => `section.grid-item[data-item="${name}"]`;

async function addItem(page, kind, fill) {
  await page.click('#add-block');
  await page.selectOption('#add-what', JSON.stringify(['item', kind]));
  await fill?.();
  await page.click('#add-form button[type="submit"]');
}

test('each item kind is added through the page, changed in its settings, saved and back after a restart', async () => {
  const page = await openDashboard(context, { url: `${host.url}/` });
  page.on('dialog', (d) => d.accept('Pumps'));
  await page.click('#edit-mode');
  await page.click('#page-add');
  await until(() => page.evaluate(() => globalThis.vxApp.pages.includes('Pumps')), 'the second page');

  // Text: left without a name, it is named after its kind.
  await addItem(page, 'text', async () => {
    await page.fill('#add-item-title', 'Plant');
    await page.fill('#add-item-text', '**Tank 1** is filled by *P1*.\n<b>not markup</b>\n\nSecond paragraph.');
  });
  await page.waitForSelector(item('text1'));
  assert.equal(await page.textContent(`${item('text1')} .item-text strong`), 'Tank 1');
  assert.equal(await page.textContent(`${item('text1')} .item-text em`), 'P1');
  assert.equal(await page.locator(`${item('text1')} .item-text b`).count(), 0, 'markup in the text stays text');
  assert.match(await page.textContent(`${item('text1')} .item-text`), /<b>not markup<\/b>/);
  assert.equal(await page.locator(`${item('text1')} .item-text p`).count(), 2);

  // Big value: the model's unit, coloured by the level it reaches.
  await addItem(page, 'value', async () => {
    await page.fill('#add-name', 'bigLevel');
    await page.selectOption('#add-item-value', 'setpoint');
    await page.fill('#add-item-warning', '30');
    await page.fill('#add-item-alarm', '90');
  });
  await page.waitForSelector(item('bigLevel'));
  await until(async () => (await page.textContent(`${item('bigLevel')} .item-number`)) === '40', 'the setpoint shown');
  assert.equal(await page.textContent(`${item('bigLevel')} .item-unit`), '%');
  assert.equal(await page.getAttribute(item('bigLevel'), 'data-level'), 'warning');
  assert.equal(await page.getAttribute(item('bigLevel'), 'data-quality'), 'good');

  // Image: uploaded when chosen, referred to by the host's name for it.
  await addItem(page, 'image', async () => {
    await page.setInputFiles('#add-item-image', { name: 'tank.png', mimeType: 'image/png', buffer: PNG });
    await page.fill('#add-item-alt', 'The tank');
  });
  await page.waitForSelector(`${item('image1')} img`);
  await until(() => page.evaluate((s) => document.querySelector(s)?.naturalWidth === 2, `${item('image1')} img`), 'the image to load from the host');
  assert.equal(await page.getAttribute(`${item('image1')} img`, 'alt'), 'The tank');
  assert.match((await savedItems()).find((i) => i.name === 'image1').image, /^[0-9a-f]{64}\.png$/);

  // Table: a row per name with value, unit, quality and time.
  await addItem(page, 'table', async () => {
    await page.check('#add-item-rows input[value="setpoint"]');
    await page.check('#add-item-rows input[value="throttle"]');
  });
  await page.waitForSelector(item('table1'));
  const rows = () => page.$$eval(`${item('table1')} tbody tr`, (trs) => trs.map((tr) => [...tr.children].map((c) => c.textContent)));
  await until(async () => (await rows())[0]?.[1] === '40', 'the table to read');
  const r = await rows();
  assert.deepEqual(r.map((x) => [x[0], x[1], x[2], x[3]]), [['setpoint', '40', '%', 'good'], ['throttle', '20', '%', 'good']]);
  assert.match(r[0][4], /^\d\d:\d\d:\d\d$/);

  // Page button: goes to the other page by default.
  await addItem(page, 'nav', async () => { await page.fill('#add-item-title', 'To the pumps'); });
  await page.waitForSelector(item('nav1'));
  assert.equal((await savedItems()).find((i) => i.name === 'nav1').target, 'Pumps');

  // The add dialog's refusal shows under its field and adds nothing.
  await addItem(page, 'table', async () => { await page.fill('#add-name', 'emptyTable'); });
  await until(async () => /item\.rows/.test(await page.textContent('#add-item-rows-error')), 'the refusal under the rows');
  assert.equal((await savedItems()).some((i) => i.name === 'emptyTable'), false);
  await page.click('#add-form button[type="button"]');

  // Settings: changed in the item's form, kept by the host.
  await page.click(`${item('bigLevel')} .item-settings`);
  await page.fill(`${item('bigLevel')} .item-settings-form input[id$="-unit"]`, 'percent');
  await page.fill(`${item('bigLevel')} .item-settings-form input[id$="-alarm"]`, '35');
  await page.click(`${item('bigLevel')} .item-settings-form button[type="submit"]`);
  await until(async () => (await page.textContent(`${item('bigLevel')} .item-unit`)) === 'percent', 'the new unit');
  assert.equal(await page.getAttribute(item('bigLevel'), 'data-level'), 'alarm');
  await page.click(`${item('text1')} .item-settings`);
  await page.fill(`${item('text1')} .item-settings-form textarea`, 'Now *changed*.');
  await page.click(`${item('text1')} .item-settings-form button[type="submit"]`);
  await until(async () => (await page.textContent(`${item('text1')} .item-text em`)) === 'changed', 'the new text');
  // Undo takes the settings back.
  await page.click('#undo');
  await until(async () => (await page.textContent(`${item('text1')} .item-text strong`)) === 'Tank 1', 'the text back after undo');

  const kept = await savedItems();
  assert.deepEqual(kept.map((i) => [i.name, i.kind]), [['text1', 'text'], ['bigLevel', 'value'], ['image1', 'image'], ['table1', 'table'], ['nav1', 'nav']]);
  await page.click('#save');
  await until(() => page.evaluate(() => !globalThis.vxApp.editor.unsaved), 'the save to be confirmed');
  await page.click('#edit-mode');
  // The button goes to its page.
  await page.click(`${item('nav1')} .item-go`);
  await until(() => page.evaluate(() => globalThis.vxApp.currentPage === 'Pumps'), 'the button to show its page');
  await page.close();

  await host.stop();
  host = await startHost({ dir: host.dir });
  assert.deepEqual(await savedItems(), kept, 'the items as saved');
  const again = await openDashboard(context, { url: `${host.url}/` });
  await again.waitForSelector(item('nav1'));
  assert.equal(await again.textContent(`${item('bigLevel')} .item-unit`), 'percent');
  await until(() => again.evaluate((s) => document.querySelector(s)?.naturalWidth === 2, `${item('image1')} img`), 'the image after the restart');
  assert.equal(await again.textContent(`${item('text1')} .item-text strong`), 'Tank 1');

  // The host gone: no value is shown as if it were fresh.
  await host.stop();
  await until(async () => (await again.textContent(`${item('bigLevel')} .item-number`)) === '—', 'the value to show no data');
  assert.match(await again.textContent(`${item('bigLevel')} .item-quality`), /No data/);
  assert.equal((await again.$$eval(`${item('table1')} tbody td.num`, (tds) => tds.map((t) => t.textContent))).join(), '—,—');
  await again.close();
  host = await startHost({ dir: host.dir });
});
