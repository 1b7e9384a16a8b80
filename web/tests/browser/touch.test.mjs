// The page on a phone (390x844, touch): fingers go through the browser's own
// touch handling (CDP touch events), so touch-action, implicit pointer
// capture and scrolling are the browser's. A finger moves a control as far as
// the mouse does, and a swipe that is not along a control scrolls the page.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './browser.mjs';
import { openDashboard, findBlock, startHost, until, surface } from './harness.mjs';

const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 };

let phone, host;
before(async () => {
  // A host of our own: the tests turn its controls and give a block two rows.
  host = await startHost();
  phone = await launch(PHONE);
});
after(async () => { await phone?.close(); await host?.stop(); });

const open = (context) => openDashboard(context, { url: `${host.url}/` });

/** A finger: CDP touch events (the browser makes the pointer events and decides scrolling). */
async function finger(page) {
  const cdp = await page.context().newCDPSession(page);
  const send = (type, p) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: p ? [{ x: p.x, y: p.y, id: 1, radiusX: 4, radiusY: 4, force: 1 }] : [] });
  return {
    async drag(points) {
      await send('touchStart', points[0]);
      for (const p of points.slice(1)) { await send('touchMove', p); await page.waitForTimeout(16); }
      await send('touchEnd');
      await page.waitForTimeout(150);
    },
  };
}

/** The mouse along the same path. */
async function mouseDrag(page, points) {
  await page.mouse.move(points[0].x, points[0].y);
  await page.mouse.down();
  for (const p of points.slice(1)) await page.mouse.move(p.x, p.y);
  await page.mouse.up();
  await page.waitForTimeout(150);
}

const line = (from, dx, dy, n = 15) => Array.from({ length: n + 1 }, (_, i) => ({ x: from.x + (dx * i) / n, y: from.y + (dy * i) / n }));
/** Points on a circle around `c` from angle a0 to a1 (degrees, screen: clockwise from east). */
const arc = (c, r, a0, a1, n = 24) => Array.from({ length: n + 1 }, (_, i) => {
  const a = ((a0 + ((a1 - a0) * i) / n) * Math.PI) / 180;
  return { x: c.x + r * Math.cos(a), y: c.y + r * Math.sin(a) };
});

/** Brings a block into the middle of the viewport, drawn; returns its surface's box. */
async function show(page, handle) {
  await page.evaluate((h) => document.querySelector(`section.block[data-handle="${h}"]`).scrollIntoView({ block: 'center' }), handle);
  await page.waitForFunction((h) => globalThis.vxApp.blocks.get(h).built, handle);
  await page.waitForTimeout(200);
  return page.locator(surface(handle)).boundingBox();
}

const valueOf = (page, handle) => page.evaluate((h) => globalThis.vxApp.blocks.get(h).target, handle);
/** Where a widget's part is, in page px. */
const thumbCentre = (page, handle) => page.evaluate((h) => {
  const r = globalThis.vxApp.blocks.get(h).widget.thumb.getBoundingClientRect();
  return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
}, handle);
const dialOf = (page, handle) => page.evaluate((h) => {
  const b = globalThis.vxApp.blocks.get(h); const r = b.svg.getBoundingClientRect(); const w = b.widget;
  return { x: r.left + w.cx, y: r.top + w.cy, r: w.innerR ?? w.R };
}, handle);

/** Sets a control to `value` through the host and waits until the page shows it. */
async function reset(page, handle, value) {
  await page.evaluate(([h, v]) => globalThis.vxApp.send({ type: 'tuning', handle: h, event: 'ValueChanged', value: String(v) }), [handle, value]);
  await until(() => page.evaluate(([h, v]) => { const b = globalThis.vxApp.blocks.get(h); return b.target === v && b.display === v; }, [handle, value]), `the control at ${value}`);
}

