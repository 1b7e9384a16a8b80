// The connection drops: controls are disabled and say why, nothing is queued
// or replayed, every block shows no data with its age, and after the host
// comes back on the same port the model is exactly as it was. A write the
// host never confirms stays marked.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import fs from 'node:fs';
import os from 'node:os';
import { launch } from './browser.mjs';
import { openDashboard, findBlock, until, startHost, modelOf, surface, ensureShotsDir, sent, REPO_ROOT, hostUrl } from './harness.mjs';

let context;
before(async () => { context = await launch({ viewport: { width: 1280, height: 800 } }); });
after(async () => { await context?.close(); });

const connected = (page) => page.evaluate(() => globalThis.vxApp.connected);
const staleBlocks = (page) => page.evaluate(() => globalThis.vxApp.list().filter((b) => b.stale).map((b) => b.name));
const userWrites = (page, since) => page.evaluate((t) => globalThis.vxApp.log.sent
  .filter((e) => e.t > t && !(e.msg.type === 'param' && e.msg.name === 'cachedValues')).map((e) => e.msg), since);

test('host stopped: controls off and saying why, no data within 1.5 s; host back on the same port: model unchanged, nothing replayed', async () => {
  let host = await startHost();
  const page = await openDashboard(context, { url: `${host.url}/` });
  try {
    const slider = await findBlock(page, (b) => b.kind === 'horizontalSlider', 'horizontal slider');
    const sw = await findBlock(page, (b) => b.kind === 'switch', 'switch');
    const knob = await findBlock(page, (b) => b.kind === 'knob', 'knob');
    const before = await modelOf(host.url);
    assert.equal(await page.getAttribute(surface(slider.handle), 'aria-disabled'), null, 'enabled while connected');

    const port = host.port;
    await host.stop();
    await until(async () => !(await connected(page)), 'the page to see the host gone');
    await until(async () => (await staleBlocks(page)).length === (await page.evaluate(() => globalThis.vxApp.blocks.size)), 'every block to show no data');
    // Measured on the page's own clock: from the last frame to the no-data state.
    const onset = await page.evaluate(() => {
      const app = globalThis.vxApp;
      return Math.max(...app.list().map((b) => b.staleSince - app.lastFrameAt));
    });
    assert.ok(onset <= 1500, `no data shown ${onset.toFixed(0)} ms after the last frame`);
    const text = await page.locator(`section.block[data-handle="${slider.handle}"] .nodata`).textContent();
    assert.match(text, /No data · last data \d+(\.\d)? s ago/);
    assert.match(await page.getAttribute(surface(slider.handle), 'aria-valuetext'), /^no data/);
    await page.screenshot({ path: path.join(ensureShotsDir(), 'nodata-1280x800-light.png') });

    // Every control is disabled, for the eye and for assistive technology.
    for (const b of [slider, sw, knob]) {
      assert.equal(await page.getAttribute(surface(b.handle), 'aria-disabled'), 'true', `${b.name} aria-disabled`);
      assert.match(await page.getAttribute(surface(b.handle), 'title'), /not connected/);
    }
    const t0 = await page.evaluate(() => performance.now());
    // Operating them says why and sends nothing.
    await page.focus(surface(slider.handle));
    for (const key of ['End', 'ArrowRight', 'PageUp']) await page.keyboard.press(key);
    await until(async () => /not changed: not connected/.test(await page.locator('#errors').textContent()), 'the page to say why');
    await page.click(surface(sw.handle), { force: true });
    const box = await page.locator(surface(knob.handle)).boundingBox();
    await page.mouse.move(box.x + box.width * 0.8, box.y + box.height * 0.3);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.2, box.y + box.height * 0.3, { steps: 5 });
    await page.mouse.up();
    await page.click('#save', { force: true });
    assert.deepEqual(await userWrites(page, t0), [], 'nothing was sent');
    assert.equal(await page.evaluate(() => globalThis.vxApp.transport.queue), undefined, 'the transport has no queue');

    // The host comes back on the same port: the page reconnects and takes the greeting.
    host = await startHost({ port, dir: host.dir });
    await until(() => connected(page), 'the page to reconnect', 20000);
    await until(async () => (await staleBlocks(page)).length === 0, 'no data to clear on fresh data');
    await page.waitForTimeout(1000);
    const afterModel = await modelOf(host.url);
    assert.deepEqual(afterModel.parameters, before.parameters, 'parameters unchanged');
    assert.deepEqual(afterModel.variables, before.variables, 'variables unchanged');
    assert.deepEqual(await userWrites(page, t0), [], 'nothing from before the greeting was sent after it');
    assert.equal(await page.getAttribute(surface(slider.handle), 'aria-disabled'), null, 'controls are back');
    assert.ok(await page.locator(`section.block[data-handle="${slider.handle}"] .nodata`).isHidden());
    assert.deepEqual(page.errors, []);
  } finally {
    await page.close();
    await host.stop();
  }
});

