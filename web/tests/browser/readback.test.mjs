// The block's parameters read back, through the host, what the page draws:
// the cached values the page reports after drawing each configuration.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './browser.mjs';
import { openDashboard, blocks, getParam, until } from './harness.mjs';

let context;
before(async () => { context = await launch(); });
after(async () => { await context?.close(); });

const shown = (page, h) => page.evaluate(async (x) => {
  const m = await import('./src/blocks/model.js');
  const b = globalThis.vxApp.blocks.get(x);
  return { scale: m.scaleOf(b.doc), states: m.statesOf(b.doc), lamp: m.lampColor(b.doc, NaN).color, button: m.buttonOf(b.doc) };
}, h);

test('scale, bands, states, colours and button texts read back as drawn', async () => {
  const page = await openDashboard(context);
  const list = (await blocks(page)).filter((b) => b.hostKind !== 'CustomGaugeWebBlock');
  let checked = 0;
  for (const b of list) {
    const s = await shown(page, b.handle);
    if (s.scale) {
      await until(async () => (await getParam(b.handle, 'ScaleMax')) === String(s.scale.max), `${b.name} ScaleMax`);
      assert.equal(await getParam(b.handle, 'ScaleMin'), String(s.scale.min), `${b.name} ScaleMin`);
      const limits = await getParam(b.handle, 'Limits');
      assert.deepEqual([limits[0], limits[2]], [s.scale.min, s.scale.max], `${b.name} Limits`);
      if (b.bindingKind === 'signal') {
        assert.equal(await getParam(b.handle, 'GaugeMax'), String(s.scale.max), `${b.name} GaugeMax`);
        const bands = await getParam(b.handle, 'ScaleColors');
        const got = (Array.isArray(bands) ? bands : [bands]).filter(Boolean);
        assert.equal(got.length, s.scale.bands.length, `${b.name} band count`);
      }
      checked++;
    }
    if (b.kind === 'lamp') {
      await until(async () => Array.isArray(await getParam(b.handle, 'DefaultColor')), `${b.name} DefaultColor`);
      assert.deepEqual(await getParam(b.handle, 'DefaultColor'), s.lamp, `${b.name} DefaultColor`);
      const [values, colours] = await getParam(b.handle, 'States');
      assert.deepEqual(values, s.states.map((x) => x.value), `${b.name} state values`);
      assert.deepEqual(colours, s.states.map((x) => x.color), `${b.name} state colours`);
      checked++;
    }
    if (b.kind === 'rotarySwitch') {
      const text = await until(async () => getParam(b.handle, 'States'), `${b.name} States`);
      assert.deepEqual(JSON.parse(text).map((x) => x.label), s.states.map((x) => x.label));
      checked++;
    }
    if (b.kind === 'pushButton' || b.kind === 'callbackButton') {
      assert.equal(await until(async () => getParam(b.handle, 'ButtonText'), `${b.name} ButtonText`), s.button.text);
      assert.equal(await getParam(b.handle, 'OnValue'), String(s.button.onValue));
      checked++;
    }
    assert.ok(['on', 'off'].includes(await getParam(b.handle, 'fixedAspectRatio')), `${b.name} fixedAspectRatio`);
  }
  assert.ok(checked >= 4, `checked ${checked} blocks`);
  await page.close();
});
