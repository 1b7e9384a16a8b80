// Alarms one click away, against a host of its own with users and the example
// model with alarms: the banner's counts and its one-click acknowledgement
// (a refusal said in the banner), the alarm list as a panel over the
// dashboard (header, banner, Alt+A; Escape and Close; focus back), the panel
// on a 390 px phone, and an operator shelving with a reason that the list and
// the journal then show. Screenshots of the panel on a phone in both themes.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { launch } from './browser.mjs';
import { startHostWithUsers, logIn } from './login.mjs';
import { until, ensureShotsDir } from './harness.mjs';

const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const ACCOUNTS = {
  viewer: { name: 'vale', password: 'vale-panel-Jd8s' },
  operator: { name: 'oona', password: 'oona-panel-Qw2x' },
  engineer: { name: 'enid', password: 'enid-panel-Lp5v' },
};
const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 };

let desktop, second, phone, base, stopHost;

async function violations(page) {
  await page.evaluate(AXE);
  return page.evaluate(async () => {
    const r = await globalThis.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join('; ')})`);
  });
}

before(async () => {
  ({ base, stop: stopHost } = await startHostWithUsers({ accounts: ACCOUNTS, model: 'alarms.json', prefix: 'vx-alarm-panel-', what: 'the host with users' }));
  desktop = await launch({ viewport: { width: 1280, height: 800 } });
  second = await launch({ viewport: { width: 1280, height: 800 } });
  phone = await launch(PHONE);
});

after(async () => {
  await desktop?.close();
  await second?.close();
  await phone?.close();
  await stopHost?.();
});

/** A page logged in as `role` (one page per browser context at a time: one cookie). */
function loginAs(context, role, query = '') {
  return logIn(context, base, ACCOUNTS[role], query);
}

/** Runs a script command as the engineer, over HTTP. */
async function script(call, args) {
  const login = await fetch(`${base}/api/login`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ user: ACCOUNTS.engineer.name, password: ACCOUNTS.engineer.password }) });
  const cookie = login.headers.get('set-cookie').split(';')[0];
  const r = await fetch(`${base}/api/script`, { method: 'POST', headers: { 'Content-Type': 'application/json', Cookie: cookie }, body: JSON.stringify({ call, args }) });
  const body = await r.json();
  assert.equal(body.ok, true, JSON.stringify(body));
  return body;
}

const stateOf = (page, name) => page.getAttribute(`#alarm-table tr[data-alarm="${name}"]`, 'data-state').catch(() => null);
const sentAlarms = (page) => page.evaluate(() => globalThis.vxApp.log.sent.filter((e) => e.msg.type === 'alarm').map((e) => e.msg));

/** Everything one can click, tap or focus inside `root` that is shown, with its box and name. */
function targets(page, root) {
  return page.evaluate((r) => {
    const sel = 'button, a[href], input:not([type="hidden"]), select, textarea, [role="button"], [tabindex]:not([tabindex="-1"])';
    const nameOf = (n) => (n.getAttribute('aria-label') || n.labels?.[0]?.textContent || n.textContent || n.title || '').trim();
    return [...document.querySelector(r).querySelectorAll(sel)].filter((n) => n.checkVisibility()).map((n) => {
      const b = n.getBoundingClientRect();
      return { what: `${n.tagName.toLowerCase()}${n.id ? `#${n.id}` : ''}${n.dataset.action ? `[${n.dataset.action}]` : ''}`, w: b.width, h: b.height, left: b.left, right: b.right,
        name: nameOf(n), cut: n.scrollWidth > n.clientWidth + 1 };
    });
  }, root);
}

test('the banner counts only the priorities with alarms and acknowledges the newest in one click; a refusal is said in the banner', async () => {
  await script('set', ['throttle', 20]);
  const viewer = await loginAs(second, 'viewer');
  await until(async () => !(await viewer.isHidden('#alarm-banner')), 'the banner of a model with alarms');
  // Nothing raised: no row of zeros, no acknowledge button.
  assert.equal(await viewer.isHidden('#alarm-banner .alarm-counts'), true, 'counts shown with no alarm');
  assert.doesNotMatch(await viewer.textContent('#alarm-banner'), /P\d:/);
  assert.equal(await viewer.isHidden('#alarm-ack-newest'), true);

  const op = await loginAs(desktop, 'operator');
  await script('set', ['throttle', 90]);
  await until(async () => (await stateOf(op, 'speedHigh')) === 'activeUnacknowledged', 'the alarm raised', 15000);
  const counts = await op.textContent('#alarm-banner .alarm-counts');
  assert.match(counts, /P2: 1 unacknowledged, 1 active/);
  assert.doesNotMatch(counts, /P1:|P4:/, `only the priorities with alarms: ${counts}`);
  assert.match(await op.textContent('#alarms-open'), /^Alarms \(\d\)$/);

  // The viewer's button says why it cannot, where it is.
  await until(() => viewer.isVisible('#alarm-ack-newest'), 'the viewer\'s acknowledge button');
  assert.equal(await viewer.getAttribute('#alarm-ack-newest', 'aria-disabled'), 'true');
  await viewer.click('#alarm-ack-newest', { force: true });
  await until(() => viewer.isVisible('#unavailable-tip'), 'the reason');
  assert.match(await viewer.textContent('#unavailable-tip'), /operator role/);
  assert.deepEqual(await sentAlarms(viewer), []);

  // The hot engine follows the speed: once it is raised too, the newest stays the same.
  await until(async () => (await stateOf(op, 'engineHot')) === 'activeUnacknowledged', 'the second alarm raised', 20000);
  // A refusal of the host is said in the banner: the button sent for an alarm that waits for nothing.
  await op.evaluate(() => { const b = document.getElementById('alarm-ack-newest'); b.dataset.name = 'levelLow'; });
  await op.click('#alarm-ack-newest');
  await until(async () => /Not acknowledged: .*levelLow.*waits for no acknowledgement/.test(await op.textContent('#alarm-banner-note')),
    async () => `the refusal in the banner (it says "${await op.textContent('#alarm-banner-note')}")`);
  // Drawn again (as the next alarm message would): the button names the newest again, the refusal stays said.
  await op.evaluate(() => globalThis.vxApp.alarms.render());
  assert.equal(await op.isVisible('#alarm-banner-note'), true);

  // One click acknowledges the newest.
  await until(async () => (await op.getAttribute('#alarm-ack-newest', 'data-name')) === 'engineHot', 'the newest named again');
  const newest = 'engineHot';
  const before = (await sentAlarms(op)).length;
  await op.click('#alarm-ack-newest');
  await until(async () => /activeAcknowledged|normal/.test(await stateOf(op, newest)), `the acknowledgement of ${newest}`, 15000);
  assert.equal((await sentAlarms(op)).length - before, 1, 'one request');
  assert.match(await op.textContent(`#alarm-table tr[data-alarm="${newest}"]`), /acknowledged by oona/);
  assert.deepEqual(op.errors, []);
  assert.deepEqual(viewer.errors, []);
  await op.close();
  await viewer.close();
});

test('the alarm list opens as a panel over the dashboard from the header, the banner and Alt+A, and closes with Escape or Close', async () => {
  const op = await loginAs(desktop, 'operator');
  await until(() => op.isVisible('#alarms-open'), 'the header\'s Alarms button');
  const inPanel = () => op.evaluate(() => document.getElementById('alarm-panel').open && !!document.querySelector('#alarm-panel #alarms'));
  const focusInPanel = () => op.evaluate(() => document.getElementById('alarm-panel').contains(document.activeElement));

  await op.click('#alarms-open');
  assert.equal(await inPanel(), true, 'the list in the open panel');
  assert.equal(await focusInPanel(), true, 'focus goes into the panel');
  assert.equal(await op.evaluate(() => document.getElementById('alarm-panel').matches(':modal')), true, 'a modal dialog');
  assert.equal(await op.getAttribute('#alarm-panel', 'aria-labelledby'), 'alarms-title');
  // The dashboard behind it is out of reach.
  await op.keyboard.press('Tab');
  await op.keyboard.press('Tab');
  assert.equal(await focusInPanel(), true, 'Tab stays in the panel');
  assert.deepEqual(await violations(op), [], 'axe, the panel open');
  await op.keyboard.press('Escape');
  assert.equal(await op.evaluate(() => document.getElementById('alarm-panel').open), false);
  assert.equal(await op.evaluate(() => document.activeElement?.id), 'alarms-open', 'focus comes back');
  // The dialog's close event, which moves the list back, comes after Escape's key event.
  await until(async () => (await op.evaluate(() => document.getElementById('alarms').parentElement.id)) === '', 'the list back under the blocks');
  assert.equal(await op.evaluate(() => !!document.getElementById('alarms').closest('dialog')), false);

  // From anywhere: Alt+A while a block's control has focus.
  await op.focus('section.block .surface');
  await op.keyboard.press('Alt+KeyA');
  assert.equal(await inPanel(), true, 'Alt+A opens the panel');
  await op.click('#alarm-panel-close');
  assert.equal(await op.evaluate(() => document.getElementById('alarm-panel').open), false, 'Close closes it');

  await op.click('#alarm-banner-open');
  assert.equal(await inPanel(), true, 'the banner opens it');
  await op.keyboard.press('Alt+KeyA');
  assert.equal(await op.evaluate(() => document.getElementById('alarm-panel').open), false, 'Alt+A again closes it');
  assert.deepEqual(op.errors, []);
  await op.close();
});

test('on a 390 px phone the panel fills the screen: stacked rows, whole words, every action reachable and 44 px', async () => {
  await script('set', ['throttle', 90]);
  const dir = ensureShotsDir();
  for (const theme of ['light', 'dark']) {
    const page = await loginAs(phone, 'operator', `?theme=${theme}`);
    await until(async () => (await page.locator('#alarm-table tr[data-alarm]').count()) > 0 || !(await page.isHidden('#alarm-ack-newest')), 'an alarm listed');
    await page.click('#alarm-banner-open');
    await page.waitForSelector('#alarm-panel[open] #alarm-table tr[data-alarm]');
    const box = await page.locator('#alarm-panel').boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= PHONE.viewport.width + 0.5, `the panel is ${box.width} px wide at ${box.x}`);
    const wide = await page.evaluate(() => { const d = document.getElementById('alarm-panel'); return { scroll: d.scrollWidth, client: d.clientWidth, page: document.documentElement.scrollWidth }; });
    assert.ok(wide.scroll <= wide.client + 1, `the panel scrolls sideways: ${JSON.stringify(wide)}`);
    assert.ok(wide.page <= PHONE.viewport.width, `the page scrolls sideways: ${JSON.stringify(wide)}`);
    // Each alarm a stack of lines, not a row of columns.
    assert.equal(await page.locator('#alarm-table tr[data-alarm]').first().evaluate((n) => getComputedStyle(n).display), 'block');
    const list = await targets(page, '#alarm-panel');
    assert.ok(list.some((t) => t.what.includes('[ack]') || t.what.includes('[shelve]')), `actions in the panel: ${list.map((t) => t.what)}`);
    const bad = list.filter((t) => t.w < 43.5 || t.h < 43.5 || t.left < -0.5 || t.right > PHONE.viewport.width + 0.5 || t.cut || !/[\p{L}\p{N}]/u.test(t.name))
      .map((t) => `${t.what} "${t.name}" ${t.w.toFixed(0)}x${t.h.toFixed(0)} at ${t.left.toFixed(0)}..${t.right.toFixed(0)}${t.cut ? ' cut' : ''}`);
    assert.deepEqual(bad, [], `${theme}: targets too small, off the screen, cut short or without words`);
    // The last action of the list can be scrolled to and used.
    const last = page.locator('#alarm-table td.actions button').last();
    await last.scrollIntoViewIfNeeded();
    assert.equal(await last.isVisible(), true);
    assert.deepEqual(await violations(page), [], `${theme}: axe`);
    await page.evaluate(() => document.activeElement?.blur());
    await page.screenshot({ path: path.join(dir, `alarm-panel-390x844-${theme}.png`) });
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

test('an operator shelves for a chosen time with a reason: an empty reason is refused under the field; the list and the journal say who, until when and why', async () => {
  await script('set', ['throttle', 90]);
  const op = await loginAs(desktop, 'operator');
  await op.click('#alarms-open');
  const shelveBtn = '#alarm-panel #alarm-table tr[data-alarm="speedHigh"] button[data-action="shelve"]';
  await op.waitForSelector(shelveBtn, { timeout: 15000 });
  await op.click(shelveBtn);
  await op.waitForSelector('#alarm-shelve[open]');
  assert.equal(await op.evaluate(() => document.activeElement?.id), 'alarm-shelve-reason', 'focus in the reason');
  assert.deepEqual(await op.locator('#alarm-shelve-duration option').allTextContents(), ['15 min', '1 h', '4 h', '8 h'], 'up to the host\'s 8 h');
  assert.deepEqual(await violations(op), [], 'axe, the shelving form');

  // The host refuses a shelve without a reason; the form says so under the field.
  await op.click('#alarm-shelve-apply');
  await until(async () => (await op.textContent('#alarm-shelve-error')).includes('Not shelved: say why the alarm is shelved (a reason is required)'), 'the refusal under the field');
  assert.equal(await op.getAttribute('#alarm-shelve-reason', 'aria-invalid'), 'true');
  assert.equal(await op.getAttribute('#alarm-shelve-reason', 'aria-describedby'), 'alarm-shelve-error');
  assert.equal(await op.evaluate(() => document.getElementById('alarm-shelve').open), true, 'the form stays open');
  const sent = (await sentAlarms(op)).filter((m) => m.action === 'shelve');
  assert.equal(sent.length, 1, 'the empty reason went to the host, which refused it');

  await op.fill('#alarm-shelve-reason', 'Sensor being replaced');
  await op.selectOption('#alarm-shelve-duration', '3600');
  await op.click('#alarm-shelve-apply');
  await until(async () => !(await op.evaluate(() => document.getElementById('alarm-shelve').open)), 'the form to close once shelved');
  const row = op.locator('#alarm-table tr[data-alarm="speedHigh"]');
  await until(async () => /Shelved by oona until \d\d:\d\d \(1 h left\)/.test(await row.textContent()), async () => `the row to say so ("${await row.textContent()}")`);
  assert.match(await row.textContent(), /Reason: Sensor being replaced/);
  assert.equal(await op.locator('#alarm-table tr[data-alarm="speedHigh"] button[data-action="unshelve"]').count(), 1);

  // The journal has the row with the duration and the reason.
  await op.click('#alarm-journal-open');
  const rows = await until(async () => {
    const all = await op.locator('#alarm-journal-rows tr[data-event="shelved"]').allTextContents();
    return all.length ? all : null;
  }, 'the shelve in the journal');
  assert.match(rows[0], /speedHigh/);
  assert.match(rows[0], /oona/);
  assert.match(rows[0], /for 3600 s; reason: Sensor being replaced/);
  assert.deepEqual(await violations(op), [], 'axe, the journal over the panel');
  await op.click('#alarm-journal-close');

  await op.click('#alarm-table tr[data-alarm="speedHigh"] button[data-action="unshelve"]');
  await until(async () => !/Shelved/.test(await row.textContent().catch(() => '')), 'the shelf ended', 15000);
  assert.deepEqual(op.errors, []);
  await op.close();
});
