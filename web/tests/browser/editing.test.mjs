// Building the dashboard in the page, against a host of its own: add a block
// of every kind, arrange blocks with the mouse and the keyboard, pages, remove
// and undo, two browsers in step, refusals that change nothing, save and
// restart, export and import. Screenshots of edit mode.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch } from './browser.mjs';
import { openDashboard, until, startHost, modelOf, ensureShotsDir } from './harness.mjs';

let context, host;
before(async () => {
  context = await launch({ viewport: { width: 1280, height: 900 } });
  host = await startHost();
});
after(async () => { await context?.close(); await host?.stop(); });

async function scriptAt(url, call, args = []) {
  const r = await fetch(`${url}/api/script`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ call, args }) });
  return r.json();
}
async function hostBlocks(url = host.url) { return (await scriptAt(url, 'blocks')).outputs[0]; }
async function hostBlock(name, url = host.url) { return (await hostBlocks(url)).find((b) => b.name === name); }
const pageBlock = (page, name) => page.evaluate((n) => { const b = globalThis.vxApp.list().find((x) => x.name === n); return b ? { handle: b.handle, layout: b.layout, hidden: !b.element.checkVisibility(), input: b.inputEnabled } : null; }, name);
const blockSel = async (page, name) => `section.block[data-handle="${(await pageBlock(page, name)).handle}"]`;

async function openEditing(url = host.url) {
  const page = await openDashboard(context, { url: `${url}/` });
  page.on('dialog', (d) => d.accept(page.nextPrompt ?? ''));
  await page.click('#edit-mode');
  await page.waitForSelector('.block-tools');
  return page;
}

test('edit mode: a block of every kind is added through the page and bound; the normal view has no editing chrome', async () => {
  const page = await openDashboard(context, { url: `${host.url}/` });
  assert.equal(await page.locator('.block-tools').count(), 0, 'no tools in the normal view');
  assert.ok(await page.locator('#edit-bar').isHidden());
  await page.click('#edit-mode');
  assert.equal(await page.getAttribute('#edit-mode', 'aria-pressed'), 'true');
  assert.ok(await page.evaluate(() => globalThis.vxApp.list().every((b) => !b.inputEnabled)), 'controls are off while editing');
  await page.screenshot({ path: path.join(ensureShotsDir(), 'edit-mode-grid-1280.png') });

  const offered = await page.evaluate(() => { document.getElementById('add-block').click(); return [...document.querySelectorAll('#add-what option')].map((o) => [o.value, o.textContent]); });
  // Trend panels are offered too (see trends.test.mjs); the blocks are tried here.
  assert.ok(offered.some(([v, l]) => JSON.parse(v)[0] === 'trend' && l === 'Trend panel'), `a trend panel is offered: ${JSON.stringify(offered)}`);
  // So are the other items (see items.test.mjs).
  assert.deepEqual(offered.filter(([v]) => JSON.parse(v)[0] === 'item').map(([v]) => JSON.parse(v)[1]), ['text', 'value', 'image', 'table', 'nav']);
  const options = offered.filter(([v]) => JSON.parse(v)[0] !== 'trend' && JSON.parse(v)[0] !== 'item');
  assert.equal(options.length, 10, `every kind and type is offered: ${JSON.stringify(options)}`);
  let shot = false;
  for (const [value, label] of options) {
    const [kind] = JSON.parse(value);
    if (!(await page.isVisible('#add-form'))) await page.click('#add-block');
    await page.selectOption('#add-what', value);
    const bindings = await page.$$eval('#add-binding option', (os) => os.map((o) => JSON.parse(o.value)));
    // Only bindings that fit the kind are offered.
    const kinds = new Set(bindings.map((b) => b.kind));
    const expected = kind === 'CustomTuningWebBlock' ? ['parameter', 'variable'] : kind === 'CustomStandaloneWebBlock' ? ['none'] : ['signal'];
    assert.deepEqual([...kinds].sort(), expected, `${label}: bindings offered`);
    const name = `added${options.findIndex((o) => o[0] === value)}`;
    await page.fill('#add-name', name);
    if (!shot) { await page.screenshot({ path: path.join(ensureShotsDir(), 'edit-mode-adding-a-block.png') }); shot = true; }
    await page.click('#add-form button[type=submit]');
    const b = await until(() => hostBlock(name), `${label} to reach the host`);
    // New blocks take the first free cell from the top of the page: the demo leaves row 2 half empty.
    if (name === 'added0') assert.deepEqual(b.layout, { x: 2, y: 2, w: 1, h: 1, page: 'Main' }, 'the first free place');
    if (name === 'added2') assert.deepEqual(b.layout, { x: 0, y: 3, w: 1, h: 1, page: 'Main' }, 'the next row once one is full');
    assert.equal(b.kind, kind);
    assert.equal(b.binding.kind, bindings[0].kind);
    await until(() => pageBlock(page, name), `${label} to be drawn`);
  }
  assert.deepEqual(page.errors, []);
  await page.click('#edit-mode');
  assert.ok(await page.evaluate(() => globalThis.vxApp.list().every((b) => b.inputEnabled)), 'controls are back after editing');
  await page.close();
});

