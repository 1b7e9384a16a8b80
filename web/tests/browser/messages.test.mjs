// Messages from the block reach the drawing: an enumerated type's states, limits
// set through the host, a script's configuration update; unknown names and
// malformed texts are ignored without breaking the page.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './browser.mjs';
import { openDashboard, findBlock, blocks, getParam, script, until, surface } from './harness.mjs';

let context;
before(async () => { context = await launch(); });
after(async () => { await context?.close(); });

const call = async (name, args) => { const r = await script(name, args); assert.ok(r.ok, `${name}: ${r.error}`); return r; };
const radioLabels = (page, h) => page.locator(`${surface(h)} [role="radio"]`).allTextContents();

test('an enumerated data type gives the rotary switch its states', async () => {
  const page = await openDashboard(context);
  const rs = await findBlock(page, (b) => b.kind === 'rotarySwitch', 'rotary switch');
  const types = await page.evaluate((h) => globalThis.vxApp.blocks.get(h).doc.settings, rs.handle);
  await call('set_param', [rs.handle, 'UseEnumeratedDataType', 'true']);
  await call('set_param', [rs.handle, 'EnumeratedDataType', types.enumDataType || 'Gear']);
  await until(async () => (await radioLabels(page, rs.handle)).join() === 'Park,Reverse,Neutral,Drive', 'the type\'s labels as states', 8000);
  // The block records the type's own text ("Label"/"Value"); the page's report uses lower case.
  await until(async () => JSON.parse(await getParam(rs.handle, 'States')).map((s) => s.label ?? s.Label).join() === 'Park,Reverse,Neutral,Drive', 'States reads the labels back');
  await page.close();
});

test('limits and a configuration from a script redraw the block', async () => {
  const page = await openDashboard(context);
  const knob = await findBlock(page, (b) => b.kind === 'knob', 'knob');
  await call('set_param', [knob.handle, 'Limits', [0, 25, 200]]);
  await until(async () => (await page.getAttribute(surface(knob.handle), 'aria-valuemax')) === '200', 'Limits reach the knob');
  const labels = await page.evaluate((h) => [...globalThis.vxApp.blocks.get(h).surface.querySelectorAll('.labels text')].map((t) => t.textContent), knob.handle);
  assert.ok(labels.includes('200') && labels.includes('25'), `labels ${labels}`);
  await until(async () => (await getParam(knob.handle, 'TickInterval')) === '25', 'TickInterval reads 25');

  const lamp = await findBlock(page, (b) => b.kind === 'lamp', 'lamp');
  const doc = await page.evaluate((h) => globalThis.vxApp.blocks.get(h).doc, lamp.handle);
  doc.components.find((c) => c.name === 'LampComponent').settings.defaultColor = [0, 0, 1];
  await call('Kestrin.CustomWebBlocks.updateConfiguration', [lamp.handle, JSON.stringify(doc)]);
  await until(async () => JSON.stringify(await getParam(lamp.handle, 'DefaultColor')) === '[0,0,255]', 'the updated default colour reads back');
  await page.close();
});

test('unknown names and malformed texts change nothing and never break the page', async () => {
  const page = await openDashboard(context);
  const before = await blocks(page);
  const state = () => page.evaluate(() => globalThis.vxApp.list().map((b) => JSON.stringify(b.isGauge ? b.texts : b.doc)));
  const docs = await state();
  const bad = [['Limits', '{"Min":'], ['Limits', '[1,2,3]'], ['ScaleColors', 'red'], ['States', '{"value":1}'], ['DefaultColor', '[1,2]'],
    ['ScaleMin', 'abc'], ['TickInterval', 'often'], ['Configuration', '{not json'], ['Configuration', '[]'], ['updateConfig', '42'],
    ['SelectedStateIndex', 'x'], ['AddState', '{'], ['RemoveState', '99'], ['UpdateState', '{"index":-1}'], ['ForegroundColor', 'nope'],
    ['CustomBackgroundColor', '{"color":"nope"}'], ['Value', 'NaN?'], ['NoSuchName', 'whatever'], ['gaugeMin', '{'], ['Value', '']];
  for (const b of before) {
    for (const [name, text] of bad) await call('Kestrin.CustomWebBlocks.notifyWebFrontEnd', [b.handle, name, text]);
  }
  // Garbage frames that never come from the host are dropped as well.
  await page.evaluate(() => {
    for (const m of [null, 7, 'x', [], {}, { type: 'param' }, { type: 'param', handle: 'x' }, { type: 'publish', channel: '/vx_hmi', text: '{' },
      { type: 'publish', channel: '/vx_hmi', text: '{"action":"update","params":{"id":null,"value":"7"}}' }, { type: 'block', block: { handle: 'h' } }, { type: 'hello' },
      { type: 'batch' }, { type: 'batch', messages: 'x' }, { type: 'batch', messages: [null, 7, [], { type: 'param' }, { type: 'batch', messages: [{ type: 'hello' }] }] }]) {
      try { globalThis.vxApp.onMessage(m); } catch (e) { globalThis.__thrown = String(e); }
    }
  });
  await page.waitForTimeout(500);
  assert.equal(await page.evaluate(() => globalThis.__thrown), undefined, 'onMessage never throws');
  assert.deepEqual(page.errors, []);
  assert.deepEqual(await state(), docs, 'documents unchanged');
  for (const b of await blocks(page)) assert.ok(b.drawn > 0, `${b.name} still draws`);
  await page.close();
});