// A key press may end before the page draws a frame, or the page may draw while the key is
// still down: either way the released write shows as pending.
const KEY_PRESSES = [
  { how: 'pressed', press: (page, key) => page.keyboard.press(key) },
  {
    how: 'held over a drawn frame',
    press: async (page, key) => {
      await page.keyboard.down(key);
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      await page.keyboard.up(key);
    },
  },
];

for (const { how, press } of KEY_PRESSES) test(`a write the host does not confirm stays marked, and the control shows the host's value (key ${how})`, async () => {
  const host = await startHost();
  // Frames that would confirm the slider's write are held back (the host still gets the write).
  let hold = false; let sliderHandle = -1;
  // The page on the plain wire (?wire=plain): the messages are rewritten here.
  const page = await openDashboard(context, {
    url: `${host.url}/?wire=plain`,
    before: (p) => p.routeWebSocket(/\/ws(\?.*)?$/, (ws) => {
      const server = ws.connectToServer();
      ws.onMessage((m) => server.send(m));
      server.onMessage((m) => {
        if (!hold) { ws.send(m); return; }
        // Every frame is a batch: hold back the messages inside it.
        const frame = JSON.parse(m);
        const messages = [];
        for (const o of frame.type === 'batch' ? frame.messages : [frame]) {
          if (o.type === 'param' && o.handle === sliderHandle) continue;
          if (o.type === 'model') delete o.parameters;
          messages.push(o);
        }
        ws.send(JSON.stringify({ type: 'batch', messages }));
      });
    }),
  });
  try {
    const slider = await findBlock(page, (b) => b.kind === 'horizontalSlider', 'horizontal slider');
    sliderHandle = slider.handle;
    const start = Number(await page.getAttribute(surface(slider.handle), 'aria-valuenow'));
    hold = true;
    await page.focus(surface(slider.handle));
    await press(page, 'PageUp');
    const badge = page.locator(`section.block[data-handle="${slider.handle}"] .pending-badge`);
    await until(async () => (await badge.textContent()) === 'pending', 'the write to show as pending');
    await until(async () => (await badge.textContent()) === 'not confirmed', 'the write to be marked not confirmed', 6000);
    assert.equal(Number(await page.getAttribute(surface(slider.handle), 'aria-valuenow')), start, 'the control went back to the value the page knows from the host');
    await page.waitForTimeout(1500);
    assert.equal(await badge.textContent(), 'not confirmed', 'the mark stays');
    assert.ok(await badge.isVisible());
    // A new write that the host confirms clears it.
    hold = false;
    await press(page, 'PageDown');
    await until(async () => await badge.isHidden(), 'a confirmed write to clear the mark');
    const writes = await sent(page, { type: 'tuning', handle: slider.handle, event: 'ValueChanged' });
    assert.equal(writes.length, 2, 'each key press sent once, nothing re-sent');
  } finally {
    await page.close();
    await host.stop();
  }
});

