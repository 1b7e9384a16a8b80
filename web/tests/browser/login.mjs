// A host of a test's own with a users file (one account per role), and
// logging in to it through the login page: shared by the page tests of roles.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { REPO_ROOT, until } from './harness.mjs';

function hostBinary() {
  const bin = process.env.VX_HOST_BIN || path.join(REPO_ROOT, 'build', 'release', 'server', 'app', 'vx_hmi_server');
  if (!fs.existsSync(bin)) throw new Error(`server not found at ${bin} (set VX_HOST_BIN)`);
  return bin;
}

/**
 * Starts a host with `accounts` ({role: {name, password}}) as its users, a
 * copy of server/models/`model` and an audit database, in a new directory
 * named after `prefix`. `what` names the host in a timeout's message.
 * Returns {base, work, endHost(), stop()}: endHost() ends the host and waits
 * for it, stop() does that and removes the directory.
 */
export async function startHostWithUsers({ accounts, model, prefix, what = 'the host with users' }) {
  const bin = hostBinary();
  const work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  const users = Object.entries(accounts).map(([role, a]) => {
    const r = spawnSync(bin, ['--hash-password'], { input: `${a.password}\n`, encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    return { name: a.name, passwordHash: r.stdout.trim(), roles: [role] };
  });
  fs.writeFileSync(path.join(work, 'users.json'), JSON.stringify({ users }), { mode: 0o600 });
  fs.copyFileSync(path.join(REPO_ROOT, 'server', 'models', model), path.join(work, 'model.json'));
  const host = spawn(bin, ['--port', '0', '--users', path.join(work, 'users.json'), '--model', path.join(work, 'model.json'),
    '--audit-db', path.join(work, 'audit.sqlite')], { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  host.stdout.on('data', (d) => { out += d; });
  host.stderr.on('data', () => {});
  const exited = new Promise((r) => host.once('exit', r));
  const endHost = async () => {
    if (host.exitCode === null) host.kill('SIGTERM');
    await exited;
  };
  const stop = async () => {
    await endHost();
    fs.rmSync(work, { recursive: true, force: true });
  };
  try {
    const base = await until(() => out.match(/Serving (http:\/\/127\.0\.0\.1:\d+)\//)?.[1], `${what} to start`, 20000);
    return { base, work, endHost, stop };
  } catch (e) {
    await stop();
    throw e;
  }
}

/**
 * A new page of `context` logged in as `account` ({name, password}) through
 * the login page, at `${base}/${query}`, once the dashboard is ready. Page
 * errors collect in page.errors. One context holds one cookie: each login
 * replaces it, so a test keeps one page per context open at a time.
 */
export async function logIn(context, base, account, query = '') {
  const page = await context.newPage();
  await page.context().clearCookies();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  await page.goto(`${base}/${query}`);
  await page.waitForURL(/\/login\.html/);
  await page.fill('#login-user', account.name);
  await page.fill('#login-password', account.password);
  await page.click('#login-submit');
  await page.waitForURL(`${base}/${query}`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true' && globalThis.vxApp?.list().length > 0);
  return page;
}
