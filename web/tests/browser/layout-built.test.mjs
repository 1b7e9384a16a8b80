// Screens as built: every viewer wider than a phone sees the blocks at the
// cells the engineer placed them in, scaled to the width, in the view as in
// edit mode; a phone reads them in one column by row, then column. A drag
// that pushes neighbours aside is one edit; import asks and can be undone;
// one undo history holds layout and inspector edits in order; export and the
// tab are named after the model. Each test has a host of its own.

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch } from './browser.mjs';
import { openDashboard, until, startHost, ensureShotsDir } from './harness.mjs';

const ROW = 242;   // grid.js: ROW_PX + GAP_PX
const INSET = 6;   // half the gap, on each side of an item
const contexts = [];
const hosts = [];
after(async () => { for (const c of contexts) await c.close(); for (const h of hosts) await h.stop(); });

async function newHost() { const h = await startHost(); hosts.push(h); return h; }
async function newContext(viewport, options = {}) { const c = await launch({ viewport, ...options }); contexts.push(c); return c; }
async function scriptAt(url, call, args = []) {
  const r = await fetch(`${url}/api/script`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ call, args }) });
  return r.json();
}
const places = async (url) => {
  const [b, t] = await Promise.all([scriptAt(url, 'blocks'), scriptAt(url, 'trends')]);
  return [...b.outputs[0], ...t.outputs[0]].map((x) => ({ name: x.name, ...x.layout }));
};

/** Every item's box and the grid's, as the page draws them. */
const boxes = (page) => page.evaluate(() => {
  const app = globalThis.vxApp;
  const g = app.grid.getBoundingClientRect();
  const items = [...app.blocks.values(), ...app.trends.values()].filter((b) => !b.element.hidden).map((b) => {
    const r = b.element.getBoundingClientRect();
    return { name: b.name, left: r.left - g.left, top: r.top - g.top, width: r.width, height: r.height };
  });
  return { grid: { width: g.width }, items, clientWidth: document.documentElement.clientWidth };
});

/** The drawn boxes are the host's cells scaled to the grid's width (within a pixel). */
function assertPlaced(drawn, hostPlaces, what) {
  const col = drawn.grid.width / 4;
  for (const p of hostPlaces) {
    const b = drawn.items.find((i) => i.name === p.name);
    assert.ok(b, `${what}: ${p.name} is drawn`);
    const want = { left: p.x * col + INSET, top: p.y * ROW + INSET, width: p.w * col - 2 * INSET, height: p.h * ROW - 2 * INSET };
    for (const k of Object.keys(want)) {
      assert.ok(Math.abs(b[k] - want[k]) <= 1, `${what}: ${p.name} ${k} is ${b[k].toFixed(1)}, its cells give ${want[k].toFixed(1)} (grid ${drawn.grid.width}px)`);
    }
  }
}

/**
 * The demo rearranged as an engineer might: a trend panel under the level gauge in column 0 and
 * two columns wide, a tall switch, two controls moved to row 3 (one set_layouts), an empty cell.
 */
async function buildScreen(url) {
  const moved = await scriptAt(url, 'set_layouts', [
    { block: 'throttleKnob', x: 2, y: 3, w: 1, h: 1 }, { block: 'setpointSlider', x: 3, y: 3, w: 1, h: 1 },
    { block: 'gearSwitch', x: 3, y: 1, w: 1, h: 2 }, { block: 'levelGauge', x: 0, y: 0, w: 1, h: 1 },
    { block: 'speedGauge', x: 1, y: 0, w: 1, h: 1 }]);
  assert.equal(moved.ok, true, JSON.stringify(moved));
  const trend = await scriptAt(url, 'add_trend', [{ name: 'levelTrend', title: 'Level', series: ['level', 'speed'], layout: { x: 0, y: 1, w: 2, h: 1, page: 'Main' } }]);
  assert.equal(trend.ok, true, JSON.stringify(trend));
}

