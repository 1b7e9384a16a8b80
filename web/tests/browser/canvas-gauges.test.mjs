// Round gauges paint their needle and value bar on a canvas: the surface still
// says the value (role, aria-valuenow/-valuetext as the value text shows it),
// the canvas is sharp at the screen's pixel ratio, paints in the theme's
// colours and hides from assistive technology; axe finds nothing in either theme.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import { launch } from './browser.mjs';
import { openDashboard, until, hostUrl } from './harness.mjs';

const require = createRequire(import.meta.url);
const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

let context;
before(async () => { context = await launch({ deviceScaleFactor: 2 }); });
after(async () => { await context?.close(); });

/** Every drawn round gauge: its ARIA state, value text, and what its canvas holds. */
const gauges = (page) => page.evaluate(() => globalThis.vxApp.list().filter((b) => b.kind === 'circularGauge' && b.built && b.visible).map((b) => {
  const c = b.surface.querySelector('canvas.moving');
  const s = b.surface;
  const paintedOf = (k) => { let n = 0; const px = k.getContext('2d').getImageData(0, 0, k.width, k.height).data; for (let i = 3; i < px.length; i += 4) if (px[i]) n++; return n; };
  const painted = c ? paintedOf(c) : 0;
  // A drawn needle's gauge paints its value's plate on its moving layer; an image needle's keeps the SVG text.
  const vl = b.widget?.valueLabel;
  const label = vl?.canvas;
  return {
    name: b.name, role: s.getAttribute('role'), now: Number(s.getAttribute('aria-valuenow')), text: s.getAttribute('aria-valuetext'),
    min: Number(s.getAttribute('aria-valuemin')), max: Number(s.getAttribute('aria-valuemax')),
    shown: label ? label.dataset.text ?? null : s.querySelector('.value-text')?.textContent ?? null,
    label: label ? { inPage: label.isConnected, w: label.width, cssW: vl.box().w, painted: paintedOf(label) } : null, target: b.target, stale: b.stale,
    canvas: c ? { hidden: c.getAttribute('aria-hidden'), w: c.width, h: c.height, cssW: c.getBoundingClientRect().width, painted } : null,
    svgNeedle: !!s.querySelector('.needle'), imageNeedle: !!s.querySelector('.needle image'),
  };
}));

