// Every screen size: one column on a phone with every block at least 300 px
// wide and no text outside its block; more columns on a wide screen. Touch:
// a swipe across a control scrolls the page unless it runs along the
// control. Screenshots at 1280 × 800 and 390 × 844 in both themes.

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch } from './browser.mjs';
import { openDashboard, findBlock, until, ensureShotsDir, surface, sent, startHost } from './harness.mjs';

const contexts = [];
after(async () => { for (const c of contexts) await c.close(); });

/** Scrolls every block into view once, so that each has drawn (off-screen blocks wait). */
async function drawAll(page) {
  for (const h of await page.evaluate(() => globalThis.vxApp.list().map((b) => b.handle))) {
    await page.locator(`section.block[data-handle="${h}"]`).scrollIntoViewIfNeeded();
    await page.waitForFunction((x) => globalThis.vxApp.blocks.get(x).built, h);
  }
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.waitForTimeout(300);
}

/** Per block: its box, and every text element (HTML or SVG) that is cut or leaves the block. */
function layoutOf(page) {
  return page.evaluate(() => globalThis.vxApp.list().map((b) => {
    const box = b.element.getBoundingClientRect();
    const out = [];
    const texts = [...b.element.querySelectorAll('h2, .binding, button, .radio, .pending-badge, svg text')].filter((t) => t.textContent.trim() && t.getClientRects().length);
    for (const t of texts) {
      const r = t.getBoundingClientRect();
      if (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5) out.push(`${t.textContent.trim()} leaves the block`);
      // Buttons and labels must show their whole text (an ellipsis on the binding note is allowed).
      if (!t.matches('.binding, svg text') && t.scrollWidth > t.clientWidth + 1) out.push(`${t.textContent.trim()} is cut`);
    }
    return { name: b.name, kind: b.kind, left: box.left, width: box.width, height: box.height, problems: out };
  }));
}

for (const theme of ['light', 'dark']) {
  test(`a phone (390 × 844, ${theme}): one column, every block ≥ 300 px wide, no text cut or outside its block`, async () => {
    const context = await launch({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 });
    contexts.push(context);
    const page = await openDashboard(context, { theme });
    await drawAll(page);
    const list = await layoutOf(page);
    assert.ok(list.length >= 10);
    assert.equal(new Set(list.map((b) => Math.round(b.left))).size, 1, 'one column');
    for (const b of list) {
      assert.ok(b.width >= 300, `${b.name} is ${b.width} px wide`);
      assert.deepEqual(b.problems, [], `${b.name} (${b.kind})`);
    }
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no sideways scrolling');
    await page.screenshot({ path: path.join(ensureShotsDir(), `dashboard-390x844-${theme}.png`) });
    await page.screenshot({ path: path.join(ensureShotsDir(), `dashboard-390x844-${theme}-full.png`), fullPage: true });
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test(`a wide screen (1280 × 800, ${theme}) uses its width`, async () => {
    const context = await launch({ viewport: { width: 1280, height: 800 } });
    contexts.push(context);
    const page = await openDashboard(context, { theme });
    await drawAll(page);
    const list = await layoutOf(page);
    const columns = new Set(list.map((b) => Math.round(b.left))).size;
    assert.ok(columns >= 4, `${columns} columns`);
    for (const b of list) assert.deepEqual(b.problems, [], `${b.name} (${b.kind})`);
    await page.screenshot({ path: path.join(ensureShotsDir(), `dashboard-1280x800-${theme}.png`) });
    await page.close();
  });
}

/** A touch swipe through the page's own touch pipeline (scrolling included). */
async function swipe(page, from, to, steps = 12) {
  const cdp = await page.context().newCDPSession(page);
  const pt = (p) => [{ x: p.x, y: p.y, id: 1 }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: pt(from) });
  for (let i = 1; i <= steps; i++) {
    const p = { x: from.x + (to.x - from.x) * i / steps, y: from.y + (to.y - from.y) * i / steps };
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: pt(p) });
    await page.waitForTimeout(16);
  }
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
}

test('touch on a phone: a vertical swipe over the slider or the knob scrolls and sets nothing; a swipe along the slider sets it', async () => {
  const context = await launch({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  contexts.push(context);
  // A host of its own: the model as shipped, whatever other tests changed.
  const host = await startHost();
  const page = await openDashboard(context, { url: `${host.url}/` });
  for (const kind of ['horizontalSlider', 'knob']) {
    const b = await findBlock(page, (x) => x.kind === kind, kind);
    await page.locator(surface(b.handle)).scrollIntoViewIfNeeded();
    await page.evaluate(() => window.scrollBy(0, -100));
    await page.waitForTimeout(200);
    const box = await page.locator(surface(b.handle)).boundingBox();
    const before = await sent(page, { type: 'tuning', handle: b.handle });
    const y0 = await page.evaluate(() => window.scrollY);
    // Starts on the thumb or knob and moves up the screen, as a scroll does.
    const start = kind === 'knob' ? { x: box.x + box.width / 2, y: box.y + box.height / 2 } : { x: box.x + 20, y: box.y + box.height * 0.45 };
    await swipe(page, start, { x: start.x + 6, y: start.y - 160 });
    await page.waitForTimeout(400);
    assert.ok((await page.evaluate(() => window.scrollY)) > y0 + 40, `${kind}: the page scrolled`);
    assert.equal((await sent(page, { type: 'tuning', handle: b.handle })).length, before.length, `${kind}: nothing was set`);
  }
  // Along the slider it operates the control.
  const s = await findBlock(page, (x) => x.kind === 'horizontalSlider', 'slider');
  await page.locator(surface(s.handle)).scrollIntoViewIfNeeded();
  const box = await page.locator(surface(s.handle)).boundingBox();
  const n = (await sent(page, { type: 'tuning', handle: s.handle, event: 'ValueChanged' })).length;
  await swipe(page, { x: box.x + box.width * 0.3, y: box.y + box.height * 0.45 }, { x: box.x + box.width * 0.7, y: box.y + box.height * 0.45 });
  await until(async () => (await sent(page, { type: 'tuning', handle: s.handle, event: 'ValueChanged' })).length === n + 1, 'a horizontal swipe sets the slider');
  const v = Number((await sent(page, { type: 'tuning', handle: s.handle, event: 'ValueChanged' })).at(-1).value);
  assert.ok(v > 0, `the slider moved by the swipe, not to 0 (${v})`);
  await page.close();
  await host.stop();
});
