// Blocks that read right: a lamp's caption says its state, a knob looks
// operable and unlike a gauge, a dial's value stands apart from its scale.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './browser.mjs';
import { openDashboard, findBlock, startHost, until, hostUrl } from './harness.mjs';

let context, host;
before(async () => { context = await launch({ viewport: { width: 1280, height: 900 } }); host = await startHost(); });
after(async () => { await context?.close(); await host?.stop(); });

const caption = (page, h) => page.evaluate((x) => globalThis.vxApp.blocks.get(x).widget.text?.textContent ?? null, h);

test("the lamp's caption follows its state", async () => {
  const page = await openDashboard(context, { url: `${host.url}/` });
  const lamp = await findBlock(page, (b) => b.kind === 'lamp', 'lamp');
  const knob = await findBlock(page, (b) => b.kind === 'knob', 'knob');
  const turn = (v) => page.evaluate(([h, val]) => globalThis.vxApp.send({ type: 'tuning', handle: h, event: 'ValueChanged', value: String(val) }), [knob.handle, v]);
  await turn(0);
  await until(async () => (await caption(page, lamp.handle)) === 'Overspeed: off', async () => `the caption off (now "${await caption(page, lamp.handle)}")`, 15000);
  // Full throttle: the speed passes the overspeed threshold and the lamp turns on.
  await turn(100);
  await until(async () => (await caption(page, lamp.handle)) === 'Overspeed: on', async () => `the caption on (now "${await caption(page, lamp.handle)}")`, 15000);
  // What is read out says the same.
  assert.match(await page.getAttribute(`section.block[data-handle="${lamp.handle}"] .surface`, 'aria-label'), /: on$/);
  await turn(0);
  await until(async () => (await caption(page, lamp.handle)) === 'Overspeed: off', 'the caption off again', 15000);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a lamp whose states are labelled shows the label of the state it is in', async () => {
  const page = await openDashboard(context, { url: `${host.url}/` });
  const lamp = await findBlock(page, (b) => b.kind === 'lamp', 'lamp');
  const knob = await findBlock(page, (b) => b.kind === 'knob', 'knob');
  // The engineer's change, as the inspector sends it: the two states get labels.
  await page.evaluate((h) => {
    const b = globalThis.vxApp.blocks.get(h);
    const doc = structuredClone(b.doc);
    const lc = doc.components.find((c) => c.name === 'LampComponent');
    lc.settings.states = lc.settings.states.map((st) => ({ ...st, label: st.value === 0 ? 'Normal' : 'Too fast' }));
    globalThis.vxApp.actions.setConfiguration(h, JSON.stringify(doc));
  }, lamp.handle);
  const turn = (v) => page.evaluate(([h, val]) => globalThis.vxApp.send({ type: 'tuning', handle: h, event: 'ValueChanged', value: String(val) }), [knob.handle, v]);
  await turn(0);
  await until(async () => (await caption(page, lamp.handle)) === 'Normal', async () => `"Normal" (now "${await caption(page, lamp.handle)}")`, 15000);
  await turn(100);
  await until(async () => (await caption(page, lamp.handle)) === 'Too fast', async () => `"Too fast" (now "${await caption(page, lamp.handle)}")`, 15000);
  await turn(0);
  assert.deepEqual(page.errors, []);
  await page.close();
});

/** Every round dial: its value's box, its labels' boxes and font sizes, and what its moving part is. */
function dials(page) {
  return page.evaluate(() => globalThis.vxApp.list().filter((b) => ['circularGauge', 'knob', 'customGauge'].includes(b.kind) && !b.widget?.g?.linear).map((b) => {
    const box = (n) => { const r = n.getBoundingClientRect(); return { l: r.left, t: r.top, r: r.right, b: r.bottom }; };
    // A gauge paints its value's plate on its moving layer: the plate's box there and its type size.
    const vl = b.widget?.valueLabel;
    const plateBox = (l) => { const m = b.surface.querySelector('canvas.moving').getBoundingClientRect(); const p = l.box(); return { l: m.left + p.x, t: m.top + p.y, r: m.left + p.x + p.w, b: m.top + p.y + p.h }; };
    const value = vl ? null : b.surface.querySelector('.value-text');
    const labels = [...b.surface.querySelectorAll('.labels text')];
    return {
      name: b.name, kind: b.kind,
      value: vl ? plateBox(vl) : value ? box(value) : null, valueFont: vl ? parseFloat(vl.canvas.dataset.fontSize) : value ? parseFloat(getComputedStyle(value).fontSize) : 0,
      labels: labels.map(box), labelFont: Math.max(0, ...labels.map((t) => parseFloat(getComputedStyle(t).fontSize))),
      handle: !!b.surface.querySelector('.thumb'), cap: !!b.surface.querySelector('.knob-cap'),
      // A gauge's drawn needle is painted on its moving layer.
      needle: !!b.surface.querySelector('.needle path[style*="--needle"], canvas.moving'),
    };
  }));
}

for (const where of ['demo', 'gallery']) {
  test(`a dial's value stands apart from its tick labels, in larger type (${where})`, async () => {
    const page = await openDashboard(context, { url: where === 'demo' ? `${host.url}/` : `${hostUrl()}/index.html?fake` });
    const list = await dials(page);
    assert.ok(list.length >= 2, `dials: ${list.map((d) => d.name)}`);
    for (const d of list) {
      assert.ok(d.value, `${d.name} shows its value`);
      for (const l of d.labels) {
        const overlap = d.value.l < l.r - 1 && l.l < d.value.r - 1 && d.value.t < l.b - 1 && l.t < d.value.b - 1;
        assert.ok(!overlap, `${d.name}: the value ${JSON.stringify(d.value)} overlaps a label ${JSON.stringify(l)}`);
      }
      assert.ok(d.valueFont >= d.labelFont * 1.2, `${d.name}: value ${d.valueFont}px, labels ${d.labelFont}px`);
    }
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

test('a knob has a track, a handle and a cap; a gauge has a needle and neither of them', async () => {
  const page = await openDashboard(context, { url: `${host.url}/` });
  const list = await dials(page);
  const knob = list.find((d) => d.kind === 'knob');
  const gauge = list.find((d) => d.kind === 'circularGauge');
  assert.ok(knob && gauge, 'the demo has a knob and a circular gauge');
  assert.deepEqual({ handle: knob.handle, cap: knob.cap, needle: knob.needle }, { handle: true, cap: true, needle: false }, 'knob');
  assert.deepEqual({ handle: gauge.handle, cap: gauge.cap, needle: gauge.needle }, { handle: false, cap: false, needle: true }, 'gauge');
  // The handle sits where the value is: turning the knob moves it.
  const k = await findBlock(page, (b) => b.kind === 'knob', 'knob');
  const at = () => page.evaluate((h) => { const r = globalThis.vxApp.blocks.get(h).surface.querySelector('.thumb').getBoundingClientRect(); return [Math.round(r.x), Math.round(r.y)]; }, k.handle);
  const before = await at();
  await page.focus(`section.block[data-handle="${k.handle}"] .surface`);
  await page.keyboard.press('End');
  await page.waitForTimeout(300);
  assert.notDeepEqual(await at(), before, 'the handle moved with the value');
  await page.close();
});
