// The host decides what is written: a value beyond a block's bounds, sent
// through the page's own socket, is refused by the host; its reason is said
// at the block, the control goes back to the host's value and nothing
// changes; the next write that is in bounds clears it.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { launch } from './browser.mjs';
import { openDashboard, findBlock, model, until, ensureShotsDir } from './harness.mjs';

let context;
before(async () => { context = await launch(); });
after(async () => { await context?.close(); });

const refusalAt = (page, h) => page.locator(`section.block[data-handle="${h}"] .refusal`);
const shownBy = (page, h) => page.evaluate((x) => globalThis.vxApp.blocks.get(x).target, h);
/** Sends a tuning event the way the control does, through the page's socket. */
const tune = (page, h, event, value) => page.evaluate(([x, e, v]) => globalThis.vxApp.blocks.get(x).sendTuning(e, v), [h, event, value]);

test('an out-of-bounds value is refused at the block, the control snaps back and the model keeps its value', async () => {
  const page = await openDashboard(context);
  const knob = await findBlock(page, (b) => b.kind === 'knob' && b.bindingTarget === 'throttle', 'knob on throttle');
  const gear = await findBlock(page, (b) => b.kind === 'rotarySwitch' && b.bindingTarget === 'gear', 'rotary switch on gear');
  const start = await model();
  const throttle = start.parameters.throttle;
  const gearValue = start.variables.gear;
  assert.equal(await refusalAt(page, knob.handle).isHidden(), true, 'no refusal before any write');

  await tune(page, knob.handle, 'ValueChanged', 1e12);
  await until(async () => (await refusalAt(page, knob.handle).textContent()) === 'throttle: 1e12 is above the scale\'s maximum 100',
    async () => `the host's refusal at the knob (shows "${await refusalAt(page, knob.handle).textContent()}")`);
  assert.equal(await refusalAt(page, knob.handle).isVisible(), true);
  assert.equal((await model()).parameters.throttle, throttle, 'the model kept its value');
  assert.equal(await shownBy(page, knob.handle), throttle, 'the knob shows the host\'s value again');
  assert.equal(await page.locator(`section.block[data-handle="${knob.handle}"] .pending-badge`).textContent(), 'not confirmed');
  await page.screenshot({ path: path.join(ensureShotsDir(), 'refused-at-block.png') });

  // A drag whose value goes out of bounds ends there, on the host's value.
  await page.evaluate((h) => { const b = globalThis.vxApp.blocks.get(h); b.tuning.begin(b.tuning.shown(), performance.now()); }, knob.handle);
  await tune(page, knob.handle, 'ValueChanging', -5e9);
  await until(async () => (await refusalAt(page, knob.handle).textContent()) === 'throttle: -5e9 is below the scale\'s minimum 0', 'the drag\'s refusal at the knob');
  assert.equal(await page.evaluate((h) => globalThis.vxApp.blocks.get(h).tuning.dragging, knob.handle), false, 'the drag ended');
  assert.equal((await model()).parameters.throttle, throttle);

  // Other blocks say their own bound; the knob's refusal stays with the knob.
  await tune(page, gear.handle, 'ValueChanged', 99);
  await until(async () => (await refusalAt(page, gear.handle).textContent()) === 'gear: 99 is not one of the switch\'s 4 states (0..3)', 'the refusal at the rotary switch');
  assert.equal((await model()).variables.gear, gearValue);
  assert.equal(await shownBy(page, gear.handle), gearValue);

  // A write in bounds is taken and clears the knob's refusal.
  const next = throttle === 42 ? 43 : 42;
  await tune(page, knob.handle, 'ValueChanged', next);
  await until(async () => (await model()).parameters.throttle === next, 'the write in bounds to be taken');
  assert.equal(await refusalAt(page, knob.handle).isHidden(), true, 'the refusal went with the next write');
  assert.deepEqual(page.errors, []);
  await page.close();
});