for (const theme of ['light', 'dark']) {
  test(`round gauges on a canvas keep their ARIA values and pass axe (${theme})`, async () => {
    // The in-page stand-in of the host has every kind, drawn needles among them.
    const page = await openDashboard(context, { theme, url: `${hostUrl()}/index.html?fake` });
    // Settled: the value text and the accessible value agree once the motion ends.
    const list = await until(async () => {
      const g = await gauges(page);
      return g.length && g.every((x) => x.stale || x.shown === x.text) && g;
    }, async () => `round gauges whose value text equals aria-valuetext (${JSON.stringify(await gauges(page))})`);
    assert.ok(list.some((g) => g.canvas), `a round gauge draws on a canvas (${list.map((g) => g.name)})`);
    for (const g of list) {
      // An image needle stays a node of the drawing.
      if (g.imageNeedle) { assert.equal(g.canvas, null, `${g.name}: image needle, no canvas`); continue; }
      assert.ok(g.canvas, `${g.name} draws on a canvas`);
      assert.equal(g.svgNeedle, false, `${g.name} has no SVG needle besides`);
      assert.equal(g.role, 'meter', g.name);
      assert.equal(g.canvas.hidden, 'true', `${g.name}: the canvas is hidden from assistive technology`);
      assert.ok(Math.abs(g.canvas.w - 2 * g.canvas.cssW) <= 1, `${g.name}: canvas ${g.canvas.w} px for ${g.canvas.cssW} CSS px at ratio 2`);
      assert.ok(g.canvas.painted > 0, `${g.name}: the canvas paints its needle`);
      assert.ok(g.label, `${g.name} paints its value on a canvas`);
      assert.equal(g.label.inPage, false, `${g.name}: the value's plate is a picture on the moving layer, no node of its own (aria-valuetext speaks)`);
      assert.ok(Math.abs(g.label.w - 2 * g.label.cssW) <= 1, `${g.name}: value canvas ${g.label.w} px for ${g.label.cssW} CSS px at ratio 2`);
      assert.ok(g.label.painted > 0, `${g.name}: the value's canvas paints its plate and text`);
      if (g.stale) continue;
      assert.ok(g.now >= g.min && g.now <= g.max, `${g.name}: aria-valuenow ${g.now} within [${g.min}, ${g.max}]`);
      // The spoken text is the number aria-valuenow holds, to the digits shown.
      const m = /-?\d+(\.(\d+))?/.exec(g.text);
      assert.ok(m, `${g.name}: aria-valuetext ${g.text} holds the value`);
      assert.ok(Math.abs(Number(m[0]) - g.now) <= 0.5 * 10 ** -(m[2]?.length || 0) + 1e-9, `${g.name}: aria-valuetext ${g.text} reads aria-valuenow ${g.now}`);
    }
    // The needle is painted in the theme's needle colour.
    const needle = await page.evaluate(() => {
      const b = globalThis.vxApp.list().find((x) => x.kind === 'circularGauge' && x.built && x.visible && !x.stale);
      if (!b) return null;
      const c = b.surface.querySelector('canvas.moving');
      const p = b.widget.moving.parts;
      const d = Math.round(2 * p.cx); const e = Math.round(2 * p.cy);
      const px = c.getContext('2d').getImageData(d, e, 1, 1).data;
      const probe = document.createElement('canvas').getContext('2d');
      probe.fillStyle = getComputedStyle(b.surface).getPropertyValue('--hub').trim();
      probe.fillRect(0, 0, 1, 1);
      return { at: [...px.slice(0, 3)], hub: [...probe.getImageData(0, 0, 1, 1).data.slice(0, 3)] };
    });
    if (needle) assert.deepEqual(needle.at, needle.hub, 'the hub is painted in the theme\'s --hub colour');
    // The value: its ink on the theme's plate, the colours the SVG text and plate had.
    const value = await page.evaluate(() => {
      const b = globalThis.vxApp.list().find((x) => x.kind === 'circularGauge' && x.built && x.visible && !x.stale && x.widget?.valueLabel);
      if (!b) return null;
      const l = b.widget.valueLabel;
      const c = l.canvas;
      const rgb = (css) => { const k = document.createElement('canvas').getContext('2d'); k.fillStyle = css; k.fillRect(0, 0, 1, 1); return [...k.getImageData(0, 0, 1, 1).data.slice(0, 3)]; };
      const ink = rgb(c.dataset.color);
      // What the moving layer shows where the plate is.
      const box = l.box();
      const px = b.surface.querySelector('canvas.moving').getContext('2d').getImageData(Math.round(2 * box.x), Math.round(2 * box.y), c.width, c.height).data;
      let inked = 0;
      for (let i = 0; i < px.length; i += 4) if (px[i + 3] === 255 && px[i] === ink[0] && px[i + 1] === ink[1] && px[i + 2] === ink[2]) inked++;
      const y = Math.round(c.height / 2); const at = (y * c.width + 6) * 4;
      return { text: c.dataset.text, inked, plate: [...px.slice(at, at + 3)], bg: rgb(getComputedStyle(b.surface).getPropertyValue('--bg').trim()), ink };
    });
    assert.ok(value, 'a drawn gauge shows its value');
    assert.ok(value.inked > 20, `the value ${value.text} is painted in its ink ${value.ink} (${value.inked} px)`);
    assert.deepEqual(value.plate, value.bg, 'the plate is the theme\'s --bg');
    await page.evaluate(AXE);
    const v = await page.evaluate(async () => (await globalThis.axe.run(document, { resultTypes: ['violations'] })).violations.map((x) => `${x.id}: ${x.help}`));
    assert.deepEqual(v, []);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}
