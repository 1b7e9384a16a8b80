// Several items at once in edit mode, against a host of its own: a click
// chooses a block, Shift + click adds another, Ctrl+C copies them, and
// Ctrl+V on another page puts copies there (new names, the first free
// places, their documents along); the copies move together with an arrow
// key as one edit and come back with one undo; Delete removes them and one
// undo brings both back; Ctrl+D duplicates a text item on its own page.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './browser.mjs';
import { openDashboard, until, startHost, sent } from './harness.mjs';

let context, host;
before(async () => {
  context = await launch({ viewport: { width: 1280, height: 900 } });
  host = await startHost();
});
after(async () => { await context?.close(); await host?.stop(); });

async function saved() { return (await fetch(`${host.url}/api/model-file`)).json(); }
const onPage = (file, page) => [...file.blocks, ...(file.items || [])].filter((b) => (b.layout.page ?? file.pages?.[0]) === page)
  .map((b) => [b.name, b.layout.x, b.layout.y]).sort();

test('blocks are copied onto another page, moved and removed together, each as one undo step', async () => {
  const page = await openDashboard(context, { url: `${host.url}/` });
  page.on('dialog', (d) => d.accept('Two'));
  await page.click('#edit-mode');
  await page.waitForSelector('.grid-stack-item');
  const sectionOf = (name) => page.evaluate((n) => {
    const it = globalThis.vxApp.editor.allItems().find((x) => x.name === n);
    it.element.dataset.testName = n;
    return `[data-test-name="${n}"]`;
  }, name);
  const speed = await sectionOf('speedGauge');
  const level = await sectionOf('levelGauge');
  await page.click(`${speed} > header h2`);
  await page.click(`${level} > header h2`, { modifiers: ['Shift'] });
  assert.equal(await page.textContent('#chosen-count'), '2 chosen');
  assert.ok(await page.locator(`${speed}.chosen`).count() && await page.locator(`${level}.chosen`).count());
  await page.keyboard.press('Control+c');

  await page.click('#page-add');
  await until(() => page.evaluate(() => globalThis.vxApp.pages.includes('Two')), 'the second page');
  await page.click('#pages a[href="#page=Two"]');
  await until(() => page.evaluate(() => globalThis.vxApp.currentPage === 'Two'), 'page Two shown');
  assert.equal(await page.textContent('#chosen-count'), '', 'nothing of the new page is chosen');
  await page.keyboard.press('Control+v');
  await until(async () => onPage(await saved(), 'Two').length === 2, 'the two copies on page Two');
  let file = await saved();
  assert.deepEqual(onPage(file, 'Two'), [['levelGauge2', 1, 0], ['speedGauge2', 0, 0]]);
  const original = file.blocks.find((b) => b.name === 'speedGauge');
  const copy = file.blocks.find((b) => b.name === 'speedGauge2');
  assert.equal(copy.kind, original.kind);
  assert.deepEqual(copy.binding, original.binding);
  assert.deepEqual(copy.configuration, original.configuration, 'the copy has the original\'s document');
  assert.deepEqual(onPage(file, 'Main').length, 10, 'the originals stay');

  // The copies are chosen: an arrow key moves both in one edit, one undo puts both back.
  await until(async () => (await page.textContent('#chosen-count')) === '2 chosen', 'the copies chosen');
  const before = (await sent(page, { type: 'edit' })).length;
  await page.keyboard.press('ArrowDown');
  await until(async () => onPage(await saved(), 'Two').every(([, , y]) => y === 1), 'both moved down');
  const moves = (await sent(page, { type: 'edit' })).slice(before);
  assert.deepEqual(moves.map((m) => [m.command, m.args.length]), [['set_layouts', 2]]);
  await page.click('#undo');
  await until(async () => onPage(await saved(), 'Two').every(([, , y]) => y === 0), 'both back after one undo');

  // Delete removes both; one undo brings both back, documents and all.
  await page.keyboard.press('Delete');
  await until(async () => onPage(await saved(), 'Two').length === 0, 'both removed');
  await page.click('#undo');
  await until(async () => onPage(await saved(), 'Two').length === 2, 'both back after one undo');
  file = await saved();
  assert.deepEqual(file.blocks.find((b) => b.name === 'speedGauge2').configuration, original.configuration);
  // Redo removes them again, as one step.
  await page.click('#redo');
  await until(async () => onPage(await saved(), 'Two').length === 0, 'both removed again by redo');

  // Ctrl+D: a copy beside it on its own page.
  await page.click('#pages a[href="#page=Main"]');
  await until(() => page.evaluate(() => globalThis.vxApp.currentPage === 'Main'), 'page Main shown');
  await page.evaluate(() => globalThis.vxApp.actions.edit('add_item', [{ name: 'note', kind: 'text', text: '*hi*', layout: { x: 0, y: 4, w: 2, h: 1 } }]));
  await page.waitForSelector('section.grid-item[data-item="note"]');
  await page.click('section.grid-item[data-item="note"] .item-text');
  await page.keyboard.press('Control+d');
  await page.waitForSelector('section.grid-item[data-item="note2"]');
  const note2 = (await saved()).items.find((i) => i.name === 'note2');
  // The first free place from the top: beside the two buttons of the third row.
  assert.deepEqual([note2.text, note2.layout.page, note2.layout.x, note2.layout.y], ['*hi*', 'Main', 2, 2]);
  assert.deepEqual(page.errors, []);
  await page.close();
});
