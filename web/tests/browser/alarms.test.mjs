// Alarms in the page, against a host of its own with users and the example
// model with alarms: the knob raises an alarm, the banner, the list and the
// bound gauge show it, a viewer cannot acknowledge it, an operator does, it
// returns to normal when the knob comes back, and the alarm journal shows
// all of it with the operator's name. Screenshots of the banner and the list
// in both themes.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { launch } from './browser.mjs';
import { startHostWithUsers, logIn } from './login.mjs';
import { SHOTS, until, surface } from './harness.mjs';

const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

async function violations(page) {
  await page.evaluate(AXE);
  return page.evaluate(async () => {
    const r = await globalThis.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join('; ')})`);
  });
}

const ACCOUNTS = {
  viewer: { name: 'vic', password: 'vic-alarm-Tq3m' },
  operator: { name: 'oona', password: 'oona-alarm-Hb6r' },
  engineer: { name: 'enzo', password: 'enzo-alarm-Pw4d' },
};

let context, base, endHost, stopHost;

before(async () => {
  ({ base, endHost, stop: stopHost } = await startHostWithUsers({ accounts: ACCOUNTS, model: 'alarms.json', prefix: 'vx-alarm-page-', what: 'the alarm host' }));
  context = await launch();
});

after(async () => {
  await context?.close();
  await stopHost?.();
});

function loginAs(role) {
  return logIn(context, base, ACCOUNTS[role]);
}

const handleOf = (page, name) => page.evaluate((n) => globalThis.vxApp.list().find((b) => b.name === n)?.handle, name);
const row = (page) => page.locator('#alarm-table tr[data-alarm="speedHigh"]');
const gaugeSel = (h) => `section.block[data-handle="${h}"]`;

async function setTheme(page, theme) {
  const now = await page.evaluate(() => document.documentElement.dataset.theme);
  // The operator's view has no theme button (the address or the system says the theme).
  if (now !== theme) await page.evaluate((t) => globalThis.vxApp.setTheme(t), theme);
}

test('the knob raises an alarm: banner, list and gauge show it; the operator acknowledges it; it returns; the journal has it all', async () => {
  // A viewer sees the alarm list but may not acknowledge.
  const viewer = await loginAs('viewer');
  await until(async () => !(await viewer.isHidden('#alarm-banner')), 'the banner of a model with alarms');
  assert.match(await viewer.textContent('#alarm-banner'), /No alarm waits for acknowledgement/);
  await viewer.close();

  const op = await loginAs('operator');
  const knob = await handleOf(op, 'throttleKnob');
  const gauge = await handleOf(op, 'speedGauge');
  await op.focus(surface(knob));
  await op.keyboard.press('End');
  await row(op).waitFor({ timeout: 15000 });
  await until(async () => (await op.getAttribute('#alarm-table tr[data-alarm="speedHigh"]', 'data-state')) === 'activeUnacknowledged', 'the alarm raised');
  const banner = await op.textContent('#alarm-banner');
  assert.match(banner, /P2: 1 unacknowledged, 1 active/);
  assert.match(banner, /Newest unacknowledged: P2 Speed above its limit/);
  assert.equal(await op.getAttribute('#alarm-banner', 'data-level'), 'p2');
  // The gauge says it in words, not in colour alone.
  await until(async () => (await op.getAttribute(gaugeSel(gauge), 'data-alarm')) === 'p2', 'the gauge to mark the alarm');
  assert.match(await op.textContent(`${gaugeSel(gauge)} .alarm-tag`), /Alarm P2 \(unacknowledged\): Speed above its limit/);

  for (const theme of ['light', 'dark']) {
    await setTheme(op, theme);
    fs.mkdirSync(SHOTS, { recursive: true });
    await op.locator('#alarm-banner').screenshot({ path: path.join(SHOTS, `alarms-banner-${theme}.png`) });
    await op.locator('#alarms').screenshot({ path: path.join(SHOTS, `alarms-list-${theme}.png`) });
    assert.deepEqual(await violations(op), [], `axe, ${theme} theme`);
  }
  await setTheme(op, 'light');

  // The knob at its end drives the speed past the high-high limit too, and a
  // worse limit asks for a new acknowledgement: acknowledge once it is there.
  await until(async () => /high-high/.test(await row(op).textContent()), 'the alarm to reach its high-high limit', 20000);
  await op.click('#alarm-table tr[data-alarm="speedHigh"] button[data-action="ack"]');
  // A generous bound: the two themes' axe scans just before load a small machine.
  await until(async () => (await op.getAttribute('#alarm-table tr[data-alarm="speedHigh"]', 'data-state')) === 'activeAcknowledged',
    async () => `the acknowledgement (the row says "${await row(op).textContent().catch(() => '')}", connected: ${await op.evaluate(() => globalThis.vxApp?.connected)})`, 20000);
  assert.match(await row(op).textContent(), /Active, acknowledged by oona/);
  assert.match(await op.textContent(`${gaugeSel(gauge)} .alarm-tag`), /^Alarm P2: Speed above its limit$/);
  // An operator may shelve (the users file leaves it on) but not take an alarm out of service.
  assert.equal(await op.locator('#alarm-table tr[data-alarm="speedHigh"] button[data-action="shelve"]').count(), 1);
  assert.equal(await op.locator('#alarm-table button[data-action="outOfService"]').count(), 0);

  await op.focus(surface(knob));
  await op.keyboard.press('Home');
  await until(async () => (await row(op).count()) === 0, 'the alarm to return to normal', 20000);
  assert.equal(await op.getAttribute(gaugeSel(gauge), 'data-alarm'), null);
  assert.equal(await op.locator(`${gaugeSel(gauge)} .alarm-tag`).count(), 0);

  await op.click('#alarm-journal-open');
  const events = await until(async () => {
    const rows = await op.locator('#alarm-journal-rows tr').allTextContents();
    return rows.some((r) => r.includes('cleared')) ? rows : null;
  }, 'the journal to show the return');
  const speed = events.filter((r) => r.includes('speedHigh'));
  assert.ok(speed.some((r) => r.includes('raised')), `journal: ${speed}`);
  assert.ok(speed.some((r) => r.includes('acknowledged') && r.includes('oona')), `journal: ${speed}`);
  assert.ok(speed.some((r) => r.includes('cleared')), `journal: ${speed}`);
  assert.deepEqual(await violations(op), [], 'the alarm journal dialog');
  assert.deepEqual(op.errors, []);
  await op.close();
});

test('a viewer is refused by the host too when it sends an acknowledgement past the page', async () => {
  const op = await loginAs('operator');
  const knob = await handleOf(op, 'throttleKnob');
  await op.focus(surface(knob));
  await op.keyboard.press('End');
  await row(op).waitFor({ timeout: 15000 });
  await op.close();
  const viewer = await loginAs('viewer');
  await row(viewer).waitFor({ timeout: 15000 });
  const ack = viewer.locator('#alarm-table tr[data-alarm="speedHigh"] button[data-action="ack"]');
  assert.equal(await ack.isDisabled(), true);
  assert.match(await ack.getAttribute('title'), /operator role/);
  await viewer.evaluate(() => globalThis.vxApp.transport.send({ type: 'alarm', action: 'ack', names: ['speedHigh'], id: 99 }));
  await until(async () => (await viewer.textContent('#errors')).includes('operator role'), 'the host refusal shown');
  assert.equal(await viewer.getAttribute('#alarm-table tr[data-alarm="speedHigh"]', 'data-state'), 'activeUnacknowledged');
  await viewer.close();
});

test('an engineer edits the alarm definitions in the page: a bad one is refused naming the place, a good one applies', async () => {
  const op = await loginAs('operator');
  assert.equal(await op.isHidden('#alarm-edit-open'), true, 'an operator has no editor');
  await op.close();
  const eng = await loginAs('engineer');
  await eng.click('#alarm-edit-open');
  // The definitions are edited in the Data panel's alarm form, one at a time.
  await eng.click('#data-alarms tr[data-name="speedHigh"] button[aria-label="Edit alarm speedHigh"]');
  const field = (m) => `#data-form-area form [data-member="${m}"]`;
  assert.equal(await eng.inputValue(field('high')), '80');
  await eng.fill(field('low'), '90');
  await eng.click('#data-form-area form button[type="submit"]');
  const under = (m) => eng.evaluate((sel) => { const i = document.querySelector(sel); return document.getElementById(i.getAttribute('aria-describedby')).textContent; }, field(m));
  await until(async () => (await under('high')).includes('must be above low (90)'), 'the refusal under the high limit');
  await eng.fill(field('low'), '');
  await eng.fill(field('message'), 'Speed too high');
  await eng.click('#data-form-area form button[type="submit"]');
  await until(async () => (await eng.locator('#data-form-area form').count()) === 0, 'the form to close once applied');
  const states = await eng.evaluate(async () => (await (await fetch('/api/alarms')).json()).alarms.map((a) => a.message));
  assert.ok(states.includes('Speed too high'), `states: ${states}`);
  assert.deepEqual(await violations(eng), []);
  assert.deepEqual(eng.errors, []);
  await eng.close();
});

