// Restarts seen from an open page, against hosts of the test's own: a kept
// session carries on without a login, a session an engineer ended leads to
// the login page, which says why and goes back to the page, and what an
// operator set comes back without a save unless the model file changed.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from './browser.mjs';
import { startHost, until } from './harness.mjs';

const OTTO = { name: 'otto', password: 'otto-restarts-Zr8w', roles: ['operator'] };
const ERIN = { name: 'erin', password: 'erin-restarts-Hy3u', roles: ['engineer'] };

let context, work, usersFile;
const hashes = {};

function writeUsers(list) {
  const users = list.map((u) => ({ name: u.name, passwordHash: hashes[u.name], roles: u.roles }));
  fs.writeFileSync(usersFile, JSON.stringify({ users }), { mode: 0o600 });
}

function hostArgs() { return ['--users', usersFile, '--audit-db', path.join(work, 'audit.sqlite')]; }

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-restarts-'));
  usersFile = path.join(work, 'users.json');
  for (const u of [OTTO, ERIN]) {
    const r = spawnSync(process.env.VX_HOST_BIN, ['--hash-password'], { input: `${u.password}\n`, encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    hashes[u.name] = r.stdout.trim();
  }
  writeUsers([OTTO, ERIN]);
  context = await launch();
});

after(async () => {
  await context?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

async function logIn(page, user) {
  await page.waitForSelector('#login-form');
  await page.fill('#login-user', user.name);
  await page.fill('#login-password', user.password);
  await page.click('#login-submit');
}

const linkState = (page) => page.evaluate(() => document.getElementById('status')?.dataset.state || '');

test('a restart with users: the same page carries on within 2 s of the host answering, without a login', async () => {
  let host = await startHost({ dir: work, args: hostArgs() });
  const page = await context.newPage();
  try {
    await page.goto(`${host.url}/?screen=restarts`);
    await logIn(page, OTTO);
    await page.waitForFunction(() => document.getElementById('status')?.dataset.state === 'open');
    const where = page.url();
    assert.match(where, /\/\?screen=restarts$/);
    const port = host.port;
    await host.stop();
    await until(async () => (await linkState(page)) !== 'open', 'the page to see the host gone', 5000);
    // Down long enough for the page's pauses to have grown to their longest.
    await page.waitForTimeout(4000);
    host = await startHost({ port, dir: work, args: hostArgs() });
    const answering = Date.now();
    await until(async () => (await linkState(page)) === 'open', 'the page to be connected again', 5000, 20)
      .catch(async (e) => { throw new Error(`${e.message} at ${page.url()}; host: ${host.log()}`); });
    const back = Date.now() - answering;
    assert.ok(back < 2000, `connected again ${back} ms after the host answered`);
    assert.match(host.log(), /1 session\(s\) kept from before the restart/);
    // And it stays: no move to the login page a moment later.
    await page.waitForTimeout(2500);
    assert.equal(page.url(), where);
    assert.equal(await linkState(page), 'open');
    assert.equal(await page.locator('#user-badge strong').textContent(), 'otto');
    console.log(`# figure: page connected again ${back} ms after the restarted host answered`);
  } finally {
    await page.close();
    await host.stop();
  }
});

test('a session an engineer ended: the login page says why and, after the login, goes back to the page', async () => {
  writeUsers([OTTO, ERIN]);
  await context.clearCookies();
  const host = await startHost({ dir: work, args: hostArgs() });
  const page = await context.newPage();
  try {
    await page.goto(`${host.url}/?screen=revoked`);
    await logIn(page, OTTO);
    await page.waitForFunction(() => document.getElementById('status')?.dataset.state === 'open');
    // The engineer takes otto out of the users file and has the host read it.
    writeUsers([ERIN]);
    host.signal('SIGHUP');
    await page.waitForURL(/\/login\.html\?/, { timeout: 15000 });
    const note = page.locator('#login-ended');
    assert.equal(await note.isVisible(), true);
    assert.equal(await note.textContent(), 'Your session ended: you were signed out by an engineer.');
    // Let back in: the login leads to the page that was open.
    writeUsers([OTTO, ERIN]);
    host.signal('SIGHUP');
    await until(() => /users file read again[^]*users file read again/.test(host.log()), 'the users file to be read again', 5000);
    await logIn(page, OTTO);
    await page.waitForURL(/\/\?screen=revoked$/, { timeout: 10000 });
    await page.waitForFunction(() => document.getElementById('status')?.dataset.state === 'open');
  } finally {
    await page.close();
    await host.stop();
  }
});

const sliderOf = (page) => page.evaluate(() => globalThis.vxApp.list().find((b) => b.name === 'setpointSlider')?.handle);
const shownValue = (page, handle) => page.getAttribute(`section.block[data-handle="${handle}"] .surface`, 'aria-valuenow');
async function setpointOf(url) { return (await (await fetch(`${url}/api/model`)).json()).parameters.setpoint; }

test('an operator\'s setpoint survives a restart without a save; a changed model file wins and the page says so once', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-restarts-values-'));
  let host = await startHost({ dir });
  const page = await context.newPage();
  try {
    const original = fs.readFileSync(host.modelFile, 'utf8');
    await page.goto(`${host.url}/`);
    await page.waitForFunction(() => document.body.dataset.ready === 'true' && globalThis.vxApp?.list().length > 0);
    const slider = await sliderOf(page);
    assert.equal(await setpointOf(host.url), 40);
    await page.focus(`section.block[data-handle="${slider}"] .surface`);
    await page.keyboard.press('End');
    await until(async () => (await setpointOf(host.url)) === 100, 'the host to take the setpoint');
    const port = host.port;
    await host.stop();
    host = await startHost({ port, dir });
    assert.equal(fs.readFileSync(host.modelFile, 'utf8'), original, 'nothing was saved');
    assert.equal(await setpointOf(host.url), 100);
    await page.waitForFunction(() => document.getElementById('status')?.dataset.state === 'open');
    await until(async () => (await shownValue(page, await sliderOf(page))) === '100', 'the page to show the kept setpoint');
    assert.equal(await page.locator('#start-notice').count(), 0, 'nothing to say: the file did not change');

    // While the host is down the file changes: its setpoint wins, and the page says so.
    await host.stop();
    fs.writeFileSync(host.modelFile, original.replace('"setpoint": 40', '"setpoint": 45'));
    host = await startHost({ port, dir });
    const notice = page.locator('#start-notice');
    await notice.waitFor({ timeout: 5000 });
    assert.match(await notice.textContent(), /model file changed/);
    await until(async () => (await shownValue(page, await sliderOf(page))) === '45', 'the page to show the file\'s setpoint');
    await notice.getByRole('button', { name: 'Dismiss' }).click();
    assert.equal(await notice.count(), 0);
    // Once: the same word on the next greeting (a reconnect) is not shown again.
    const hellos = await page.evaluate(() => globalThis.vxApp.hellos);
    await page.evaluate(() => globalThis.vxApp.transport.ws.close());
    await until(() => page.evaluate((n) => globalThis.vxApp.hellos > n, hellos), 'the page to be greeted again');
    assert.equal(await page.locator('#start-notice').count(), 0);
  } finally {
    await page.close();
    await host.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
