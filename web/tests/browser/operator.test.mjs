// The operator's and the wall screen's views, against a host of its own with
// users and the example model with alarms: what each role sees, how a control
// the role may not use says why, the kiosk view, target sizes, the header
// that neither wraps nor jumps, and screenshots of the views in both themes.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { launch } from './browser.mjs';
import { startHostWithUsers, logIn } from './login.mjs';
import { until, surface, startHost, openDashboard, ensureShotsDir } from './harness.mjs';

const ACCOUNTS = {
  viewer: { name: 'vita', password: 'vita-view-Rr7k' },
  operator: { name: 'omar', password: 'omar-view-Zs2p' },
  engineer: { name: 'elke', password: 'elke-view-Mn5t' },
};
const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

async function violations(page) {
  await page.evaluate(AXE);
  return page.evaluate(async () => {
    const r = await globalThis.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(' ')).slice(0, 3).join('; ')})`);
  });
}

const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 };

let desktop, phone, base, stopHost;

before(async () => {
  ({ base, stop: stopHost } = await startHostWithUsers({ accounts: ACCOUNTS, model: 'alarms.json', prefix: 'vx-operator-page-', what: 'the host with users' }));
  desktop = await launch({ viewport: { width: 1280, height: 800 } });
  phone = await launch(PHONE);
});

after(async () => {
  await desktop?.close();
  await phone?.close();
  await stopHost?.();
});

/** A page logged in as `role` through the login page, at `/${query}` (one page per browser at a time: one cookie). */
async function loginAs(context, role, query = '') {
  const page = await logIn(context, base, ACCOUNTS[role], query);
  await page.waitForFunction(() => globalThis.vxApp.list().every((b) => b.built || !b.visible));
  await page.waitForTimeout(300);
  return page;
}

const handleOf = (page, name) => page.evaluate((n) => globalThis.vxApp.list().find((b) => b.name === n)?.handle, name);
const alarmRow = (page) => page.locator('#alarm-table tr[data-alarm="speedHigh"]');

/** Editing tools of any kind that are shown (visible to the eye or reachable). */
const EDITING = ['#edit-mode', '#save', '#edit-bar', '#add-block', '#undo', '#redo', '#import', '#import-file', '#export', '.block .edit', '.block-tools', '.page-tools button', '#alarm-edit-open'];
function shownEditing(page) {
  return page.evaluate((sels) => sels.flatMap((s) => [...document.querySelectorAll(s)].filter((n) => n.checkVisibility()).map(() => s)), EDITING);
}

/** Everything one can click, tap or focus that is shown, with its box and name. */
function targets(page) {
  return page.evaluate(() => {
    const sel = 'button, a[href], input:not([type="hidden"]), select, textarea, [role="slider"], [role="switch"], [role="button"], [role="radio"], [role="tab"], [tabindex]:not([tabindex="-1"])';
    const nameOf = (n) => {
      const by = n.getAttribute('aria-labelledby');
      return (n.getAttribute('aria-label') || (by ? by.split(/\s+/).map((id) => document.getElementById(id)?.textContent || '').join(' ') : '')
        || n.labels?.[0]?.textContent || n.textContent || n.title || n.value || '').trim();
    };
    // What is hidden from everyone (the file input behind Import) is reached through a target of its own.
    return [...document.querySelectorAll(sel)].filter((n) => n.checkVisibility() && !n.closest('[aria-hidden="true"]')).map((n) => {
      const r = n.getBoundingClientRect();
      return { what: `${n.tagName.toLowerCase()}${n.id ? `#${n.id}` : ''}${n.className && typeof n.className === 'string' ? `.${n.className.split(' ')[0]}` : ''}`, w: r.width, h: r.height, name: nameOf(n) };
    });
  });
}

/** A real click in the middle of an element, whatever it says about itself (a disabled one included). */
async function clickAt(page, sel) {
  await page.locator(sel).scrollIntoViewIfNeeded();
  const b = await page.locator(sel).boundingBox();
  await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2);
}

async function raiseSpeedAlarm() {
  const op = await loginAs(desktop, 'operator');
  const knob = await handleOf(op, 'throttleKnob');
  await op.focus(surface(knob));
  await op.keyboard.press('End');
  await alarmRow(op).waitFor({ timeout: 15000 });
  await op.close();
}

test('a viewer finds no editing tools, and every control it may not use looks disabled and says why on focus and on hover', async () => {
  await raiseSpeedAlarm();
  const page = await loginAs(desktop, 'viewer');
  assert.deepEqual(await shownEditing(page), [], 'editing tools shown to a viewer');
  await alarmRow(page).waitFor({ timeout: 15000 });
  const controls = await page.evaluate(() => [...document.querySelectorAll('.surface[role="slider"], .surface[role="switch"], .surface[role="button"], .radio, #alarm-table button[data-action="ack"], #alarm-ack-all')]
    .filter((n) => n.checkVisibility())
    .map((n) => {
      // A selector that still finds it when its block draws it again.
      const block = n.closest('section.block');
      const sel = n.id ? `#${n.id}` : block ? `section.block[data-handle="${block.dataset.handle}"] ${n.classList.contains('radio') ? `.radio[data-index="${n.dataset.index}"]` : '.surface'}`
        : `#alarm-table button[data-action="ack"][data-name="${n.dataset.name}"]`;
      return { sel, what: n.getAttribute('aria-label') || block?.querySelector('h2')?.textContent || n.id };
    }));
  assert.ok(controls.length >= 8, `controls: ${controls.map((c) => c.what)}`);
  const tip = page.locator('#unavailable-tip');
  for (const c of controls) {
    const el = page.locator(c.sel);
    const state = await el.evaluate((n) => ({ disabled: n.getAttribute('aria-disabled'), reason: n.dataset.reason || '', opacity: Number(getComputedStyle(n).opacity) }));
    assert.equal(state.disabled, 'true', `${c.what} is marked disabled`);
    assert.match(state.reason, /operator role/, `${c.what} has the reason`);
    assert.ok(state.opacity < 1, `${c.what} looks disabled (opacity ${state.opacity})`);
    // Focus: the tip shows the reason and the control is described by it.
    await el.focus();
    await until(() => tip.isVisible(), `the tip on focus of ${c.what}`);
    assert.equal(await tip.textContent(), state.reason, `${c.what}: tip on focus`);
    assert.ok((await el.getAttribute('aria-describedby') || '').split(' ').includes('unavailable-tip'), `${c.what} is described by the tip`);
    await el.evaluate((n) => n.blur());
    await page.mouse.move(1, 1);
    await until(async () => !(await tip.isVisible()), `the tip to go after ${c.what}`);
    // Hover: the same reason.
    await el.hover({ force: true });
    await until(() => tip.isVisible(), `the tip on hover of ${c.what}`);
    assert.equal(await tip.textContent(), state.reason, `${c.what}: tip on hover`);
    await page.mouse.move(1, 1);
    await until(async () => !(await tip.isVisible()), `the tip to go after hovering ${c.what}`);
  }
  // Clicking any of them sends nothing.
  const sentBefore = await page.evaluate(() => globalThis.vxApp.log.sent.filter((e) => e.msg.type !== 'param' || e.msg.name !== 'cachedValues').length);
  for (const c of controls) await clickAt(page, c.sel);
  await page.waitForTimeout(200);
  const sentAfter = await page.evaluate(() => globalThis.vxApp.log.sent.filter((e) => e.msg.type !== 'param' || e.msg.name !== 'cachedValues').length);
  assert.equal(sentAfter, sentBefore, 'a click on a disabled control sent something');
  // The reason shown, for the eye and for axe.
  const knob = await handleOf(page, 'throttleKnob');
  await page.focus(surface(knob));
  await until(() => tip.isVisible(), 'the tip on the knob');
  await page.screenshot({ path: path.join(ensureShotsDir(), 'viewer-reason-1280x800-light.png') });
  assert.deepEqual(await violations(page), [], 'the viewer\'s page with a reason shown');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('an operator sees no editing tools, no Edit on the cards, and a header that stays on top', async () => {
  const page = await loginAs(desktop, 'operator');
  assert.equal(await page.evaluate(() => document.body.dataset.view), 'operator');
  assert.deepEqual(await shownEditing(page), [], 'editing tools shown to an operator');
  assert.equal(await page.isVisible('#theme-toggle'), false, 'the theme button');
  assert.ok(await page.isVisible('#user-badge') && await page.isVisible('#logout'), 'the user and the way out');
  // The operator's controls are not disabled.
  const knob = await handleOf(page, 'throttleKnob');
  assert.equal(await page.getAttribute(surface(knob), 'aria-disabled'), null);
  const h0 = (await page.locator('header.top').boundingBox()).height;
  await page.evaluate(() => scrollTo(0, document.documentElement.scrollHeight));
  await page.waitForTimeout(200);
  const top = await page.evaluate(() => ({ y: scrollY, header: document.querySelector('header.top').getBoundingClientRect().toJSON() }));
  assert.ok(top.y > 100, `the page scrolled (${top.y})`);
  assert.equal(Math.round(top.header.top), 0, 'the header stays on top');
  assert.equal(top.header.height, h0, 'and keeps its height');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('the kiosk view (?kiosk) has no buttons in its header and no editing anywhere, even for an engineer', async () => {
  for (const role of ['operator', 'engineer']) {
    const page = await loginAs(desktop, role, '?kiosk');
    assert.equal(await page.evaluate(() => document.body.dataset.view), 'kiosk');
    const buttons = await page.evaluate(() => [...document.querySelectorAll('header.top button, header.top a')].filter((n) => n.checkVisibility()).map((n) => n.textContent));
    assert.deepEqual(buttons, [], `${role}: header buttons`);
    assert.deepEqual(await shownEditing(page), [], `${role}: editing tools`);
    assert.ok(await page.isVisible('#status') && await page.isVisible('#user-badge'), `${role}: the connection and the user are shown`);
    // Full screen is asked for on the first gesture (browsers allow it only then).
    await page.mouse.click(640, 780);
    await until(() => page.evaluate(() => !!document.fullscreenElement), `${role}: full screen`);
    await page.evaluate(() => document.exitFullscreen());
    assert.deepEqual(page.errors, []);
    await page.close();
  }
});

for (const [device, min] of [['desktop', 24], ['phone', 44]]) {
  test(`in the engineer, operator and kiosk views every target is at least ${min}x${min} px and has a name in words, the alarm panel too (${device})`, async () => {
    await raiseSpeedAlarm();
    for (const [role, query] of [['operator', ''], ['operator', '?kiosk'], ['engineer', '']]) {
      const page = await loginAs(device === 'phone' ? phone : desktop, role, query);
      const view = `${device} ${role}${query}`;
      await alarmRow(page).waitFor({ timeout: 15000 });
      const list = await targets(page);
      if (role === 'engineer') {
        // The engineer's view is also its edit mode: the tools on every card and the edit bar.
        await page.click('#edit-mode');
        await page.waitForSelector('#edit-bar:not([hidden])');
        list.push(...await targets(page));
        await page.click('#edit-mode');
      }
      // With the alarm panel open: what it adds (the dashboard behind it was measured already).
      await page.click('#alarm-banner-open');
      await page.waitForSelector('#alarm-panel[open]');
      const panel = await targets(page);
      for (const theme of ['light', 'dark']) {
        await page.evaluate((t) => globalThis.vxApp.setTheme(t), theme);
        assert.deepEqual(await violations(page), [], `${view}: axe with the alarm panel open, ${theme} theme`);
      }
      await page.evaluate(() => globalThis.vxApp.setTheme('light'));
      await page.keyboard.press('Escape');
      list.push(...panel);
      assert.ok(list.length >= 10, `targets: ${list.length}`);
      const small = list.filter((t) => t.w < min - 0.5 || t.h < min - 0.5).map((t) => `${t.what} "${t.name}" ${t.w.toFixed(0)}x${t.h.toFixed(0)}`);
      assert.deepEqual([...new Set(small)], [], `${view}: targets under ${min} px`);
      const unnamed = list.filter((t) => !/[\p{L}\p{N}]/u.test(t.name)).map((t) => `${t.what} "${t.name}"`);
      assert.deepEqual([...new Set(unnamed)], [], `${view}: targets without a name in words`);
      // A phone widens its layout to what overflows, so the width is the device's own.
      if (device === 'phone') {
        const wide = await page.evaluate(() => document.documentElement.scrollWidth);
        assert.ok(wide <= PHONE.viewport.width, `${view}: the page is ${wide} px wide: it scrolls sideways`);
      }
      assert.deepEqual(await violations(page), [], `${view}: axe`);
      await page.close();
    }
  });
}

test("the engineer's edit bar: Undo and Redo look disabled and say why, the hidden file input takes no Tab stop", async () => {
  const page = await loginAs(desktop, 'engineer');
  await page.click('#edit-mode');
  await page.waitForSelector('#edit-bar:not([hidden])');
  for (const [id, reason] of [['#undo', 'Nothing to undo.'], ['#redo', 'Nothing to redo.']]) {
    const st = await page.locator(id).evaluate((n) => ({ disabled: n.getAttribute('aria-disabled'), reason: n.dataset.reason, opacity: Number(getComputedStyle(n).opacity), border: getComputedStyle(n).borderStyle }));
    assert.deepEqual({ disabled: st.disabled, reason: st.reason }, { disabled: 'true', reason }, id);
    assert.ok(st.opacity < 1 && st.border === 'dashed', `${id} looks disabled: ${JSON.stringify(st)}`);
    await page.focus(id);
    assert.equal(await page.locator('#unavailable-tip').textContent(), reason);
  }
  const edits = await page.evaluate(() => globalThis.vxApp.log.sent.filter((e) => e.msg.type === 'edit').length);
  await clickAt(page, '#undo');
  assert.equal(await page.evaluate(() => globalThis.vxApp.log.sent.filter((e) => e.msg.type === 'edit').length), edits, 'Undo with nothing to undo sent an edit');
  // Tab from the first tool of the bar past its last one.
  await page.focus('#add-block');
  const visited = [];
  // The bar's tools grow; go one stop past Import (or give up after 24).
  for (let i = 0; i < 24 && visited.at(-2) !== 'import'; i++) {
    await page.keyboard.press('Tab');
    visited.push(await page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName));
  }
  assert.ok(visited.includes('import'), `the Tab order reaches Import: ${visited}`);
  assert.ok(!visited.includes('import-file'), `the file input took a Tab stop: ${visited}`);
  await page.click('#edit-mode');
  await page.close();
});

test('the header keeps one line and its height when the connection goes (full and kiosk view, desktop and phone)', async () => {
  for (const [device, context] of [['desktop', desktop], ['phone', phone]]) {
    for (const query of ['', '?kiosk']) {
      const own = await startHost();
      const page = await openDashboard(context, { url: `${own.url}/${query}` });
      const before = await page.locator('header.top').boundingBox();
      await own.stop();
      await until(async () => (await page.getAttribute('#status', 'data-state')) === 'closed', 'the page to see the host gone', 15000);
      const afterBox = await page.locator('header.top').boundingBox();
      assert.equal(afterBox.height, before.height, `${device}${query}: the header went from ${before.height} to ${afterBox.height} px`);
      // Said in full where it is cut.
      assert.match(await page.getAttribute('#status', 'title'), /Disconnected/);
      await page.close();
    }
  }
});

test('screenshots of the operator view (desktop and phone) and the kiosk view, both themes', async () => {
  const dir = ensureShotsDir();
  await raiseSpeedAlarm();
  for (const theme of ['light', 'dark']) {
    for (const [name, context, query] of [['operator-1280x800', desktop, ''], ['operator-390x844', phone, ''], ['kiosk-1280x800', desktop, '?kiosk']]) {
      const q = `${query ? `${query}&` : '?'}theme=${theme}`;
      const page = await loginAs(context, 'operator', q);
      assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), theme, '?theme sets the theme');
      await page.screenshot({ path: path.join(dir, `${name}-${theme}.png`) });
      if (name.startsWith('operator-390')) {
        // Blocks are drawn when first seen: scroll through before the whole page is taken.
        for (const h of await page.evaluate(() => globalThis.vxApp.list().map((b) => b.handle))) {
          await page.evaluate((x) => document.querySelector(`section.block[data-handle="${x}"]`).scrollIntoView(), h);
          await page.waitForFunction((x) => globalThis.vxApp.blocks.get(x).built, h);
        }
        await page.evaluate(() => scrollTo(0, 0));
        await page.waitForTimeout(200);
        await page.screenshot({ path: path.join(dir, `${name}-${theme}-full.png`), fullPage: true });
      }
      assert.deepEqual(page.errors, []);
      await page.close();
    }
  }
});