test('the host may mark a signal stale: only its blocks show no data, with the age; a batch frame is handled message by message', async () => {
  let staleNames = [];
  // The page on the plain wire (?wire=plain): the messages are rewritten here.
  const page = await openDashboard(context, {
    url: `${hostUrl()}/?wire=plain`,
    before: (p) => p.routeWebSocket(/\/ws(\?.*)?$/, (ws) => {
      const server = ws.connectToServer();
      ws.onMessage((m) => server.send(m));
      server.onMessage((m) => {
        if (!staleNames.length) { ws.send(m); return; }
        const frame = JSON.parse(m);
        const messages = frame.type === 'batch' ? frame.messages : [frame];
        // The last data 13 s before the host's clock (the browser's clock when the host sends none).
        for (const o of messages) {
          if (o.type !== 'model') continue;
          const now = typeof o.now === 'number' ? o.now : Date.now();
          o.quality = { ...(o.quality || {}) };
          for (const n of staleNames) o.quality[n] = { quality: 'stale', time: now - 13_000 };
        }
        ws.send(JSON.stringify({ type: 'batch', messages }));
      });
    }),
  });
  const gauge = await findBlock(page, (b) => b.bindingKind === 'signal' && b.bindingTarget === 'speed' && b.hostKind !== 'CustomGaugeWebBlock', 'block showing speed');
  staleNames = ['speed'];
  await until(async () => (await staleBlocks(page)).includes(gauge.name), 'the block of the stale signal to show no data');
  const stale = await staleBlocks(page);
  assert.deepEqual(stale, (await page.evaluate(() => globalThis.vxApp.list().filter((b) => b.bindingTarget === 'speed' && b.bindingKind === 'signal').map((b) => b.name))), `only speed's blocks: ${stale}`);
  assert.match(await page.locator(`section.block[data-handle="${gauge.handle}"] .nodata`).textContent(), /^No data · last data 1[34] s ago$/);
  // The batch carried the model: the other blocks stay live.
  await page.waitForTimeout(1300);
  assert.deepEqual(await staleBlocks(page), stale, 'frames in batches keep the others fresh');
  staleNames = [];
  await until(async () => (await staleBlocks(page)).length === 0, 'fresh data to clear it');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a host restarted on the same port with another model: the page shows that model\'s blocks and sends nothing from before', async () => {
  let host = await startHost();
  const page = await openDashboard(context, { url: `${host.url}/` });
  try {
    const before = (await page.evaluate(() => globalThis.vxApp.list().map((b) => b.name))).sort();
    assert.ok(before.includes('hornButton'));
    const slider = await findBlock(page, (b) => b.kind === 'horizontalSlider', 'horizontal slider');
    const port = host.port;
    await host.stop();
    await until(async () => !(await connected(page)), 'the page to see the host gone');
    const t0 = await page.evaluate(() => performance.now());
    await page.focus(surface(slider.handle));
    await page.keyboard.press('End');
    // Another model: one block fewer, a parameter with another value.
    const other = JSON.parse(fs.readFileSync(path.join(REPO_ROOT, 'server', 'models', 'demo.json'), 'utf8'));
    other.blocks = other.blocks.filter((b) => b.name !== 'hornButton');
    other.parameters.setpoint = 12;
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-other-'));
    fs.writeFileSync(path.join(dir, 'model.json'), JSON.stringify(other));
    host = await startHost({ port, dir });
    await until(() => connected(page), 'the page to reconnect', 20000);
    await until(async () => !(await page.evaluate(() => globalThis.vxApp.list().some((b) => b.name === 'hornButton'))), 'the removed block to go');
    assert.equal(await page.locator('section.block').count(), before.length - 1, 'no stale block element stays');
    const s = await findBlock(page, (b) => b.name === slider.name, 'the slider of the new model');
    await until(async () => Number(await page.getAttribute(surface(s.handle), 'aria-valuenow')) === 12, 'the slider shows the new model\'s value');
    await page.waitForTimeout(800);
    assert.equal((await modelOf(host.url)).parameters.setpoint, 12, 'the new model is untouched');
    assert.deepEqual(await userWrites(page, t0), [], 'nothing from before was sent');
  } finally {
    await page.close();
    await host.stop();
  }
});