test('a flood of a thousand alarms: counts at once, the list grouped and paged, not thousands of rows', async () => {
  const eng = await loginAs('engineer');
  const defs = Array.from({ length: 1000 }, (_, i) => ({ name: `flood${i}`, signal: 'throttle', high: 0.5, priority: 1 + (i % 4), message: `Flood ${i}` }));
  // The tone for new priority-1 alarms is off until switched on; a flood sounds it once, not per alarm.
  assert.equal(await eng.getAttribute('#alarm-sound', 'aria-pressed'), 'false');
  await eng.click('#alarm-sound');
  assert.equal(await eng.getAttribute('#alarm-sound', 'aria-pressed'), 'true');
  const beepsBefore = await eng.evaluate(() => globalThis.vxApp.alarms.beeps || 0);
  // With the throttle at 60 all of them are raised in one step.
  await eng.evaluate(async () => { await fetch('/api/script', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ call: 'set', args: ['throttle', 60] }) }); });
  await eng.evaluate((alarms) => globalThis.vxApp.send({ type: 'alarmDefinitions', alarms }), defs);
  await until(async () => (await eng.getAttribute('#alarm-banner', 'data-unacknowledged')) === '1000', 'the counts of the flood', 15000);
  assert.match(await eng.textContent('#alarm-banner'), /P1: 250 unacknowledged, 250 active/);
  const beeps = await eng.evaluate(() => globalThis.vxApp.alarms.beeps || 0);
  assert.ok(beeps - beepsBefore >= 1 && beeps - beepsBefore <= 3, `tones for the flood: ${beeps - beepsBefore}`);
  await eng.click('#alarm-sound');
  assert.equal(await eng.locator('#alarm-table tbody tr[data-alarm]').count(), 50);
  assert.match(await eng.textContent('#alarm-table tbody tr.alarm-group'), /Unacknowledged, priority 1 \(250\)/);
  assert.match(await eng.textContent('#alarm-page'), /Page 1 of 20/);
  await eng.click('#alarm-next');
  assert.match(await eng.textContent('#alarm-page'), /Page 2 of 20/);
  await eng.selectOption('#alarm-filter-priority', '4');
  assert.match(await eng.textContent('#alarm-summary'), /^250 alarms/);
  assert.equal(await eng.locator('#alarm-table tbody tr.p4[data-alarm]').count(), 50);
  assert.deepEqual(eng.errors, []);
  await eng.close();
});

test('when the host goes away the banner says the alarm states are only as last known', async () => {
  const viewer = await loginAs('viewer');
  await until(async () => (await viewer.getAttribute('#alarm-banner', 'data-stale')) === 'false', 'a live banner');
  await endHost();
  await until(async () => (await viewer.textContent('#alarm-banner')).includes('Alarms as last known (not connected)'), 'the banner to say it is not live', 15000);
  assert.equal(await viewer.getAttribute('#alarm-banner', 'data-stale'), 'true');
  await viewer.close();
});