test('arranging: moved and resized with the keyboard and with the mouse; the host has the new layout', async () => {
  // The blocks added above, one under the other below the demo's rows: room to move in. One set_layouts
  // whose places overlap each other's old ones (checked as a whole, so taken).
  const places = Array.from({ length: 10 }, (_, i) => JSON.stringify({ block: `added${i}`, x: 0, y: 3 + i, w: 1, h: 1 }));
  assert.deepEqual(await scriptAt(host.url, 'set_layouts', places.map((p) => JSON.parse(p))), { ok: true, outputs: [null] });
  const page = await openEditing();
  // Keyboard: the block's tools are buttons in the tab order.
  const note = (await hostBlock('noteButton')).layout;
  await page.focus(`${await blockSel(page, 'noteButton')} .move-right`);
  await page.keyboard.press('Enter');
  await until(async () => (await hostBlock('noteButton')).layout.x === note.x + 1, 'the keyboard move to reach the host');
  await until(async () => (await pageBlock(page, 'noteButton')).layout.x === note.x + 1, 'the page to follow');
  await page.focus(`${await blockSel(page, 'noteButton')} .wider`);
  await page.keyboard.press('Space');
  await until(async () => (await hostBlock('noteButton')).layout.w === 2, 'the keyboard resize to reach the host');
  // A move onto another block is refused, and said.
  await page.focus(`${await blockSel(page, 'noteButton')} .move-up`);
  await page.keyboard.press('Enter');
  await until(async () => (await page.textContent('#edit-error')) === "Not moved: 'noteButton' and 'pumpSwitch' would overlap on page 'Main'.", 'the overlap to be told in plain words');
  assert.equal((await hostBlock('noteButton')).layout.y, note.y);

  // Mouse: drag the header one cell right and one down; drag the corner to make it taller.
  const before = (await hostBlock('hornButton')).layout;
  const head = await page.locator(`${await blockSel(page, 'hornButton')} > header`).boundingBox();
  const cell = await page.evaluate(() => globalThis.vxApp.editor.cell());
  await page.mouse.move(head.x + 20, head.y + head.height / 2);
  await page.mouse.down();
  await page.mouse.move(head.x + 20 + cell.w, head.y + head.height / 2 + cell.h, { steps: 8 });
  await page.mouse.up();
  await until(async () => { const l = (await hostBlock('hornButton')).layout; return l.x === before.x + 1 && l.y === before.y + 1; }, 'the drag to reach the host');
  await until(async () => (await pageBlock(page, 'hornButton')).layout.x === before.x + 1, 'the page to follow the drag');
  // The grid shows the place the host answered with, and nothing waits any more.
  const placed = async (name) => page.locator(await blockSel(page, name)).evaluate((e) => {
    const w = e.closest('.grid-stack-item');
    return { x: Number(w.getAttribute('gs-x') ?? 0), y: Number(w.getAttribute('gs-y') ?? 0), waiting: e.classList.contains('arranging') };
  });
  await until(async () => JSON.stringify(await placed('hornButton')) === JSON.stringify({ x: before.x + 1, y: before.y + 1, waiting: false }), 'the grid to show the host\'s place');
  // The grid's own corner handle, on the block's grid item.
  const handle = page.locator(`.grid-stack-item:has(${await blockSel(page, 'hornButton')}) > .ui-resizable-se`);
  await handle.scrollIntoViewIfNeeded();
  const corner = await handle.boundingBox();
  await page.mouse.move(corner.x + 9, corner.y + 9);
  await page.mouse.down();
  await page.mouse.move(corner.x + 9 + cell.w, corner.y + 9, { steps: 8 });
  await page.mouse.up();
  await until(async () => (await hostBlock('hornButton')).layout.w === 2, 'the resize to reach the host');
  await until(async () => (await pageBlock(page, 'hornButton')).layout.w === 2, 'the page to follow the resize');
  // The drawn box follows the host's layout: two cells wide.
  const box = await page.locator(await blockSel(page, 'hornButton')).boundingBox();
  assert.ok(Math.abs(box.width - (2 * cell.w - 12)) < 4, `two cells wide: ${box.width} (cell ${cell.w})`);

  // A drag onto another block pushes it (and what is below it) aside: one set_layouts request with every
  // item that moved, the host has them all where the grid shows them, and one Undo puts them all back.
  const sentBefore = await page.evaluate(() => globalThis.vxApp.log.sent.length);
  const hostBefore = await hostBlocks();
  const target = await page.locator(`${await blockSel(page, 'speedGauge')} > header`).boundingBox();
  const from = await page.locator(`${await blockSel(page, 'hornButton')} > header`).boundingBox();
  await page.mouse.move(from.x + 20, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(target.x + 20, target.y + target.height / 2, { steps: 10 });
  await page.mouse.up();
  await until(async () => (await hostBlock('hornButton')).layout.y === 0, 'the drag onto speedGauge to reach the host');
  const edits = await page.evaluate((n) => globalThis.vxApp.log.sent.slice(n).filter((e) => e.msg.type === 'edit'), sentBefore);
  assert.equal(edits.length, 1, 'a drag ends in one request');
  assert.equal(edits[0].msg.command, 'set_layouts');
  const moved = edits[0].msg.args.map((p) => p.block);
  assert.ok(moved.includes('hornButton') && moved.includes('speedGauge') && moved.length >= 3, `the dragged block and the ones it pushed: ${moved}`);
  assert.equal(await page.textContent('#edit-error'), '');
  await until(async () => {
    for (const b of await hostBlocks()) {
      const p = await placed(b.name);
      if (p.x !== b.layout.x || p.y !== b.layout.y || p.waiting) return false;
    }
    return true;
  }, 'the grid to show every pushed block at the host\'s place');
  await page.click('#undo');
  await until(async () => JSON.stringify(await hostBlocks()) === JSON.stringify(hostBefore), 'one Undo to put every moved block back');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('touch: on a tablet a block is dragged with a finger through the grid; the host has the new place', async () => {
  const tablet = await launch({ viewport: { width: 1024, height: 768 }, hasTouch: true, isMobile: true });
  try {
    const page = await openDashboard(tablet, { url: `${host.url}/` });
    await page.click('#edit-mode');
    await page.waitForSelector('.block-tools');
    const sel = await blockSel(page, 'added9');
    const before = (await hostBlock('added9')).layout;
    await page.locator(sel).scrollIntoViewIfNeeded();
    const head = await page.locator(`${sel} > header`).boundingBox();
    const cell = await page.evaluate(() => globalThis.vxApp.editor.cell());
    const cdp = await tablet.newCDPSession(page);
    const at = (x, y) => [{ x, y, id: 1 }];
    const x0 = head.x + 30; const y0 = head.y + head.height / 2;
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(x0, y0) });
    // A finger drags after a short press and hold (a quick swipe scrolls the page): hold until
    // the grid has armed the block for dragging.
    await until(() => page.evaluate((q) => !!document.querySelector(q).closest('.ui-draggable-armed'), sel), 'a press and hold to pick the block up');
    for (let i = 1; i <= 10; i++) await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(x0 + (cell.w * i) / 10, y0) });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await until(async () => (await hostBlock('added9')).layout.x === before.x + 1, 'the touch drag to reach the host');
    await until(async () => (await pageBlock(page, 'added9')).layout.x === before.x + 1, 'the page to follow');
    assert.deepEqual(page.errors, []);
  } finally { await tablet.close(); }
});

