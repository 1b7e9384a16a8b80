// A journal that cannot write, in the page: a host of its own whose files
// may not grow past a small size (a file size limit stands in for a full
// disk), an alarm that comes and goes until the alarm journal fails, then
// the header and the alarm list say so with the reason, and an
// acknowledgement is refused with it instead of being shown as done.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from './browser.mjs';
import { stopProcess } from './broker.mjs';
import { REPO_ROOT, until, openDashboard } from './harness.mjs';

const AXE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

let context, host, base, work;

function hostBinary() {
  const bin = process.env.VX_HOST_BIN || path.join(REPO_ROOT, 'build', 'release', 'server', 'app', 'vx_hmi_server');
  if (!fs.existsSync(bin)) throw new Error(`server not found at ${bin} (set VX_HOST_BIN)`);
  return bin;
}

async function script(call, args) {
  const r = await fetch(`${base}/api/script`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ call, args }) });
  return r.json();
}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-journal-page-'));
  // The example model's blocks, with one alarm on a parameter the test sets.
  const model = JSON.parse(fs.readFileSync(path.join(REPO_ROOT, 'server', 'models', 'alarms.json'), 'utf8'));
  model.parameters.p = 0;
  model.alarms = [{ name: 'pHigh', signal: 'p', high: 0.5, priority: 1, message: 'p is high' }];
  fs.writeFileSync(path.join(work, 'model.json'), JSON.stringify(model));
  // Files of at most 160 KiB: the alarm journal's log reaches it after a few dozen commits.
  host = spawn('bash', ['-c', 'ulimit -f 160; exec "$0" "$@"', hostBinary(), '--port', '0', '--model', path.join(work, 'model.json')],
    { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  host.stdout.on('data', (d) => { out += d; });
  host.stderr.on('data', () => {});
  base = await until(() => out.match(/Serving (http:\/\/127\.0\.0\.1:\d+)\//)?.[1], 'the host to start', 20000);
  context = await launch();
});

after(async () => {
  await context?.close();
  await stopProcess(host);
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const shown = (page, sel) => page.evaluate((s) => {
  const el = document.querySelector(s);
  return el ? { hidden: el.hidden, text: el.textContent, state: el.dataset.state, title: el.title } : null;
}, sel);

test('a failing alarm journal is shown in the header and the alarm list, and an acknowledgement is refused with the reason', async () => {
  const page = await openDashboard(context, { url: `${base}/` });
  assert.equal((await shown(page, '#journal-status')).hidden, true, 'nothing to say while the journal writes');

  // The alarm comes and goes: each change is a row, until the log may grow no more.
  const failing = async () => {
    const h = await (await fetch(`${base}/api/health`)).json();
    return h.journals?.alarms?.state === 'failing';
  };
  for (let i = 0; i < 400 && !(await failing()); ++i) {
    await script('set', ['p', i % 2 ? 0 : 1]);
    await new Promise((r) => setTimeout(r, 120));
  }
  assert.ok(await failing(), 'the alarm journal fails once its log may not grow');
  await script('set', ['p', 1]);
  const row = '#alarm-table tr[data-alarm="pHigh"]';
  await until(async () => (await page.getAttribute(row, 'data-state').catch(() => null)) === 'activeUnacknowledged', 'the alarm raised', 15000);

  await until(async () => (await shown(page, '#journal-status')).hidden === false, 'the header to show the journal', 15000);
  const header = await shown(page, '#journal-status');
  assert.equal(header.state, 'failing');
  assert.match(header.text, /Alarm journal failing: actions are refused/);
  assert.match(header.title, /the disk reports an error|the disk is full/);
  await until(async () => (await shown(page, '#alarm-journal-state')).hidden === false, 'the alarm list to show the journal');
  const notice = await shown(page, '#alarm-journal-state');
  assert.equal(notice.state, 'failing');
  assert.match(notice.text, /The alarm journal is failing: .*Acknowledgements and shelving are refused/);

  await page.click(`${row} button[data-action="ack"]`);
  await until(async () => /the journal cannot record this/.test(await page.textContent('#errors')), 'the refusal', 15000);
  assert.match(await page.textContent('#errors'), /alarm: the journal cannot record this: (the disk reports an error|the disk is full)/);
  assert.equal(await page.getAttribute(row, 'data-state'), 'activeUnacknowledged', 'not shown as acknowledged');

  // What was written still reads, page by page.
  await page.click('#alarm-journal-open');
  await until(async () => (await page.locator('#alarm-journal-rows tr').count()) > 0, 'the journal rows');
  assert.match(await page.textContent('#alarm-journal-status'), /entries, newest first/);
  await page.click('#alarm-journal-close');

  await page.evaluate(AXE);
  const violations = await page.evaluate(async () => (await globalThis.axe.run(document, { resultTypes: ['violations'] })).violations.map((v) => v.id));
  assert.deepEqual(violations, [], 'axe, with the journal notices shown');
  await page.close();
});

test('the alarm journal dialog loads 200 rows at a time and "Load older" brings the rest, none twice', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-journal-pages-'));
  const model = JSON.parse(fs.readFileSync(path.join(REPO_ROOT, 'server', 'models', 'alarms.json'), 'utf8'));
  model.parameters.p = 0;
  // 150 alarms on one parameter: each change journals 150 rows.
  model.alarms = Array.from({ length: 150 }, (_, i) => ({ name: `a${i}`, signal: 'p', high: 0.5, priority: 1 + (i % 4), message: `alarm ${i}` }));
  fs.writeFileSync(path.join(dir, 'model.json'), JSON.stringify(model));
  const second = spawn(hostBinary(), ['--port', '0', '--model', path.join(dir, 'model.json')], { stdio: ['pipe', 'pipe', 'pipe'] });
  try {
    let out = '';
    second.stdout.on('data', (d) => { out += d; });
    second.stderr.on('data', () => {});
    const url = await until(() => out.match(/Serving (http:\/\/127\.0\.0\.1:\d+)\//)?.[1], 'the second host to start', 20000);
    const set = (v) => fetch(`${url}/api/script`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ call: 'set', args: ['p', v] }) });
    const total = async () => (await (await fetch(`${url}/api/alarms/journal?limit=1000`)).json()).entries.length;
    await set(1);
    await until(async () => (await total()) >= 150, 'the raises journaled', 15000);
    await set(0);
    await until(async () => (await total()) >= 300, 'the returns journaled', 15000);
    const rows = await total();

    const page = await openDashboard(context, { url: `${url}/` });
    await page.click('#alarm-journal-open');
    await until(async () => (await page.locator('#alarm-journal-rows tr').count()) === 200, 'the first page');
    assert.match(await page.textContent('#alarm-journal-status'), /^200 entries, newest first; older ones follow\.$/);
    assert.equal(await page.isVisible('#alarm-journal-older'), true);
    await page.click('#alarm-journal-older');
    await until(async () => (await page.locator('#alarm-journal-rows tr').count()) === rows, 'the older page');
    assert.equal(await page.isVisible('#alarm-journal-older'), false, 'nothing older left');
    // Each alarm raised once and returned once: every (alarm, event) pair once.
    const pairs = await page.$$eval('#alarm-journal-rows tr', (trs) => trs.map((tr) => `${tr.children[1].textContent} ${tr.children[2].textContent}`));
    assert.equal(new Set(pairs).size, pairs.length, 'no row twice');
    await page.close();
  } finally {
    await stopProcess(second);
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
