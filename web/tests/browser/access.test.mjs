// Access control in the page, against a host of its own started with a
// users file: logging in as each role, a viewer's disabled controls and a
// refused attempt, an operator's knob turn in the engineer's journal.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from './browser.mjs';
import { startHostWithUsers, logIn } from './login.mjs';
import { until, surface } from './harness.mjs';

const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

async function violations(page) {
  await page.evaluate(AXE);
  return page.evaluate(async () => {
    const r = await globalThis.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join('; ')})`);
  });
}

const ACCOUNTS = {
  viewer: { name: 'vera', password: 'vera-browser-Kp2n' },
  operator: { name: 'otto', password: 'otto-browser-Wx5c' },
  engineer: { name: 'erin', password: 'erin-browser-Jd8v' },
};

let context, base, stopHost;

const shots = () => { const d = process.env.VX_SCREENSHOTS || os.tmpdir(); fs.mkdirSync(d, { recursive: true }); return d; };

before(async () => {
  ({ base, stop: stopHost } = await startHostWithUsers({ accounts: ACCOUNTS, model: 'demo.json', prefix: 'vx-access-page-', what: 'the access host' }));
  context = await launch();
});

after(async () => {
  await context?.close();
  await stopHost?.();
});

/** A fresh page (own cookies) logged in as `role` through the login page. */
function loginAs(role) {
  return logIn(context, base, ACCOUNTS[role]);
}

async function knobOf(page) {
  return page.evaluate(() => globalThis.vxApp.list().find((b) => b.name === 'throttleKnob')?.handle);
}

async function throttle(page) {
  return page.evaluate(async () => (await (await fetch('/api/model')).json()).parameters.throttle);
}

test('a wrong password is refused on the login page without saying which part was wrong', async () => {
  const page = await context.newPage();
  await page.context().clearCookies();
  await page.goto(`${base}/login.html`);
  await page.fill('#login-user', 'otto');
  await page.fill('#login-password', 'not the password');
  await page.click('#login-submit');
  await until(async () => (await page.textContent('#login-message')).includes('Wrong user name or password'), 'the refusal');
  assert.match(page.url(), /login\.html/);
  assert.equal(await page.inputValue('#login-password'), '', 'the password box is cleared');
  assert.deepEqual(await violations(page), []);
  await page.screenshot({ path: path.join(shots(), 'access-login.png') });
  await page.close();
});

test('each role logs in and the header shows who and which role', async () => {
  for (const role of ['viewer', 'operator', 'engineer']) {
    const page = await loginAs(role);
    const badge = await page.textContent('#user-badge');
    assert.ok(badge.includes(ACCOUNTS[role].name) && badge.includes(role), `badge: ${badge}`);
    // Tools a role can never use are not there at all; an engineer has them.
    assert.equal(await page.isVisible('#save'), role === 'engineer', `save button for ${role}`);
    assert.equal(await page.locator('#journal-open').count(), role === 'engineer' ? 1 : 0, `journal for ${role}`);
    const editShown = await page.evaluate(() => [...document.querySelectorAll('.block .edit')].filter((b) => b.checkVisibility()).length);
    assert.equal(editShown > 0, role === 'engineer', `edit buttons for ${role}: ${editShown} shown`);
    assert.deepEqual(page.errors, []);
    await page.click('#logout');
    await page.waitForURL(/\/login\.html/);
    await page.close();
  }
});

test("a viewer's controls are disabled with the reason and an attempt is refused by the host", async () => {
  const page = await loginAs('viewer');
  const knob = await knobOf(page);
  const sel = surface(knob);
  await until(() => page.getAttribute(sel, 'aria-disabled').then((v) => v === 'true'), 'the knob to be marked disabled');
  assert.match(await page.getAttribute(sel, 'title'), /operator role/);
  await page.screenshot({ path: path.join(shots(), 'access-viewer.png') });
  const before = await throttle(page);
  await page.focus(sel);
  await page.keyboard.press('End');
  await page.click(sel, { force: true });
  const tuning = await page.evaluate(() => globalThis.vxApp.log.sent.filter((e) => e.msg.type === 'tuning').length);
  assert.equal(tuning, 0, 'the page sent a tuning event for a viewer');
  await until(async () => (await page.textContent('#errors')).includes('operator role'), 'the reason shown');
  // Past the page: the host refuses the message itself and nothing changes.
  await page.evaluate((h) => globalThis.vxApp.transport.send({ type: 'tuning', handle: h, event: 'ValueChanged', value: '95' }), knob);
  await until(() => page.evaluate(() => (globalThis.vxApp.lastError || '').includes('not allowed')), 'the host to refuse');
  await page.waitForTimeout(300);
  assert.equal(await throttle(page), before);
  await page.close();
});

test('an operator turns the knob and the journal shows it with the operator\'s name', async () => {
  const op = await loginAs('operator');
  const knob = await knobOf(op);
  const sel = surface(knob);
  await op.focus(sel);
  await op.keyboard.press('End');
  await until(() => op.evaluate(() => globalThis.vxApp.log.sent.some((e) => e.msg.type === 'tuning' && e.msg.event === 'ValueChanged')), 'the knob turn to be sent');
  const sentValue = await op.evaluate(() => globalThis.vxApp.log.sent.filter((e) => e.msg.type === 'tuning' && e.msg.event === 'ValueChanged').at(-1).msg.value);
  await until(async () => String(await throttle(op)) === String(Number(sentValue)), 'the model to take the value');
  await op.close();

  const eng = await loginAs('engineer');
  await eng.click('#journal-open');
  await eng.fill('#journal-filter input[name="user"]', 'otto');
  await eng.click('#journal-filter button[type="submit"]');
  const row = eng.locator('#journal tbody tr', { hasText: 'throttleKnob' }).first();
  await row.waitFor({ timeout: 10000 });
  const text = await row.textContent();
  assert.ok(text.includes('otto') && text.includes('operator') && text.includes('tuning'), `journal row: ${text}`);
  const cells = await row.locator('td').allTextContents();
  assert.equal(cells[6], '20', `the value before the turn: ${cells}`);
  assert.equal(Number(cells[7]), Number(sentValue), `the value after the turn: ${cells}`);
  assert.deepEqual(await violations(eng), [], 'the journal dialog');
  await eng.screenshot({ path: path.join(shots(), 'access-journal.png') });
  await eng.close();
});