test('dark theme: edit mode with the grid', async () => {
  const page = await openDashboard(context, { url: `${host.url}/`, theme: 'dark' });
  await page.click('#edit-mode');
  await page.waitForSelector('.block-tools');
  await page.screenshot({ path: path.join(ensureShotsDir(), 'edit-mode-grid-1280-dark.png') });
  const phone = await launch({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 });
  try {
    const p = await openDashboard(phone, { url: `${host.url}/`, theme: 'dark' });
    await p.click('#edit-mode');
    await p.waitForSelector('.block-tools');
    assert.ok(await p.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no sideways scrolling');
    await p.screenshot({ path: path.join(ensureShotsDir(), 'edit-mode-phone-390x844-dark.png') });
    assert.deepEqual(p.errors, []);
  } finally { await phone.close(); }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the normal view loads no layout library and has no drag handles; leaving edit mode takes the grid down', async () => {
  const page = await openDashboard(context, { url: `${host.url}/` });
  const plain = () => page.evaluate(() => ({
    stack: document.querySelectorAll('.grid-stack, .grid-stack-item, .ui-resizable-handle').length,
    tools: document.querySelectorAll('.block-tools').length,
    direct: [...document.getElementById('grid').children].every((c) => c.matches('section.block')),
  }));
  assert.deepEqual(await plain(), { stack: 0, tools: 0, direct: true });
  assert.equal(await page.evaluate(() => typeof globalThis.GridStack), 'undefined', 'the layout library is loaded only for editing');
  await page.click('#edit-mode');
  await page.waitForSelector('.block-tools');
  assert.ok(await page.locator('.grid-stack-item .ui-resizable-se').count() > 0, 'resize handles while editing');
  await page.click('#edit-mode');
  await until(async () => JSON.stringify(await plain()) === JSON.stringify({ stack: 0, tools: 0, direct: true }), 'the plain grid to be back');
  assert.ok(await page.evaluate(() => globalThis.vxApp.list().every((b) => b.inputEnabled)));
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a removed block leaves nothing running: its observers, timers and element are released', async () => {
  const page = await openDashboard(context, { url: `${host.url}/` });
  // Counts what a block holds while it lives, through the browser's own observer and timer calls.
  const result = await page.evaluate(async () => {
    const app = globalThis.vxApp;
    const Block = app.blocks.values().next().value.constructor;
    const observed = new Set();
    const RO = globalThis.ResizeObserver;
    globalThis.ResizeObserver = class extends RO {
      observe(t) { observed.add(this); super.observe(t); }
      disconnect() { observed.delete(this); super.disconnect(); }
    };
    const timers = new Set();
    const st = globalThis.setTimeout; const ct = globalThis.clearTimeout;
    globalThis.setTimeout = (fn, ms, ...a) => { const id = st(() => { timers.delete(id); fn(...a); }, ms); timers.add(id); return id; };
    globalThis.clearTimeout = (id) => { timers.delete(id); ct(id); };
    try {
      const rec = structuredClone(app.store.records.get(app.list().find((b) => b.name === 'hornButton').handle));
      rec.handle = 99999;
      rec.props = { ...rec.props, instanceId: 'probe' };
      const b = new Block(rec, app);
      document.getElementById('grid').append(b.element);
      // A press with a repeat, a callback timer and a pending configuration edit all hold timers.
      b.noteCallbackSent();
      b.pendingEdit = { timer: setTimeout(() => {}, 60000), done: () => {} };
      b.markDirty();
      const live = { observers: observed.size, timers: timers.size, looped: app.loop.dirty.has(b) };
      b.destroy();
      return { live, after: { observers: observed.size, timers: timers.size, inDom: b.element.isConnected, looped: app.loop.dirty.has(b) } };
    } finally { globalThis.ResizeObserver = RO; globalThis.setTimeout = st; globalThis.clearTimeout = ct; }
  });
  assert.ok(result.live.observers >= 1 && result.live.timers >= 2 && result.live.looped, `the probe held something: ${JSON.stringify(result.live)}`);
  assert.deepEqual(result.after, { observers: 0, timers: 0, inDom: false, looped: false });
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('pages: a new page, a block moved to it, the address names the page; remove and undo; two browsers stay in step', async () => {
  const page = await openEditing();
  const other = await openDashboard(context, { url: `${host.url}/` });
  page.nextPrompt = 'Pumps';
  await page.click('#page-add');
  await until(async () => (await page.evaluate(() => globalThis.vxApp.pages)).includes('Pumps'), 'the new page');
  await page.selectOption(`${await blockSel(page, 'pumpSwitch')} .tool-page`, 'Pumps');
  await until(async () => (await hostBlock('pumpSwitch')).layout.page === 'Pumps', 'the block to move to the page');
  await until(async () => (await pageBlock(page, 'pumpSwitch')).hidden, 'the block to leave the page shown');
  await page.click('.tab:has-text("Pumps")');
  await until(() => page.evaluate(() => location.hash === '#page=Pumps'), 'the address to name the page');
  await until(async () => !(await pageBlock(page, 'pumpSwitch')).hidden, 'the page to show its block');
  assert.equal((await pageBlock(page, 'speedGauge')).hidden, true);
  await page.screenshot({ path: path.join(ensureShotsDir(), 'edit-mode-second-page.png') });
  // A bookmark opens that page.
  const bookmarked = await openDashboard(context, { url: `${host.url}/#page=Pumps` });
  assert.equal((await pageBlock(bookmarked, 'pumpSwitch')).hidden, false);
  assert.equal((await pageBlock(bookmarked, 'speedGauge')).hidden, true);
  await bookmarked.close();
  // The other browser saw every edit.
  await until(async () => (await other.evaluate(() => globalThis.vxApp.pages)).includes('Pumps'), 'the other browser to get the page');
  await until(async () => (await pageBlock(other, 'pumpSwitch'))?.layout.page === 'Pumps', 'the other browser to see the move');

  // Remove, then undo: the block is back with its binding and place.
  await page.click('.tab:has-text("Main")');
  const lamp = await hostBlock('overspeedLamp');
  await page.click(`${await blockSel(page, 'overspeedLamp')} .remove`);
  await until(async () => !(await hostBlock('overspeedLamp')), 'the block to be removed');
  await until(async () => !(await pageBlock(other, 'overspeedLamp')), 'the other browser to drop it');
  await page.click('#undo');
  const back = await until(() => hostBlock('overspeedLamp'), 'undo to bring the block back');
  assert.deepEqual({ ...back, handle: 0 }, { ...lamp, handle: 0 });
  await until(() => pageBlock(other, 'overspeedLamp'), 'the other browser to get it back');
  await page.click('#redo');
  await until(async () => !(await hostBlock('overspeedLamp')), 'redo to remove it again');
  await page.click('#undo');
  await until(() => hostBlock('overspeedLamp'), 'and undo again');
  assert.deepEqual(page.errors, []);
  assert.deepEqual(other.errors, []);
  await other.close();
  await page.close();
});

test('refused edits show the host\'s reason in the page and change nothing', async () => {
  const page = await openEditing();
  const blocksBefore = await hostBlocks();
  const modelBefore = await modelOf(host.url);
  // A name that is taken.
  await page.click('#add-block');
  await page.fill('#add-name', 'speedGauge');
  await page.click('#add-form button[type=submit]');
  await until(async () => (await page.textContent('#edit-error')).includes("a block named 'speedGauge' exists already"), 'the collision to be told');
  // A page name that is taken, and removing the only page that holds blocks.
  page.nextPrompt = 'Main';
  await page.click('#page-add');
  await until(async () => (await page.textContent('#edit-error')).includes("a page named 'Main' exists already"), 'the page collision to be told');
  await page.click('.tab:has-text("Main")');
  await page.click('#page-remove');
  await until(async () => (await page.textContent('#edit-error')).includes('still holds'), 'the page refusal to be told');
  // A layout outside the grid, asked for by a page that lets it through.
  await page.evaluate(() => { const a = globalThis.vxApp; const b = a.list().find((x) => x.name === 'hornButton'); a.editor.setLayout(b, { x: 3, w: 3 }); });
  await until(async () => (await page.textContent('#edit-error')) === "Not moved: 'hornButton' would reach column 6, past the grid's 4 columns.", 'the grid refusal to be told');
  // An import that is no model file (asked first, then confirmed).
  await page.setInputFiles('#import-file', { name: 'notes.json', mimeType: 'application/json', buffer: Buffer.from('{"blocks":[{"name":"x","kind":"Nope"}]}') });
  await page.click('#import-confirm');
  await until(async () => (await page.textContent('#edit-error')).includes("blocks[0].kind: unknown block kind 'Nope'"), 'the import refusal to name the place');
  assert.deepEqual(await hostBlocks(), blocksBefore, 'the blocks are as they were');
  const modelAfter = await modelOf(host.url);
  assert.deepEqual([modelAfter.parameters, modelAfter.variables], [modelBefore.parameters, modelBefore.variables]);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('saved: a restarted host has every block, layout and page where it was; export then import round-trips', async () => {
  const page = await openEditing();
  assert.ok(!(await page.evaluate(() => globalThis.vxApp.editor.unsaved)), 'nothing to save yet');
  const x = (await hostBlock('added9')).layout.x;
  await page.click(`${await blockSel(page, 'added9')} .move-right`);
  await until(async () => (await hostBlock('added9')).layout.x === x + 1, 'the move');
  const before = await hostBlocks();
  const pagesBefore = await page.evaluate(() => globalThis.vxApp.pages);
  await until(() => page.evaluate(() => globalThis.vxApp.editor.unsaved), 'the edit to count as unsaved until saved');
  await page.click('#save');
  await until(() => page.evaluate(() => !globalThis.vxApp.editor.unsaved), 'the save to be confirmed');
  await page.close();
  await host.stop();
  host = await startHost({ dir: host.dir });
  const noHandles = (list) => list.map((b) => ({ ...b, handle: 0 }));
  assert.deepEqual(noHandles(await hostBlocks()), noHandles(before));
  const again = await openDashboard(context, { url: `${host.url}/` });
  assert.deepEqual(await again.evaluate(() => globalThis.vxApp.pages), pagesBefore);

  // Export (the page's link), then import it back after a change.
  const exported = await again.evaluate(async () => (await fetch(document.getElementById('export').href)).text());
  assert.match(exported, /"vx-demo-model\/2"/);
  assert.equal((await scriptAt(host.url, 'remove_block', ['hornButton'])).ok, true);
  await again.click('#edit-mode');
  await again.setInputFiles('#import-file', { name: 'model.json', mimeType: 'application/json', buffer: Buffer.from(exported) });
  await again.click('#import-confirm');
  await until(async () => (await hostBlock('hornButton')) !== undefined, 'the import to bring the block back');
  assert.deepEqual(noHandles(await hostBlocks()), noHandles(before));
  await until(() => pageBlock(again, 'hornButton'), 'the page to draw the imported model');
  assert.deepEqual(again.errors, []);
  await again.close();
});

test('phone: edit mode works in one column', async () => {
  const phone = await launch({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 });
  try {
    const page = await openDashboard(phone, { url: `${host.url}/` });
    await page.click('#edit-mode');
    await page.waitForSelector('.block-tools');
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no sideways scrolling');
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(ensureShotsDir(), 'edit-mode-phone-390x844.png') });
    // One column, top to bottom in the model's order (rows, then columns); no drag handles on a phone.
    const column = await page.evaluate(() => globalThis.vxApp.list().filter((b) => !b.element.hidden)
      .map((b) => ({ name: b.name, x: b.layout.x, y: b.layout.y, box: b.element.getBoundingClientRect().toJSON() })));
    assert.equal(new Set(column.map((b) => Math.round(b.box.left))).size, 1, 'one column');
    const byModel = [...column].sort((a, b) => a.y - b.y || a.x - b.x).map((b) => b.name);
    assert.deepEqual([...column].sort((a, b) => a.box.top - b.box.top).map((b) => b.name), byModel);
    assert.equal(await page.locator('.ui-resizable-handle').count(), 0);
    // The lowest block added earlier has room below it.
    const sel = await blockSel(page, 'added9');
    const y = (await hostBlock('added9')).layout.y;
    await page.tap(`${sel} .move-down`);
    await until(async () => (await hostBlock('added9')).layout.y === y + 1, 'a tap to move the block');
    assert.deepEqual(page.errors, []);
  } finally { await phone.close(); }
});

test('leaving the page with edits not saved asks first', async () => {
  const page = await openDashboard(context, { url: `${host.url}/` });
  await page.click('#edit-mode');
  await page.waitForSelector('.block-tools');
  const x = (await hostBlock('added9')).layout.x;
  await page.click(`${await blockSel(page, 'added9')} .move-left`);
  await until(async () => (await hostBlock('added9')).layout.x === x - 1, 'the move');
  await until(() => page.evaluate(() => globalThis.vxApp.editor.unsaved), 'the edit to count as unsaved');
  const asked = new Promise((resolve) => page.once('dialog', (d) => { resolve(d.type()); d.accept(); }));
  await page.close({ runBeforeUnload: true });
  // Hang guard: without the question the page just closes.
  const none = new Promise((resolve) => setTimeout(() => resolve('no question'), 10000));
  assert.equal(await Promise.race([asked, none]), 'beforeunload');
});