test('a 150 px finger drag moves the slider as far as a 150 px mouse drag', async (t) => {
  const moved = {};
  // The same phone page layout for both: the mouse of a touch device.
  for (const how of ['finger', 'mouse']) {
    const page = await open(phone);
    const slider = await findBlock(page, (b) => b.kind === 'horizontalSlider', 'horizontal slider');
    await show(page, slider.handle);
    await reset(page, slider.handle, 20);
    const from = await thumbCentre(page, slider.handle);
    const path = line(from, 150, 0);
    if (how === 'finger') await (await finger(page)).drag(path); else await mouseDrag(page, path);
    moved[how] = (await valueOf(page, slider.handle)) - 20;
    // The whole drag went to the host as one operation, ending where the finger stopped.
    const ends = await page.evaluate((h) => globalThis.vxApp.log.sent.filter((e) => e.msg.type === 'tuning' && e.msg.handle === h && e.msg.event === 'ValueChanged').map((e) => Number(e.msg.value)), slider.handle);
    assert.equal(ends.at(-1), 20 + moved[how], `${how}: the last value sent is the value shown`);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
  t.diagnostic(`slider, 150 px: finger +${moved.finger}, mouse +${moved.mouse}`);
  assert.ok(moved.mouse > 20, `the mouse moved the slider by ${moved.mouse}`);
  assert.ok(Math.abs(moved.finger - moved.mouse) <= 0.05 * moved.mouse, `finger ${moved.finger} vs mouse ${moved.mouse}`);
});

test('a circular finger drag on the knob turns it as far as the mouse does', async (t) => {
  const moved = {};
  for (const how of ['finger', 'mouse']) {
    const page = await open(phone);
    const knob = await findBlock(page, (b) => b.kind === 'knob', 'knob');
    await show(page, knob.handle);
    await reset(page, knob.handle, 0);
    const d = await dialOf(page, knob.handle);
    // From the knob's low end (south-west) round through the top to the east: a quarter turn past the middle.
    const path = arc(d, d.r * 0.9, 135, 360);
    if (how === 'finger') await (await finger(page)).drag(path); else await mouseDrag(page, path);
    moved[how] = await valueOf(page, knob.handle);
    assert.deepEqual(page.errors, []);
    await page.close();
  }
  t.diagnostic(`knob, 225° round the dial from 0: finger ${moved.finger}, mouse ${moved.mouse}`);
  assert.ok(moved.mouse > 60, `the mouse turned the knob to ${moved.mouse}`);
  assert.ok(Math.abs(moved.finger - moved.mouse) <= 0.05 * moved.mouse, `finger ${moved.finger} vs mouse ${moved.mouse}`);
});

test('a finger drag on the rotary switch turns it to the state under the finger', async () => {
  const page = await open(phone);
  const rotary = await findBlock(page, (b) => b.kind === 'rotarySwitch', 'rotary switch');
  await show(page, rotary.handle);
  await reset(page, rotary.handle, 0);
  const { d, angles } = await page.evaluate((h) => {
    const b = globalThis.vxApp.blocks.get(h); const r = b.svg.getBoundingClientRect();
    return { d: { x: r.left + b.widget.cx, y: r.top + b.widget.cy, r: b.widget.R }, angles: b.widget.angles };
  }, rotary.handle);
  const last = angles.length - 1;
  await (await finger(page)).drag(arc(d, d.r * 0.8, angles[0], angles[last]));
  const states = await page.evaluate((h) => globalThis.vxApp.blocks.get(h).widget.states.map((s) => s.value), rotary.handle);
  assert.equal(await valueOf(page, rotary.handle), states[last]);
  const sentIdx = await page.evaluate((h) => globalThis.vxApp.log.sent.filter((e) => e.msg.handle === h && e.msg.name === 'SelectedStateIndex').map((e) => e.msg.value), rotary.handle);
  assert.equal(sentIdx.length, 1, `one choice sent, not one per state passed: ${sentIdx}`);
  assert.equal(Number(sentIdx[0]), last);
  await page.close();
});

/** Page scroll after a vertical finger swipe of -250 px (upwards) starting at `from`. */
async function swipeScroll(page, from) {
  const y0 = await page.evaluate(() => scrollY);
  await (await finger(page)).drag(line(from, 0, -250, 12));
  await page.waitForTimeout(300);
  return (await page.evaluate(() => scrollY)) - y0;
}

test('a swipe that starts on a display or across a control scrolls the page, and leaves the control as it was', async () => {
  const page = await open(phone);
  const cases = [
    ['vertical gauge (a display)', (b) => b.kind === 'verticalGauge', (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 })],
    ['circular gauge (a display)', (b) => b.kind === 'circularGauge', (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 })],
    ['horizontal slider, across its track', (b) => b.kind === 'horizontalSlider', null],
    ['knob, from its rim towards its centre', (b) => b.kind === 'knob', null],
  ];
  for (const [what, pred, at] of cases) {
    const b = await findBlock(page, pred, what);
    const box = await show(page, b.handle);
    // Room to scroll both ways.
    let from;
    if (at) from = at(box);
    else if (b.kind === 'horizontalSlider') from = await thumbCentre(page, b.handle);
    else { const d = await dialOf(page, b.handle); from = { x: d.x, y: d.y + d.r * 0.95 }; }
    const control = b.kind !== 'verticalGauge' && b.kind !== 'circularGauge';
    const before = await valueOf(page, b.handle);
    const sentBefore = await page.evaluate(() => globalThis.vxApp.log.sent.filter((e) => e.msg.type === 'tuning').length);
    const scrolled = await swipeScroll(page, from);
    assert.ok(scrolled > 100, `${what}: the page scrolled ${scrolled} px for a 250 px swipe`);
    if (control) assert.equal(await valueOf(page, b.handle), before, `${what}: the value did not change`);
    const sentAfter = await page.evaluate(() => globalThis.vxApp.log.sent.filter((e) => e.msg.type === 'tuning').length);
    assert.equal(sentAfter, sentBefore, `${what}: nothing was sent`);
  }
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('on a phone a card is no taller than its content needs, also one the layout gives two rows', async () => {
  const p = await open(phone);
  // The last block of the demo has free cells under it.
  const tall = await findBlock(p, (b) => b.kind === 'callbackButton', 'callback button');
  const sent = await p.evaluate((name) => {
    const b = [...globalThis.vxApp.blocks.values()].find((x) => x.name === name);
    globalThis.vxApp.editor.setLayout(b, { h: 2 });
    // An arrange button's change on the block's own page is one set_layouts with its one place.
    return globalThis.vxApp.log.sent.some((e) => e.msg.command === 'set_layouts' && e.msg.args.length === 1 && e.msg.args[0].block === name && e.msg.args[0].h === 2);
  }, tall.name);
  assert.ok(sent, 'the layout change was sent');
  await until(() => p.evaluate((h) => globalThis.vxApp.blocks.get(h).layout.h === 2, tall.handle), () => p.evaluate(() => `the two-row layout (${globalThis.vxApp.lastError})`));
  await p.waitForTimeout(300);
  const sizes = await p.evaluate(() => globalThis.vxApp.list().map((b) => {
    const r = b.element.getBoundingClientRect();
    return { name: b.name, kind: b.kind, h: r.height, w: r.width };
  }));
  for (const s of sizes) {
    assert.ok(s.h <= 844 * 0.4, `${s.name} (${s.kind}) is ${Math.round(s.h)} px tall: more than 40% of the screen`);
    assert.ok(s.h >= 100, `${s.name} (${s.kind}) is only ${Math.round(s.h)} px tall`);
  }
  // A round dial is not squeezed: its card is about as tall as it is wide, or less.
  const k = sizes.find((s) => s.kind === 'knob');
  assert.ok(k.h <= k.w * 0.85, `knob card ${Math.round(k.w)}x${Math.round(k.h)}`);
  await p.close();
});
