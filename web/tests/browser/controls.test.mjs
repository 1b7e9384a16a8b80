// Keyboard operation of the slider; clicking the switch and the rotary
// switch; pressing the push button. Each reaches the model through the host.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './browser.mjs';
import { openDashboard, findBlock, model, until, sent, surface } from './harness.mjs';

let context;
before(async () => { context = await launch(); });
after(async () => { await context?.close(); });

const bound = (b) => b.bindingKind === 'parameter' || b.bindingKind === 'variable';
const modelValue = async (b) => { const m = await model(); return Number((b.bindingKind === 'variable' ? m.variables : m.parameters)?.[b.bindingTarget]); };
const lastChanged = async (page, h) => { const l = await sent(page, { type: 'tuning', handle: h, event: 'ValueChanged' }); return l.length ? Number(l[l.length - 1].value) : NaN; };

test('the slider follows the WAI-ARIA slider keys, Shift for fine steps', async () => {
  const page = await openDashboard(context);
  const s = await findBlock(page, (b) => (b.kind === 'horizontalSlider' || b.kind === 'verticalSlider') && bound(b), 'slider bound to a parameter or variable');
  const sel = surface(s.handle);
  const range = await page.evaluate((h) => globalThis.vxApp.blocks.get(h).scaleRange(), s.handle);
  const lo = Math.min(range.min, range.max); const hi = Math.max(range.min, range.max);
  await page.focus(sel);
  const steps = await page.evaluate(async (h) => {
    const { keySteps } = await import('./src/blocks/scale.js');
    const r = globalThis.vxApp.blocks.get(h).scaleRange();
    return keySteps(Math.min(r.min, r.max), Math.max(r.min, r.max), globalThis.vxApp.blocks.get(h).widget.ticks);
  }, s.handle);
  assert.equal(steps.page, (hi - lo) / 10, 'Page Up/Down step a tenth of the range');
  const cases = [
    ['Home', () => lo], ['ArrowRight', (v) => v + steps.small], ['ArrowUp', (v) => v + steps.small], ['Shift+ArrowRight', (v) => v + steps.fine],
    ['PageUp', (v) => v + steps.page], ['ArrowLeft', (v) => v - steps.small], ['PageDown', (v) => Math.max(lo, v - steps.page)], ['End', () => hi],
  ];
  let v = NaN;
  for (const [key, next] of cases) {
    const n = (await sent(page, { type: 'tuning', handle: s.handle, event: 'ValueChanged' })).length;
    await page.keyboard.press(key);
    await until(async () => (await sent(page, { type: 'tuning', handle: s.handle, event: 'ValueChanged' })).length === n + 1, `${key} sends ValueChanged`);
    const expected = Math.min(hi, Math.max(lo, next(v)));
    v = await lastChanged(page, s.handle);
    assert.ok(Math.abs(v - expected) < 1e-9, `${key}: ${v} (expected ${expected})`);
    await until(async () => Number(await page.getAttribute(sel, 'aria-valuenow')) === v, `${key}: aria-valuenow ${v}`);
  }
  await until(async () => Math.abs((await modelValue(s)) - v) < 1e-9, `${s.bindingTarget} = ${v} in the model`);
  await page.close();
});

test('clicking the switch toggles it and the model', async () => {
  const page = await openDashboard(context);
  const s = await findBlock(page, (b) => b.kind === 'switch' && bound(b), 'switch bound to a parameter or variable');
  const sel = surface(s.handle);
  const before = await page.getAttribute(sel, 'aria-checked');
  await page.click(sel);
  const v1 = await until(async () => { const v = await lastChanged(page, s.handle); return Number.isFinite(v) ? { v } : null; }, 'ValueChanged from the switch');
  await until(async () => (await page.getAttribute(sel, 'aria-checked')) === String(before !== 'true'), 'aria-checked flips');
  await until(async () => (await modelValue(s)) === v1.v, `${s.bindingTarget} = ${v1.v}`);
  await page.keyboard.press('Space');
  await until(async () => (await page.getAttribute(sel, 'aria-checked')) === String(before === 'true'), 'Space flips it back');
  const v2 = await lastChanged(page, s.handle);
  assert.notEqual(v2, v1.v);
  await until(async () => (await modelValue(s)) === v2, `${s.bindingTarget} = ${v2}`);
  await page.close();
});

test('the rotary switch is a radio group: clicks and arrow keys select states', async () => {
  const page = await openDashboard(context);
  const s = await findBlock(page, (b) => b.kind === 'rotarySwitch' && bound(b), 'rotary switch bound to a parameter or variable');
  const sel = surface(s.handle);
  assert.equal(await page.getAttribute(sel, 'role'), 'radiogroup');
  const radios = page.locator(`${sel} [role="radio"]`);
  const n = await radios.count();
  assert.ok(n >= 2, 'at least two states');
  const states = await page.evaluate((h) => globalThis.vxApp.blocks.get(h).widget.states.map((st) => st.value), s.handle);
  const pick = (await page.evaluate((h) => globalThis.vxApp.blocks.get(h).widget.selected, s.handle)) === n - 1 ? 0 : n - 1;
  await radios.nth(pick).click();
  await until(async () => (await radios.nth(pick).getAttribute('aria-checked')) === 'true', 'the clicked state is checked');
  assert.equal(await lastChanged(page, s.handle), states[pick]);
  const idx = await sent(page, { type: 'param', handle: s.handle, name: 'SelectedStateIndex' });
  assert.equal(idx[idx.length - 1].value, String(pick));
  await until(async () => (await modelValue(s)) === states[pick], `${s.bindingTarget} = ${states[pick]}`);
  await page.keyboard.press(pick === 0 ? 'ArrowRight' : 'ArrowLeft');
  const next = pick === 0 ? 1 : n - 2;
  await until(async () => (await radios.nth(next).getAttribute('aria-checked')) === 'true', 'the arrow key moves the selection');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('role')), 'radio', 'focus follows the selection');
  await until(async () => (await modelValue(s)) === states[next], `${s.bindingTarget} = ${states[next]}`);
  await page.close();
});

test('pressing the push button sends its on value, releasing its off value', async () => {
  const page = await openDashboard(context);
  const s = await findBlock(page, (b) => b.kind === 'pushButton' && bound(b), 'push button bound to a parameter or variable');
  const sel = surface(s.handle);
  const cfg = await page.evaluate(async (h) => { const { buttonOf } = await import('./src/blocks/model.js'); return buttonOf(globalThis.vxApp.blocks.get(h).doc); }, s.handle);
  const box = await page.locator(sel).boundingBox();
  const before = await lastChanged(page, s.handle);
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  if (cfg.type === 'momentary') {
    await until(async () => (await lastChanged(page, s.handle)) === cfg.onValue, 'on value while pressed');
    await until(async () => (await modelValue(s)) === cfg.onValue, `${s.bindingTarget} = ${cfg.onValue} while pressed`);
  }
  await page.mouse.up();
  const off = cfg.type === 'momentary' || before === cfg.onValue ? cfg.offValue : cfg.onValue;
  await until(async () => (await lastChanged(page, s.handle)) === off, `${off} after release`);
  await until(async () => (await modelValue(s)) === off, `${s.bindingTarget} = ${off} after release`);
  assert.equal(await page.getAttribute(sel, 'role'), 'button');
  await page.close();
});
