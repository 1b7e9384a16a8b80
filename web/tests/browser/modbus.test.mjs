// A Modbus device in the page, against a host of its own running the Modbus
// example model on a real Modbus TCP server (Debian's python3-pymodbus, free
// loopback port): the level gauge follows an input register and the pump
// knob a holding register the test changes on the server; the operator's
// knob and slider write holding registers the test reads on the server; a
// write the device refuses shows the device's value and why; the server
// stopped, every bound block shows no data with the device's reason (in
// words and in its accessible text) and the header names the device.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from './browser.mjs';
import { openDashboard, until, startHost, surface, REPO_ROOT } from './harness.mjs';
import { startModbusDevice } from './modbus-device.mjs';

let context, work, device, host;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-modbus-page-'));
  device = await startModbusDevice();
  const model = JSON.parse(fs.readFileSync(path.join(REPO_ROOT, 'server', 'models', 'modbus-plant.json'), 'utf8'));
  model.devices[0].port = device.port;
  model.devices[0].pollMs = 100;
  fs.writeFileSync(path.join(work, 'model.json'), JSON.stringify(model, null, 2));
  host = await startHost({ dir: work });
  context = await launch();
});

after(async () => {
  await context?.close();
  await host?.stop();
  await device?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const blockState = (page, name) => page.evaluate((n) => {
  const b = globalThis.vxApp.list().find((x) => x.name === n);
  return {
    text: b.stale ? b.nodataText.textContent : 'live', shown: !b.nodata.hidden, spoken: b.surface.getAttribute('aria-valuetext'),
    refusal: b.refusalEl.hidden ? '' : b.refusalEl.textContent, refusalRole: b.refusalEl.getAttribute('role'),
    quality: b.valueStamp()?.quality ?? null, value: b.value, handle: b.handle,
  };
}, name);

const header = (page) => page.evaluate(() => {
  const el = document.getElementById('device-status');
  return { hidden: el.hidden, text: el.textContent, title: el.title };
});

// 42.0 and 57.5 as float32, big word order.
const FLOAT_42 = [0x4228, 0x0000];
const FLOAT_57_5 = [0x4266, 0x0000];

test('gauges follow registers, a knob and a slider write them, a refused write and a stopped device are shown', async () => {
  await device.set('i', 0, FLOAT_42);
  await device.set('h', 10, [250]);  // pump speed 25.0
  await device.set('h', 11, [0]);  // heater power 0
  const page = await openDashboard(context, { url: `${host.url}/` });
  await until(async () => { const s = await blockState(page, 'levelGauge'); return s.text === 'live' && s.value === 42; },
    async () => `the gauge to show 42 (${JSON.stringify(await blockState(page, 'levelGauge'))})`, 15000);
  await device.set('i', 0, FLOAT_57_5);
  await until(async () => (await blockState(page, 'levelGauge')).value === 57.5, 'the gauge to follow the register', 10000);
  assert.equal((await header(page)).hidden, true, 'a connected device is not in the header');
  // A holding register changed on the device: the knob shows it.
  await until(async () => (await blockState(page, 'pumpKnob')).value === 25, 'the knob to show 25');
  await device.set('h', 10, [400]);
  await until(async () => (await blockState(page, 'pumpKnob')).value === 40,
    async () => `the knob to follow the register (${JSON.stringify(await blockState(page, 'pumpKnob'))})`, 10000);
  await device.set('h', 10, [250]);

  // The operator's slider: End is its top (100 %), raw 1000 at scale 0.1.
  const slider = await blockState(page, 'heaterSlider');
  assert.equal(slider.value, 0);
  await page.focus(surface(slider.handle));
  await page.keyboard.press('End');
  await until(async () => (await device.get('h', 11, 1))[0] === 1000, 'the slider\'s register to be written', 10000);
  await until(async () => { const s = await blockState(page, 'heaterSlider'); return s.value === 100 && s.quality === 'good'; }, 'the slider to show the value read back');

  // The operator's knob likewise.
  await until(async () => (await blockState(page, 'pumpKnob')).value === 25, 'the knob to show 25 again');
  const knob = await blockState(page, 'pumpKnob');
  await page.focus(surface(knob.handle));
  await page.keyboard.press('End');
  await until(async () => (await device.get('h', 10, 1))[0] === 1000, 'the register to be written', 10000);
  await until(async () => { const s = await blockState(page, 'pumpKnob'); return s.value === 100 && s.quality === 'good'; }, 'the knob to show the value read back');

  // The device refuses the next write: the knob says why where the operator
  // looks (and to assistive technology, as an alert), and goes back to the
  // device's value. The value's bad quality lasts only until the next good
  // poll, so it is not what the operator is meant to catch.
  await device.lock(10);
  await page.keyboard.press('Home');
  const refused = await until(async () => { const s = await blockState(page, 'pumpKnob'); return s.refusal && s; },
    async () => `the knob to show the refusal (${JSON.stringify(await blockState(page, 'pumpKnob'))})`, 10000);
  assert.equal(refused.refusal, 'not written: Illegal data address');
  assert.equal(refused.refusalRole, 'alert');
  await until(async () => (await blockState(page, 'pumpKnob')).value === 100, 'the knob to show what the device holds');
  assert.deepEqual(await device.get('h', 10, 1), [1000]);
  assert.equal((await blockState(page, 'heaterSlider')).refusal, '', 'only the control that made the change hears of it');

  // The device stopped: every bound block shows no data and the device's reason, the header names it.
  await device.stop();
  const WHY = 'device plc: cannot connect: Connection refused';
  for (const name of ['levelGauge', 'tempGauge', 'pumpKnob', 'heaterSlider']) {
    const stale = await until(async () => { const s = await blockState(page, name); return s.quality === 'stale' && s.text.includes(WHY) && s; },
      async () => `${name} to go stale with the device's reason (${JSON.stringify(await blockState(page, name))})`, 15000);
    assert.match(stale.text, new RegExp(`^No data · ${WHY} · last data [0-9.]+ s ago$`), name);
    assert.equal(stale.shown, true, `${name}: the no-data line is drawn`);
    assert.match(stale.spoken, new RegExp(`^no data, ${WHY}, last data [0-9.]+ s ago$`), `${name}: said to assistive technology`);
  }
  // A control on it is off, saying why.
  const off = await page.evaluate((h) => globalThis.vxApp.blocks.get(h).disabledReason, knob.handle);
  assert.match(off, new RegExp(`^no data for [0-9.]+ s \\(${WHY}\\)$`));
  const h = await until(async () => { const v = await header(page); return !v.hidden && v; }, 'the header to name the device', 10000);
  assert.equal(h.text, 'Device plc not connected');
  assert.match(h.title, /^plc \(127\.0\.0\.1:\d+\): cannot connect: Connection refused$/);
  assert.deepEqual(page.errors, []);
  await page.close();
});
