// Where the login page goes after a login: the `next` page when it is on
// this site, the start page for anything the browser would read as another
// site. Against a host of its own started with a users file.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from './browser.mjs';
import { REPO_ROOT, until } from './harness.mjs';

const NAME = 'rita';
const PASSWORD = 'rita-redirect-Qm4z';

let context, host, base, work;

function hostBinary() {
  const bin = process.env.VX_HOST_BIN || path.join(REPO_ROOT, 'build', 'release', 'server', 'app', 'vx_hmi_server');
  if (!fs.existsSync(bin)) throw new Error(`server not found at ${bin} (set VX_HOST_BIN)`);
  return bin;
}

before(async () => {
  const bin = hostBinary();
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-login-next-'));
  const r = spawnSync(bin, ['--hash-password'], { input: `${PASSWORD}\n`, encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const users = [{ name: NAME, passwordHash: r.stdout.trim(), roles: ['viewer'] }];
  fs.writeFileSync(path.join(work, 'users.json'), JSON.stringify({ users }), { mode: 0o600 });
  host = spawn(bin, ['--port', '0', '--users', path.join(work, 'users.json'), '--audit-db', path.join(work, 'audit.sqlite')],
    { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '', err = '';
  host.stdout.on('data', (d) => { out += d; });
  host.stderr.on('data', (d) => { err += d; });
  base = await until(() => {
    if (host.exitCode !== null) throw new Error(`the host stopped: ${err}`);
    return out.match(/Serving (http:\/\/127\.0\.0\.1:\d+)\//)?.[1];
  }, 'the host to start', 20000);
  context = await launch();
});

after(async () => {
  await context?.close();
  if (host && host.exitCode === null) {
    host.kill('SIGTERM');
    await new Promise((r) => host.once('exit', r));
  }
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// `next` as the page reads it (before encoding into the query), and the
// page expected after the login; null: somewhere on this site, any path.
const TARGETS = () => [
  ['/\t/evil.example/path', '/'],
  ['/\n/evil.example/path', '/'],
  ['/\r\n/evil.example', '/'],
  ['/\\evil.example/path', '/'],
  ['\\\\evil.example/path', '/'],
  ['\\/evil.example', '/'],
  ['//evil.example/path', '/'],
  ['///evil.example', '/'],
  [' //evil.example', '/'],
  ['\t//evil.example', '/'],
  ['https://evil.example/', '/'],
  ['https:evil.example', '/'],
  ['HTTPS://EVIL.EXAMPLE', '/'],
  [`${base.replace('127.0.0.1', 'localhost')}/`, '/'],
  ['javascript:alert(document.domain)', '/'],
  ['data:text/html,<p>elsewhere</p>', '/'],
  ['http://[::1', '/'],
  ['', '/'],
  ['/.//evil.example', null],
  ['/index.html', '/index.html'],
  ['/?view=trends#top', '/?view=trends#top'],
  [`${base}/index.html?x=1`, '/index.html?x=1'],
];

test('after the login only a page of this site is followed, anything else goes to the start page', async () => {
  const offSite = [];
  const page = await context.newPage();
  // Nothing leaves the machine: an off-site request is answered here and noted.
  await page.route((url) => !url.href.startsWith(`${base}/`), (route) => {
    offSite.push(route.request().url());
    return route.fulfill({ status: 200, contentType: 'text/html', body: '<p>off site</p>' });
  });
  for (const [next, expected] of TARGETS()) {
    const what = JSON.stringify(next);
    // Off the dashboard first: once the cookies are gone, the page it landed on
    // would send the browser to the login page itself, racing the next goto.
    await page.goto('about:blank');
    await page.context().clearCookies();
    await page.goto(`${base}/login.html?next=${encodeURIComponent(next)}`);
    await page.fill('#login-user', NAME);
    await page.fill('#login-password', PASSWORD);
    await page.click('#login-submit');
    await page.waitForURL((u) => !u.href.startsWith(`${base}/login.html`), { timeout: 8000 });
    const landed = new URL(page.url());
    assert.equal(landed.origin, base, `next=${what} left the site for ${page.url()}`);
    if (expected !== null) assert.equal(landed.href.slice(base.length), expected, `next=${what}`);
  }
  assert.deepEqual(offSite, [], 'no request went to another site');
  await page.close();
});
