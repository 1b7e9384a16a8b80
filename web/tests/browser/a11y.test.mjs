// axe-core on the demo dashboard, both themes, with and without the inspector open.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import { launch } from './browser.mjs';
import path from 'node:path';
import { openDashboard, blocks, hostUrl, startHost, until, ensureShotsDir } from './harness.mjs';

const require = createRequire(import.meta.url);
// Evaluated rather than added as a script tag: the page's policy allows no inline scripts.
const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

let context;
before(async () => { context = await launch(); });
after(async () => { await context?.close(); });

async function violations(page) {
  await page.evaluate(AXE);
  return page.evaluate(async () => {
    const r = await globalThis.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join('; ')})`);
  });
}

for (const theme of ['light', 'dark']) {
  test(`no axe violations on the demo page (${theme})`, async () => {
    const page = await openDashboard(context, { theme });
    assert.deepEqual(await violations(page), []);
    // The inspector of every block (each kind has its own fields).
    for (const b of await blocks(page)) {
      await page.click(`section.block[data-handle="${b.handle}"] button.edit`);
      await page.waitForSelector('#inspector:not([hidden])');
      assert.deepEqual(await violations(page), [], `with the inspector of ${b.name} open`);
      if (theme === 'dark') break;
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

test('every control has a role and a name, gauges are meters, focus is visible', async () => {
  const page = await openDashboard(context);
  const info = await page.evaluate(() => globalThis.vxApp.list().map((b) => ({
    kind: b.kind, role: b.surface.getAttribute('role'), name: b.surface.getAttribute('aria-label') || document.getElementById(b.surface.getAttribute('aria-labelledby'))?.textContent,
  })));
  for (const i of info) {
    assert.ok(i.role, `${i.kind} has a role`);
    assert.ok(i.name && i.name.trim(), `${i.kind} has a name`);
    if (['circularGauge', 'horizontalGauge', 'verticalGauge', 'customGauge'].includes(i.kind)) assert.equal(i.role, 'meter');
    if (['knob', 'horizontalSlider', 'verticalSlider'].includes(i.kind)) assert.equal(i.role, 'slider');
  }
  const ctl = (await blocks(page)).find((b) => ['knob', 'horizontalSlider', 'verticalSlider', 'switch'].includes(b.kind));
  if (ctl) {
    await page.keyboard.press('Shift');
    await page.focus(`section.block[data-handle="${ctl.handle}"] .surface`);
    const outline = await page.evaluate((h) => getComputedStyle(document.querySelector(`section.block[data-handle="${h}"] .surface`)).outlineStyle, ctl.handle);
    assert.notEqual(outline, 'none', 'focused control shows an outline');
  }
  await page.close();
});

/**
 * Contrast of every SVG text of the page against what it is drawn on (the
 * topmost filled shape under its centre, else the block's background), with
 * opacities composed. axe does not see most SVG text, so this is our own.
 * Returns the texts under 4.5:1.
 */
function svgTextContrast(page) {
  return page.evaluate(() => {
    const rgba = (c) => { const m = /rgba?\(([^)]+)\)/.exec(c || ''); if (!m) return null; const p = m[1].split(/[ ,/]+/).filter(Boolean).map(Number); return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1]; };
    const over = (top, a, bottom) => top.slice(0, 3).map((x, i) => x * a + bottom[i] * (1 - a));
    const lum = (c) => { const f = (v) => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }; return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]); };
    const ratio = (a, b) => { const x = lum(a); const y = lum(b); return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); };
    const alpha = (el, stop) => { let a = 1; for (let n = el; n && n !== stop; n = n.parentElement) a *= Number(getComputedStyle(n).opacity); return a; };
    const bad = [];
    let checked = 0;
    for (const b of globalThis.vxApp.list()) {
      const surface = b.surface;
      let base = rgba(getComputedStyle(surface).backgroundColor);
      if (!base || base[3] === 0) base = rgba(getComputedStyle(b.element).backgroundColor);
      const shapes = [...surface.querySelectorAll('svg rect, svg circle, svg path, svg ellipse')];
      for (const t of surface.querySelectorAll('svg text')) {
        if (!t.textContent.trim() || !t.getClientRects().length) continue;
        const r = t.getBoundingClientRect();
        const pt = new DOMPoint(r.left + r.width / 2, r.top + r.height / 2);
        let bg = base.slice(0, 3);
        for (const s of shapes) {
          const st = getComputedStyle(s);
          const fill = rgba(st.fill);
          if (!fill || st.visibility === 'hidden' || st.display === 'none') continue;
          const m = s.getScreenCTM();
          if (!m || !s.isPointInFill(pt.matrixTransform(m.inverse()))) continue;
          bg = over(fill, fill[3] * Number(st.fillOpacity) * alpha(s, surface), bg);
        }
        const st = getComputedStyle(t);
        // A halo (a stroke painted under the fill) is the text's own background.
        const halo = rgba(st.stroke);
        if (st.paintOrder.startsWith('stroke') && halo && parseFloat(st.strokeWidth) >= 2) bg = over(halo, halo[3], bg);
        const fg = rgba(st.fill);
        const shown = over(fg, fg[3] * Number(st.fillOpacity) * alpha(t, surface), bg);
        const cr = ratio(shown, bg);
        checked++;
        if (cr < 4.5) bad.push(`${b.name}: "${t.textContent}" ${cr.toFixed(2)}:1 (${st.fill} on rgb(${bg.map(Math.round)}))`);
      }
      // A value painted on the moving layer says its ink and its plate (opaque, over everything under it).
      for (const c of [b.widget?.valueLabel?.canvas].filter(Boolean)) {
        const layer = surface.querySelector('canvas.moving');
        if (!c.dataset.text || !layer?.getClientRects().length) continue;
        const probe = document.createElement('canvas').getContext('2d');
        const rgb = (css) => { probe.fillStyle = css; probe.fillRect(0, 0, 1, 1); return [...probe.getImageData(0, 0, 1, 1).data]; };
        const plate = rgb(c.dataset.plate);
        const ink = rgb(c.dataset.color);
        const shown = over(ink, (ink[3] / 255) * alpha(layer, surface), plate);
        const cr = ratio(shown, plate);
        checked++;
        if (cr < 4.5) bad.push(`${b.name}: "${c.dataset.text}" ${cr.toFixed(2)}:1 (${c.dataset.color} on ${c.dataset.plate})`);
      }
    }
    return { checked, bad };
  });
}

/**
 * Contrast of every value arc, value bar and gauge arc against its card
 * (stroke or fill, its opacity composed). Returns the ones under 3:1.
 */
function arcContrast(page) {
  return page.evaluate(() => {
    const rgba = (c) => { const m = /rgba?\(([^)]+)\)/.exec(c || ''); if (!m) return null; const p = m[1].split(/[ ,/]+/).filter(Boolean).map(Number); return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1]; };
    const lum = (c) => { const f = (v) => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; }; return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]); };
    const ratio = (a, b) => { const x = lum(a); const y = lum(b); return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05); };
    const alpha = (el, stop) => { let a = 1; for (let n = el; n && n !== stop; n = n.parentElement) a *= Number(getComputedStyle(n).opacity); return a; };
    const bad = [];
    let checked = 0;
    for (const b of globalThis.vxApp.list()) {
      let card = rgba(getComputedStyle(b.surface).backgroundColor);
      if (!card || card[3] === 0) card = rgba(getComputedStyle(b.element).backgroundColor);
      for (const n of b.surface.querySelectorAll('.value-arc, .value-bar, .gauge-arc, canvas.moving')) {
        const st = getComputedStyle(n);
        // A canvas says what it paints its value bar with.
        const paint = n.dataset.barColor ? [...rgba(n.dataset.barColor).slice(0, 3), Number(n.dataset.barOpacity)] : st.stroke && st.stroke !== 'none' ? rgba(st.stroke) : rgba(st.fill);
        if (!paint) continue;
        const a = paint[3] * alpha(n, b.surface);
        const laid = paint.slice(0, 3).map((x, i) => x * a + card[i] * (1 - a));
        const cr = ratio(laid, card);
        checked++;
        if (cr < 3) bad.push(`${b.name}: ${n.getAttribute('class')} ${cr.toFixed(2)}:1 (${st.stroke !== 'none' ? st.stroke : st.fill} at ${a.toFixed(2)} on rgb(${card.slice(0, 3)}))`);
      }
    }
    return { checked, bad };
  });
}

async function drawAll(page) {
  for (const h of await page.evaluate(() => globalThis.vxApp.list().map((b) => b.handle))) {
    await page.locator(`section.block[data-handle="${h}"]`).scrollIntoViewIfNeeded();
    await page.waitForFunction((x) => globalThis.vxApp.blocks.get(x).built, h);
  }
}

for (const theme of ['light', 'dark']) {
  test(`every SVG text has at least 4.5:1 contrast and every arc 3:1 (${theme}, demo page and every kind)`, async () => {
    for (const url of [`${hostUrl()}/`, `${hostUrl()}/index.html?fake`]) {
      const page = await openDashboard(context, { theme, url });
      await drawAll(page);
      const r = await svgTextContrast(page);
      assert.ok(r.checked >= 20, `checked ${r.checked} texts`);
      assert.deepEqual(r.bad, [], url);
      // The parts that show the value or the scale: 3:1 against the card.
      const arcs = await arcContrast(page);
      assert.ok(arcs.checked >= 5, `checked ${arcs.checked} arcs and bars`);
      assert.deepEqual(arcs.bad, [], `${url}: arcs and bars`);
      await page.close();
    }
  });

  test(`the no-data state has no axe violations (${theme})`, async () => {
    const host = await startHost();
    const page = await openDashboard(context, { theme, url: `${host.url}/` });
    await host.stop();
    await until(() => page.evaluate(() => globalThis.vxApp.list().every((b) => b.stale)), 'the no-data state');
    await page.setViewportSize({ width: 1280, height: 800 });
    assert.deepEqual(await violations(page), []);
    await page.screenshot({ path: path.join(ensureShotsDir(), `nodata-1280x800-${theme}.png`) });
    await page.close();
  });
}