test('the host sends batch frames; a batch is applied in one pass and each block draws at most once a frame', async () => {
  const page = await openDashboard(context);
  await until(async () => (await page.evaluate(() => globalThis.vxApp.batches || 0)) > 0, 'batch frames from the host');
  const gauge = await findBlock(page, (b) => b.bindingKind === 'signal' && b.instanceId !== null && b.hostKind === 'CustomWebBlock', 'signal-bound block');
  const r = await page.evaluate(async (h) => {
    const app = globalThis.vxApp;
    const b = app.blocks.get(h);
    const nextFrame = () => new Promise((res) => requestAnimationFrame(res));
    await nextFrame();
    const drawn0 = 0;
    const frames0 = app.loop.frames;
    // Count this block's draws.
    const frame = b.frame.bind(b);
    b.frame = (now) => { b.__draws = (b.__draws || 0) + 1; return frame(now); };
    const text = (v) => JSON.stringify({ action: 'update', params: { Model: 'm', id: b.instanceId, value: v } });
    const messages = [];
    for (let i = 1; i <= 300; i++) messages.push({ type: 'publish', channel: '/vx_hmi', text: text(i / 10) });
    const applied0 = app.messages;
    app.onMessage({ type: 'batch', messages });
    const valueAfter = b.value;
    const applied = app.messages - applied0;
    for (let i = 0; i < 5; i++) await nextFrame();
    return { valueAfter, applied, draws: (b.__draws || 0) - drawn0, frames: app.loop.frames - frames0 };
  }, gauge.handle);
  assert.equal(r.applied, 300, 'every message of the batch applied');
  assert.equal(r.valueAfter, 30, 'the newest value wins');
  assert.ok(r.draws >= 1, 'the block drew');
  assert.ok(r.draws <= r.frames, `at most one draw a frame: ${r.draws} draws in ${r.frames} frames`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('with three browsers open, limits and bands from a script are stored by the host once and no browser writes the document', async () => {
  const pages = [];
  const frames = [];  // per page: what it sent, and the Configuration params it received
  for (let i = 0; i < 3; i++) {
    const record = { sent: [], configurations: [] };
    frames.push(record);
    pages.push(await openDashboard(context, {
      before: (page) => page.on('websocket', (ws) => {
        ws.on('framesent', (f) => { try { record.sent.push(JSON.parse(f.payload)); } catch { /* not ours */ } });
        ws.on('framereceived', (f) => {
          let m; try { m = JSON.parse(f.payload); } catch { return; }
          for (const x of m.messages || [m]) if (x.type === 'param' && x.name === 'Configuration') record.configurations.push(x);
        });
      }),
    }));
  }
  const gauge = await findBlock(pages[0], (b) => b.kind === 'circularGauge', 'circular gauge');
  const start = frames.map((f) => f.configurations.length);
  await call('set_param', [gauge.handle, 'Limits', [0, 30, 150]]);
  await call('Kestrin.CustomWebBlocks.notifyWebFrontEnd',
    [gauge.handle, 'ScaleColors', JSON.stringify([{ Min: 0, Max: 40, Color: [0, 1, 0] }, { Min: 90, Max: 100, Color: [1, 0, 0] }])]);
  const scale = (doc) => doc.components.find((c) => c.name === 'CircularScaleComponent').settings;
  const hostDoc = async () => JSON.parse((await call('Kestrin.CustomWebBlocks.getConfiguration', [gauge.handle])).outputs[0]);
  await until(async () => scale(await hostDoc()).scaleColors.length === 2, 'the host stores the bands');
  for (const page of pages) {
    await until(() => page.evaluate((h) => globalThis.vxApp.blocks.get(h).doc.components
      .find((c) => c.name === 'CircularScaleComponent').settings.scaleColors.length === 2, gauge.handle), 'every page draws the bands');
  }
  await pages[0].waitForTimeout(500);  // time for any write back to arrive
  const stored = await hostDoc();
  assert.deepEqual(scale(stored).bounds, { min: 0, max: 150, tickInterval: 30 });
  assert.deepEqual(scale(stored).scaleColors, [{ min: 0, max: 40, color: [0, 255, 0] }, { min: 90, max: 100, color: [255, 0, 0] }]);
  for (const [i, f] of frames.entries()) {
    assert.ok(f.sent.length > 0, `page ${i} sent frames (its cached values at least)`);
    assert.deepEqual(f.sent.filter((m) => m.name === 'Configuration'), [], `page ${i} wrote no Configuration`);
    // One per message (limits, then bands), each the document the host holds after it.
    const got = f.configurations.slice(start[i]).filter((m) => m.handle === gauge.handle);
    assert.equal(got.length, 2, `page ${i} heard each change once`);
    const last = JSON.parse(got[1].value);
    delete last.silentUpdate;
    assert.deepEqual(last, stored);
  }
  for (const page of pages) { assert.deepEqual(page.errors, []); await page.close(); }
});