test('a layout built at 1280 px is where it was placed at 1366, 1600 and 1920 px and with a classic scrollbar, in edit mode as in the view; a phone reads it by row, then column', async () => {
  const host = await newHost();
  await buildScreen(host.url);
  const want = await places(host.url);
  const sizes = [[1280, 900], [1366, 768], [1600, 900], [1920, 1080]];
  for (const [width, height] of sizes) {
    const context = await newContext({ width, height });
    const page = await openDashboard(context, { url: `${host.url}/` });
    const view = await boxes(page);
    assertPlaced(view, want, `view at ${width} px`);
    await page.click('#edit-mode');
    await page.waitForSelector('.grid.grid-stack .grid-stack-item');
    await page.waitForTimeout(100);
    const edit = await boxes(page);
    assertPlaced(edit, want, `edit mode at ${width} px`);
    // Same pixels, not merely the same cells: the two modes differ only in their chrome.
    for (const b of view.items) {
      const e = edit.items.find((i) => i.name === b.name);
      assert.ok(Math.abs(e.left - b.left) <= 1 && Math.abs(e.top - b.top) <= 1 && Math.abs(e.width - b.width) <= 1, `${b.name} at ${width} px: view ${JSON.stringify(b)} edit ${JSON.stringify(e)}`);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  }

  // A classic scrollbar takes width from the page: the columns get narrower, the cells stay.
  // Headless Chromium hides scrollbars unless told not to.
  const classic = await newContext({ width: 1280, height: 700 }, { ignoreDefaultArgs: ['--hide-scrollbars'] });
  const page = await openDashboard(classic, {
    url: `${host.url}/`,
    before: (p) => p.addInitScript(() => {
      const s = document.createElement('style');
      s.textContent = 'html { overflow-y: scroll } ::-webkit-scrollbar { width: 17px; background: #ccc }';
      document.documentElement.append(s);
    }),
  });
  const drawn = await boxes(page);
  assert.ok(drawn.clientWidth <= 1280 - 15, `the scrollbar takes room (client width ${drawn.clientWidth})`);
  assertPlaced(drawn, want, 'view with a classic scrollbar');
  await page.close();

  // A phone: one column, in reading order, each item the column's width.
  const phone = await newContext({ width: 390, height: 844 }, { isMobile: true, hasTouch: true });
  const p = await openDashboard(phone, { url: `${host.url}/` });
  for (const mode of ['view', 'edit mode']) {
    if (mode === 'edit mode') { await p.click('#edit-mode'); await p.waitForSelector('.block-tools'); }
    const seen = await boxes(p);
    const order = [...seen.items].sort((a, b) => a.top - b.top).map((i) => i.name);
    const reading = [...want].sort((a, b) => a.y - b.y || a.x - b.x).map((i) => i.name);
    assert.deepEqual(order, reading, `${mode} on a phone: rows, then columns`);
    for (const i of seen.items) assert.ok(Math.abs(i.width - (seen.grid.width - 2 * INSET)) <= 1, `${mode}: ${i.name} is the column's width (${i.width} of ${seen.grid.width})`);
    // Every card has room for its drawing: the trend panel's chart too, not only its tool row.
    for (const i of seen.items) assert.ok(i.height >= 100, `${mode}: ${i.name} is ${i.height} px tall`);
    const chart = await p.evaluate(() => document.querySelector('.block.trend .trend-body').getBoundingClientRect().height);
    assert.ok(chart >= 150, `${mode}: the trend chart is ${chart} px tall`);
    for (let k = 1; k < seen.items.length; k++) {
      const [a, b] = [...seen.items].sort((x, y) => x.top - y.top).slice(k - 1, k + 1);
      assert.ok(b.top >= a.top + a.height, `${mode}: ${b.name} starts below ${a.name}`);
    }
  }
  assert.deepEqual(p.errors, []);
});

test('screenshots: the same built screen at 1280, 1920 and 390 px in both themes', async () => {
  const host = await newHost();
  await buildScreen(host.url);
  for (const theme of ['light', 'dark']) {
    for (const [width, height] of [[1280, 900], [1920, 1080], [390, 844]]) {
      const context = await newContext({ width, height }, width < 500 ? { isMobile: true, hasTouch: true } : {});
      const page = await openDashboard(context, { url: `${host.url}/`, theme });
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme);
      await page.screenshot({ path: path.join(ensureShotsDir(), `layout-built-${width}-${theme}.png`), fullPage: true });
      if (width === 1280) {
        await page.click('#edit-mode');
        await page.waitForSelector('.grid.grid-stack .grid-stack-item');
        await page.screenshot({ path: path.join(ensureShotsDir(), `layout-built-${width}-${theme}-editing.png`), fullPage: true });
      }
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  }
});

test('a drag that pushes two neighbours aside is one set_layouts edit, seen the same in a second browser; one Undo puts all three back', async () => {
  const host = await newHost();
  const context = await newContext({ width: 1280, height: 1000 });
  const editor = await openDashboard(context, { url: `${host.url}/` });
  const watcher = await openDashboard(context, { url: `${host.url}/` });
  await editor.click('#edit-mode');
  await editor.waitForSelector('.grid.grid-stack .grid-stack-item');
  const before = await places(host.url);
  const sel = async (name) => `section.block[data-handle="${await editor.evaluate((n) => globalThis.vxApp.list().find((b) => b.name === n).handle, name)}"]`;
  // hornButton (row 2, column 0) dragged up to row 0: speedGauge and throttleKnob above it are pushed down.
  const from = await editor.locator(`${await sel('hornButton')} > header`).boundingBox();
  const to = await editor.locator(`${await sel('speedGauge')} > header`).boundingBox();
  const sent = await editor.evaluate(() => globalThis.vxApp.log.sent.length);
  await editor.mouse.move(from.x + 20, from.y + from.height / 2);
  await editor.mouse.down();
  await editor.mouse.move(to.x + 20, to.y + to.height / 2 - 10, { steps: 12 });
  await editor.mouse.up();
  await until(async () => (await places(host.url)).find((p) => p.name === 'hornButton').y === 0, 'the drag to reach the host');
  const edits = await editor.evaluate((n) => globalThis.vxApp.log.sent.slice(n).filter((e) => e.msg.type === 'edit').map((e) => e.msg), sent);
  assert.equal(edits.length, 1, `one request: ${JSON.stringify(edits)}`);
  assert.equal(edits[0].command, 'set_layouts');
  const after = await places(host.url);
  const changed = after.filter((p) => JSON.stringify(p) !== JSON.stringify(before.find((b) => b.name === p.name))).map((p) => p.name).sort();
  assert.deepEqual(changed, ['hornButton', 'speedGauge', 'throttleKnob'], 'the dragged block and the two it pushed');
  assert.deepEqual(edits[0].args.map((a) => a.block).sort(), changed, 'all three in the one request');
  // Nothing overlaps on the host, and the second browser draws the host's places.
  for (const a of after) for (const b of after) {
    if (a !== b) assert.ok(!(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h), `${a.name} and ${b.name} overlap`);
  }
  await until(async () => { try { assertPlaced(await boxes(watcher), after, 'second browser'); return true; } catch { return false; } }, 'the second browser to show the new places');
  assertPlaced(await boxes(watcher), after, 'second browser');

  await editor.click('#undo');
  await until(async () => JSON.stringify(await places(host.url)) === JSON.stringify(before), 'one Undo to put all three back');
  await until(async () => { try { assertPlaced(await boxes(watcher), before, 'second browser after Undo'); return true; } catch { return false; } }, 'the second browser to show the old places');
  assert.deepEqual([...editor.errors, ...watcher.errors], []);
});

test('import asks first; cancel changes nothing; confirm replaces it for every browser; Undo brings the old dashboard back', async () => {
  const host = await newHost();
  const context = await newContext({ width: 1280, height: 900 });
  const editor = await openDashboard(context, { url: `${host.url}/` });
  const watcher = await openDashboard(context, { url: `${host.url}/` });
  await editor.click('#edit-mode');
  const small = JSON.stringify({
    format: 'vx-demo-model/2', name: 'Plant: line 1/2', pages: ['Only'],
    signals: [{ name: 's', kind: 'sine', amplitude: 1, frequency: 1, offset: 0, phase: 0 }],
    blocks: [{ name: 'one', kind: 'CustomWebBlock', binding: { kind: 'signal', target: 's' }, layout: { x: 0, y: 0, w: 2, h: 1, page: 'Only' } }],
  });
  const file = { name: 'plant.json', mimeType: 'application/json', buffer: Buffer.from(small) };
  const posts = [];
  editor.on('request', (r) => { if (r.method() === 'POST' && r.url().endsWith('/api/model-file')) posts.push(r.url()); });

  await editor.setInputFiles('#import-file', file);
  await editor.waitForSelector('#import-dialog[open]');
  const asked = await editor.textContent('#import-dialog');
  assert.match(asked, /plant\.json will replace "demo": its 1 page, 10 blocks/);
  assert.match(asked, /Every browser showing this dashboard will see the imported one/);
  await editor.screenshot({ path: path.join(ensureShotsDir(), 'layout-import-asks.png') });
  await editor.click('#import-cancel');
  assert.ok(await editor.locator('#import-dialog').isHidden());
  await editor.waitForTimeout(300);
  assert.deepEqual(posts, [], 'cancel sends nothing');
  assert.equal((await places(host.url)).length, 10, 'the dashboard is as it was');

  await editor.setInputFiles('#import-file', file);
  await editor.click('#import-confirm');
  await until(async () => (await places(host.url)).map((p) => p.name).join() === 'one', 'the import to replace the dashboard');
  await until(() => watcher.evaluate(() => document.title === 'Plant: line 1/2 — Only'), 'the second browser to show the imported dashboard');
  // Export is named after the model, made safe for a file name.
  const disposition = (await fetch(`${host.url}/api/model-file`)).headers.get('content-disposition');
  assert.equal(disposition, "attachment; filename=\"Plant_ line 1_2.json\"; filename*=UTF-8''Plant_%20line%201_2.json");

  await editor.click('#undo');
  await until(async () => (await places(host.url)).length === 10, 'Undo to bring the demo back');
  await until(() => watcher.evaluate(() => document.title === 'demo — Main' && globalThis.vxApp.list().length === 10), 'the second browser to show the demo again');
  await until(() => editor.evaluate(() => document.title === 'demo — Main'), 'the editor too');
  // Redo imports it again.
  await editor.click('#redo');
  await until(async () => (await places(host.url)).map((p) => p.name).join() === 'one', 'Redo to bring the import back');
  assert.deepEqual(posts.length, 1, 'one import was sent');
  assert.deepEqual([...editor.errors, ...watcher.errors], []);
});

test('one undo history: Undo after an inspector edit reverts that edit, then the layout edit before it', async () => {
  const host = await newHost();
  const context = await newContext({ width: 1280, height: 900 });
  const page = await openDashboard(context, { url: `${host.url}/` });
  await page.click('#edit-mode');
  await page.waitForSelector('.block-tools');
  const handle = await page.evaluate(() => globalThis.vxApp.list().find((b) => b.name === 'noteButton').handle);
  const sel = `section.block[data-handle="${handle}"]`;
  const label = () => page.evaluate((h) => globalThis.vxApp.blocks.get(h).label, handle);
  const labelBefore = await label();
  // A layout edit first.
  await page.click(`${sel} .move-down`);
  await until(async () => (await places(host.url)).find((p) => p.name === 'noteButton').y === 3, 'the move');
  // Then the inspector's.
  await page.click(`${sel} button.edit`);
  await page.waitForSelector('#inspector:not([hidden])');
  await page.getByLabel('Label', { exact: true }).first().fill('Notes to self');
  await page.getByRole('button', { name: 'Apply', exact: true }).click();
  await until(async () => (await label()) === 'Notes to self', 'the host to take the label');
  const docOnHost = async () => (await scriptAt(host.url, 'get_param', [handle, 'Configuration'])).outputs[0];
  assert.match(await docOnHost(), /Notes to self/);

  await page.click('#undo');
  await until(async () => (await label()) === labelBefore, 'Undo to take the label back');
  assert.doesNotMatch(await docOnHost(), /Notes to self/);
  assert.equal((await places(host.url)).find((p) => p.name === 'noteButton').y, 3, 'the older layout edit stays');
  await page.click('#undo');
  await until(async () => (await places(host.url)).find((p) => p.name === 'noteButton').y === 2, 'the second Undo to take the move back');
  await page.click('#redo');
  await page.click('#redo');
  await until(async () => (await label()) === 'Notes to self', 'Redo to give the label again');
  assert.equal((await places(host.url)).find((p) => p.name === 'noteButton').y, 3);
  assert.deepEqual(page.errors, []);
});

test('export is named after the model and downloads; the tab says the model and page; an empty page in edit mode shows the grid and where to add', async () => {
  const host = await newHost();
  const context = await newContext({ width: 1280, height: 900 }, { acceptDownloads: true });
  const page = await openDashboard(context, { url: `${host.url}/` });
  assert.equal(await page.title(), 'demo — Main');
  await page.click('#edit-mode');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#export')]);
  assert.equal(download.suggestedFilename(), 'demo.json');
  const saved = path.join(fs.mkdtempSync(path.join(host.dir, 'dl-')), 'demo.json');
  await download.saveAs(saved);
  assert.match(fs.readFileSync(saved, 'utf8'), /"name": ?"demo"/);

  page.on('dialog', (d) => d.accept('Spare'));
  await page.click('#page-add');
  await page.click('.tab:has-text("Spare")');
  await until(async () => (await page.title()) === 'demo — Spare', 'the tab title to follow the page');
  const note = page.locator('#empty-page');
  await note.waitFor();
  assert.match(await note.textContent(), /Page Spare is empty\. Add a block or a trend panel: it goes to the top left/);
  // The grid's cells are drawn, so the engineer sees where things go.
  const bg = await page.evaluate(() => getComputedStyle(document.getElementById('grid')).backgroundImage);
  assert.match(bg, /linear-gradient/);
  await page.screenshot({ path: path.join(ensureShotsDir(), 'layout-empty-page-editing.png') });
  await note.getByRole('button', { name: 'Add block' }).click();
  assert.ok(await page.isVisible('#add-form'));
  await page.fill('#add-name', 'firstOnSpare');
  await page.click('#add-form button[type=submit]');
  await until(async () => (await places(host.url)).some((p) => p.name === 'firstOnSpare'), 'the block to reach the host');
  assert.deepEqual((await places(host.url)).find((p) => p.name === 'firstOnSpare'), { name: 'firstOnSpare', x: 0, y: 0, w: 1, h: 1, page: 'Spare' });
  await until(async () => (await note.count()) === 0, 'the note to go once the page holds something');
  // Leaving edit mode: no note and no grid lines in the view.
  await page.click('#edit-mode');
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('grid')).backgroundImage), 'none');
  assert.deepEqual(page.errors, []);
});
