// Shared steps of the page tests: the host's address, its script interface,
// opening the dashboard and reading the page's state.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const WEB_ROOT = path.resolve(here, '..', '..');
export const REPO_ROOT = path.resolve(WEB_ROOT, '..');
export const SHOTS = process.env.VX_SCREENSHOTS || path.join(REPO_ROOT, 'artifacts', 'screenshots');

/** Base address of the host under test (set by run-browser-tests.sh). */
export function hostUrl() {
  const u = process.env.VX_HOST_URL;
  if (!u) throw new Error('VX_HOST_URL is not set: run the page tests through web/run-browser-tests.sh');
  return u.replace(/\/$/, '');
}

/** POST /api/script; returns the parsed answer. */
export async function script(call, args = []) {
  const r = await fetch(`${hostUrl()}/api/script`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ call, args }) });
  return r.json();
}

/** GET /api/model. */
export async function model() {
  return (await fetch(`${hostUrl()}/api/model`)).json();
}

/** Reads a block parameter through the host; the text, or throws with the host's error. */
export async function getParam(handle, name) {
  const r = await script('get_param', [handle, name]);
  if (!r.ok) throw new Error(`get_param ${name}: ${r.error}`);
  return r.outputs[0];
}

/** Polls `fn` until it returns a truthy value; throws with `what` after `timeoutMs`. */
export async function until(fn, what, timeoutMs = 8000, everyMs = 50) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try { last = await fn(); if (last) return last; } catch (err) { last = err; }
    if (Date.now() > end) {
      const detail = typeof what === 'function' ? await what() : what;
      throw new Error(`timed out waiting for ${detail} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
    }
    await new Promise((r) => setTimeout(r, everyMs));
  }
}

/** Opens the dashboard and waits until every block has drawn. Page errors fail the test. */
export async function openDashboard(context, { theme = 'light', url = hostUrl() + '/', before } = {}) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e.message));
  // The host serves the page's bundle, not its sources, nor the in-page
  // stand-in of itself (?fake): the tests hand those to the page from web/
  // (the stand-in, and modules a test imports into the page).
  await page.route(/\/(src|dev)\/[\w/.-]+\.js$/, (route) => {
    const file = path.join(WEB_ROOT, path.normalize(new URL(route.request().url()).pathname));
    if (!file.startsWith(WEB_ROOT + path.sep)) return route.fulfill({ status: 404 });
    return route.fulfill({ path: file, contentType: 'text/javascript' });
  });
  if (before) await before(page);
  await page.addInitScript((t) => { try { localStorage.setItem('vx-theme', t); } catch { /* ignore */ } }, theme);
  await page.goto(url);
  await page.waitForFunction(() => document.body.dataset.ready === 'true' && globalThis.vxApp?.list().length > 0 && globalThis.vxApp.list().every((b) => b.built || !b.visible));
  await page.waitForTimeout(300);
  return page;
}

/** The page's blocks: handle, name, kind, binding, value shown and number of drawn elements. */
export function blocks(page) {
  return page.evaluate(() => globalThis.vxApp.list().map((b) => ({
    handle: b.handle, name: b.name, kind: b.kind, family: b.family, hostKind: b.info.kind, bindingKind: b.bindingKind,
    bindingTarget: b.bindingTarget, value: b.value, target: b.target, display: b.display, drawn: b.drawnCount(),
    instanceId: b.instanceId,
  })));
}

/** The first block matching `pred`, or a clear failure naming what the page has. */
export async function findBlock(page, pred, what) {
  const list = await blocks(page);
  const b = list.find(pred);
  if (!b) throw new Error(`the demo model has no ${what}; blocks: ${list.map((x) => `${x.name}(${x.kind}, ${x.bindingKind} ${x.bindingTarget})`).join(', ')}`);
  return b;
}

/** Frames the page sent: tuning events of one handle, or named values. */
export function sent(page, filter) {
  return page.evaluate((f) => globalThis.vxApp.log.sent.filter((e) => Object.entries(f).every(([k, v]) => e.msg[k] === v)).map((e) => ({ t: e.t, ...e.msg })), filter);
}

export function ensureShotsDir() { fs.mkdirSync(SHOTS, { recursive: true }); return SHOTS; }

/** Largest number of `times` (ms) inside any one second. */
export function maxPerSecond(times) {
  let best = 0;
  for (let i = 0, j = 0; i < times.length; i++) {
    while (times[i] - times[j] >= 1000) j++;
    best = Math.max(best, i - j + 1);
  }
  return best;
}

export const surface = (handle) => `section.block[data-handle="${handle}"] .surface`;

/**
 * A demo host of the test's own (for stopping and restarting it), on `port`
 * (0: a free one) with a copy of the demo model in a directory of its own.
 * `args`: more server options. Returns {url, port, modelFile, log(),
 * signal(), stop()}; stop() ends it and waits.
 */
export async function startHost({ port = 0, dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-host-')), args = [] } = {}) {
  const bin = process.env.VX_HOST_BIN;
  if (!bin) throw new Error('VX_HOST_BIN is not set: run the page tests through web/run-browser-tests.sh');
  const modelFile = path.join(dir, 'model.json');
  if (!fs.existsSync(modelFile)) fs.copyFileSync(path.join(REPO_ROOT, 'server', 'models', 'demo.json'), modelFile);
  const child = spawn(bin, ['--port', String(port), '--model', modelFile, ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (d) => { log += d; });
  child.stderr.on('data', (d) => { log += d; });
  const exited = new Promise((r) => child.once('exit', r));
  const url = await until(() => {
    if (child.exitCode !== null) throw new Error(`the demo host stopped: ${log}`);
    const m = /Serving (http:\/\/127\.0\.0\.1:(\d+)\/)/.exec(log);
    return m ? m[1].replace(/\/$/, '') : null;
  }, () => `the demo host to serve (${log})`, 10000);
  return {
    url, port: Number(new URL(url).port), dir, modelFile,
    log: () => log,
    /** Sends `sig` (e.g. 'SIGHUP') to the host. */
    signal(sig) { child.kill(sig); },
    async stop() { if (child.exitCode === null) child.kill('SIGTERM'); await exited; },
  };
}

/** GET /api/model of a given host. */
export async function modelOf(url) { return (await fetch(`${url}/api/model`)).json(); }
