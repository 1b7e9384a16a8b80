// Dragging the knob: at most 30 "ValueChanging" a second, the final value as
// "ValueChanged", the model parameter follows and the dependent gauge moves.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './browser.mjs';
import { openDashboard, findBlock, blocks, model, until, sent, maxPerSecond, surface } from './harness.mjs';

let context;
before(async () => { context = await launch(); });
after(async () => { await context?.close(); });

/** Page coordinates of the point where the knob shows value v. */
async function knobPoint(page, handle, v) {
  return page.evaluate(([h, value]) => {
    const b = globalThis.vxApp.blocks.get(h);
    const w = b.widget;
    const r = b.svg.getBoundingClientRect();
    const a = w.angle(value) * Math.PI / 180;
    const rad = (w.innerR + w.outerR) / 2;
    return [r.left + w.cx + rad * Math.cos(a), r.top + w.cy + rad * Math.sin(a)];
  }, [handle, v]);
}

test('dragging the knob tunes the bound parameter at a bounded rate', async () => {
  const page = await openDashboard(context);
  const knob = await findBlock(page, (b) => b.kind === 'knob' && b.bindingKind === 'parameter', 'knob bound to a parameter');
  const range = await page.evaluate((h) => globalThis.vxApp.blocks.get(h).scaleRange(), knob.handle);
  const span = range.max - range.min;
  const startModel = await model();
  const dependents = (await blocks(page)).filter((b) => b.bindingKind === 'signal' && b.handle !== knob.handle);
  const before = Object.fromEntries(dependents.map((b) => [b.handle, b.value]));
  const initial = Number(startModel.parameters?.[knob.bindingTarget]);
  // Drag from one quarter to three quarters of the scale, or back, whichever moves further from where it is.
  const fromF = Number.isFinite(initial) && (initial - range.min) / span > 0.5 ? 0.8 : 0.2;
  const toF = 1 - fromF;
  await page.locator(surface(knob.handle)).scrollIntoViewIfNeeded();
  const steps = 120;
  let [x, y] = await knobPoint(page, knob.handle, range.min + fromF * span);
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= steps; i++) {
    [x, y] = await knobPoint(page, knob.handle, range.min + (fromF + (toF - fromF) * i / steps) * span);
    await page.mouse.move(x, y);
    await page.waitForTimeout(12);
    if (i === steps / 2) {
      // Mid-drag, an echo of an older value must not move the control.
      const shown = await page.evaluate((h) => globalThis.vxApp.blocks.get(h).target, knob.handle);
      await page.evaluate((h) => globalThis.vxApp.onMessage({ type: 'param', handle: h, name: 'Value', value: '-12345' }), knob.handle);
      assert.equal(await page.evaluate((h) => globalThis.vxApp.blocks.get(h).target, knob.handle), shown, 'echo ignored while dragging');
    }
  }
  await page.mouse.up();

  const changing = await sent(page, { type: 'tuning', handle: knob.handle, event: 'ValueChanging' });
  const changed = await sent(page, { type: 'tuning', handle: knob.handle, event: 'ValueChanged' });
  const times = changing.map((e) => e.t);
  const dragMs = times[times.length - 1] - times[0];
  assert.ok(changing.length >= 5, `sent ${changing.length} ValueChanging events during a ${Math.round(dragMs)} ms drag`);
  assert.ok(maxPerSecond(times) <= 30, `at most 30 ValueChanging a second, got ${maxPerSecond(times)}`);
  assert.equal(changed.length, 1, 'one ValueChanged on release');
  const final = Number(changed[0].value);
  assert.ok(Math.abs(final - (range.min + toF * span)) <= span * 0.02, `final value ${final} is where the drag ended`);
  assert.ok(changed[0].t >= times[times.length - 1], 'ValueChanged comes last');

  await until(async () => Math.abs(Number((await model()).parameters?.[knob.bindingTarget]) - final) < 1e-9, `parameter ${knob.bindingTarget} = ${final}`);
  await until(async () => !(await page.evaluate((h) => globalThis.vxApp.blocks.get(h).tuning.pending, knob.handle)), 'the pending state to end');
  assert.ok(Math.abs((await page.evaluate((h) => globalThis.vxApp.blocks.get(h).target, knob.handle)) - final) < 1e-9, 'the knob shows the confirmed value');

  // A gauge bound to a signal that depends on the parameter follows it.
  const moved = await until(async () => {
    const now = await blocks(page);
    return now.find((b) => b.handle in before && Number.isFinite(b.value) && Math.abs(b.value - before[b.handle]) > Math.abs(span) * 0.1);
  }, 'a gauge bound to a dependent signal to move', 10000);
  assert.ok(moved, `${moved.name} moved`);
  await page.close();
});

test('keyboard and wheel on the knob send one final value each', async () => {
  const page = await openDashboard(context);
  const knob = await findBlock(page, (b) => b.kind === 'knob' && b.bindingKind === 'parameter', 'knob bound to a parameter');
  await page.focus(surface(knob.handle));
  await page.keyboard.press('Home');
  await until(async () => (await sent(page, { type: 'tuning', handle: knob.handle, event: 'ValueChanged' })).length === 1, 'Home sends ValueChanged');
  const range = await page.evaluate((h) => globalThis.vxApp.blocks.get(h).scaleRange(), knob.handle);
  const first = await sent(page, { type: 'tuning', handle: knob.handle, event: 'ValueChanged' });
  assert.equal(Number(first[0].value), Math.min(range.min, range.max));
  await page.mouse.move(...(await page.evaluate((s) => { const r = document.querySelector(s).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; }, surface(knob.handle))));
  for (let i = 0; i < 3; i++) await page.mouse.wheel(0, -100);
  await until(async () => (await sent(page, { type: 'tuning', handle: knob.handle, event: 'ValueChanged' })).length === 2, 'the wheel gesture ends in one ValueChanged');
  const last = await sent(page, { type: 'tuning', handle: knob.handle, event: 'ValueChanged' });
  assert.ok(Number(last[1].value) > Number(first[0].value), 'the wheel turned the knob up');
  await page.close();
});
