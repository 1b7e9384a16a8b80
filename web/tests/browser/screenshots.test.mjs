// Screenshots of the dashboard in both themes and of every block kind; a
// block that draws nothing fails.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch } from './browser.mjs';
import { openDashboard, blocks, ensureShotsDir, hostUrl } from './harness.mjs';

let context;
before(async () => { context = await launch({ viewport: { width: 1280, height: 1000 } }); });
after(async () => { await context?.close(); });

/** Visible size of what a block's drawing covers (px²), from its elements' boxes. */
function drawnArea(page, handle) {
  return page.evaluate((h) => {
    let area = 0;
    for (const n of document.querySelectorAll(`section.block[data-handle="${h}"] svg :is(path,circle,rect,text,image)`)) {
      const r = n.getBoundingClientRect();
      area += r.width * r.height;
    }
    return area;
  }, handle);
}

async function shootBlocks(page, prefix) {
  const dir = ensureShotsDir();
  const shot = [];
  for (const b of await blocks(page)) {
    const sel = `section.block[data-handle="${b.handle}"]`;
    await page.locator(sel).scrollIntoViewIfNeeded();
    await page.waitForFunction((h) => globalThis.vxApp.blocks.get(h).built, b.handle);
    await page.waitForTimeout(50);
    const file = path.join(dir, `${prefix}-${b.kind}-${b.name}.png`.replace(/[^\w.-]+/g, '_'));
    await page.locator(sel).screenshot({ path: file });
    const now = (await blocks(page)).find((x) => x.handle === b.handle);
    assert.ok(now.drawn > 0, `${b.name} (${b.kind}) drew no element`);
    assert.ok(await drawnArea(page, b.handle) > 100, `${b.name} (${b.kind}) drew nothing visible`);
    shot.push(b.kind);
  }
  return shot;
}

test('the demo dashboard draws every block, in the light and the dark theme', async () => {
  const dir = ensureShotsDir();
  for (const theme of ['light', 'dark']) {
    const page = await openDashboard(context, { theme });
    await page.screenshot({ path: path.join(dir, `dashboard-${theme}.png`), fullPage: true });
    const kinds = await shootBlocks(page, `demo-${theme}`);
    // The inspector, open on the first block.
    const first = (await blocks(page))[0];
    await page.click(`section.block[data-handle="${first.handle}"] button.edit`);
    await page.waitForSelector('#inspector:not([hidden])');
    await page.screenshot({ path: path.join(dir, `inspector-${theme}.png`), fullPage: true });
    assert.ok(kinds.length > 0, 'the demo model has blocks');
    assert.deepEqual(page.errors, [], 'no page errors');
    await page.close();
  }
});

test('every block kind draws (the page\'s own gallery of kinds)', async () => {
  const page = await openDashboard(context, { url: `${hostUrl()}/index.html?fake` });
  await page.screenshot({ path: path.join(ensureShotsDir(), 'gallery.png'), fullPage: true });
  const kinds = new Set(await shootBlocks(page, 'kind'));
  for (const k of ['circularGauge', 'knob', 'horizontalGauge', 'verticalGauge', 'horizontalSlider', 'verticalSlider', 'switch',
    'rotarySwitch', 'pushButton', 'callbackButton', 'lamp', 'customGauge']) assert.ok(kinds.has(k), `gallery shows ${k}`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a block drawn very small keeps its text legible and its labels apart', async () => {
  const page = await openDashboard(context, { url: `${hostUrl()}/index.html?fake` });
  await page.addStyleTag({ content: '.grid { grid-template-columns: repeat(auto-fill, 120px) !important; grid-auto-rows: 130px !important; }' });
  await page.waitForTimeout(400);
  const check = await page.evaluate(() => {
    const out = [];
    for (const b of globalThis.vxApp.list()) {
      const texts = [...b.surface.querySelectorAll('.labels text, .value-text')];
      const boxes = texts.map((t) => t.getBoundingClientRect());
      // A value painted on the moving layer: its plate's box there, and its type size.
      const vl = b.widget?.valueLabel;
      if (vl) {
        const m = b.surface.querySelector('canvas.moving').getBoundingClientRect(); const p = vl.box();
        boxes.push({ left: m.left + p.x, top: m.top + p.y, right: m.left + p.x + p.w, bottom: m.top + p.y + p.h });
      }
      let overlaps = 0;
      for (let i = 0; i < boxes.length; i++) for (let j = i + 1; j < boxes.length; j++) {
        const a = boxes[i]; const c = boxes[j];
        if (a.left < c.right - 1 && c.left < a.right - 1 && a.top < c.bottom - 1 && c.top < a.bottom - 1) overlaps++;
      }
      const sizes = [...b.surface.querySelectorAll('svg text')].map((t) => parseFloat(getComputedStyle(t).fontSize))
        .concat(vl ? [parseFloat(vl.canvas.dataset.fontSize)] : []);
      out.push({ name: b.name, overlaps, minFont: Math.min(99, ...sizes) });
    }
    return out;
  });
  await page.screenshot({ path: path.join(ensureShotsDir(), 'gallery-small.png'), fullPage: true });
  for (const c of check) {
    assert.equal(c.overlaps, 0, `${c.name}: overlapping labels`);
    assert.ok(c.minFont >= 10, `${c.name}: font ${c.minFont}px`);
  }
  await page.close();
});
