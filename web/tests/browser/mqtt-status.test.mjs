// The broker connection's state in the page header, against a demo host of
// its own connected to a real mosquitto broker on a free loopback port.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from './browser.mjs';
import { makeBroker, stopProcess } from './broker.mjs';
import { openDashboard, until, hostUrl } from './harness.mjs';

let context, work, broker, host, url;

before(async () => {
  assert.ok(process.env.VX_HOST_BIN, 'VX_HOST_BIN is not set: run through web/run-browser-tests.sh');
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-mqtt-page-'));
  broker = await makeBroker(work);
  await broker.start();
  host = spawn(process.env.VX_HOST_BIN, ['--port', '0', '--mqtt', broker.url], { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  host.stdout.on('data', (d) => { out += d; });
  host.stderr.resume();
  url = await until(() => (out.match(/Serving (http:\/\/127\.0\.0\.1:\d+\/)/) || [])[1], 'the host to serve');
  context = await launch();
});

after(async () => {
  await context?.close();
  await stopProcess(host);
  await broker?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const headerState = (page) => page.evaluate(() => {
  const el = document.getElementById('mqtt-status');
  return { hidden: el.hidden, text: el.textContent, state: el.dataset.state, title: el.title };
});

test('the header shows the broker connection and its loss', async () => {
  const page = await openDashboard(context, { url });
  await until(async () => (await headerState(page)).text === 'MQTT connected', 'the header to say connected', 15000);
  const s = await headerState(page);
  assert.equal(s.hidden, false);
  assert.equal(s.state, 'open');
  assert.match(s.title, new RegExp(`mqtt://127\\.0\\.0\\.1:${broker.port}`));

  await broker?.stop();
  await until(async () => (await headerState(page)).state === 'closed', 'the header to say the broker is gone', 15000);
  assert.match((await headerState(page)).text, /not connected/);
  assert.match((await headerState(page)).title, /lost|cannot reach/);

  await broker.start();
  await until(async () => (await headerState(page)).state === 'open', 'the header to say connected again', 60000);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('a host without a broker shows no MQTT state', async () => {
  const page = await openDashboard(context, { url: hostUrl() + '/' });
  // One poll has been answered once the page is ready; wait a little longer to be sure.
  await page.waitForTimeout(500);
  assert.equal((await headerState(page)).hidden, true);
  await page.close();
});
