// The page on the compact wire over a compressed socket shows what a page on
// the plain wire shows: every value, its quality and its time, block values
// included, through waiting, good, bad and stale (the MQTT example model on
// a real mosquitto broker on a free loopback port). The host's own stamps
// (GET /api/model) are the reference.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launch } from './browser.mjs';
import { makeBroker } from './broker.mjs';
import { openDashboard, until, modelOf, startHost, REPO_ROOT } from './harness.mjs';

let context, work, broker, host;

before(async () => {
  assert.ok(process.env.VX_HOST_BIN, 'VX_HOST_BIN is not set: run through web/run-browser-tests.sh');
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'vx-compact-page-'));
  broker = await makeBroker(work);
  const model = JSON.parse(fs.readFileSync(path.join(REPO_ROOT, 'server', 'models', 'mqtt-plant.json'), 'utf8'));
  model.mqtt.broker = broker.url;
  fs.writeFileSync(path.join(work, 'model.json'), JSON.stringify(model, null, 2));
  await broker.start();
  host = await startHost({ dir: work, args: ['--mqtt', broker.url] });
  context = await launch();
});

after(async () => {
  await context?.close();
  await host?.stop();
  await broker?.stop();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

/** Every name's {value, quality, time, reason} and every block's value, as the page's store has them. */
const shown = (page) => page.evaluate(() => ({
  named: Object.fromEntries([...globalThis.vxApp.store.named].map(([k, v]) => [k, { ...v }])),
  blocks: Object.fromEntries(globalThis.vxApp.list().map((b) => [b.name, b.value])),
}));

/** The host's own stamps, as the page would hold them. */
async function hostStamps() {
  const m = await modelOf(host.url);
  const out = {};
  for (const group of ['signals', 'parameters', 'variables']) {
    for (const [name, value] of Object.entries(m[group])) {
      const q = m.quality[name];
      out[name] = { value, quality: q.quality, time: q.time ?? null, reason: q.quality === 'bad' ? q.reason : '' };
    }
  }
  return out;
}

test('compact and plain pages show the same values, qualities and times as the host, after deflate', async () => {
  const compact = await openDashboard(context, { url: `${host.url}/` });
  const plain = await openDashboard(context, { url: `${host.url}/?wire=plain` });
  try {
    const socket = (p) => p.evaluate(() => ({ url: globalThis.vxApp.transport.ws.url, extensions: globalThis.vxApp.transport.ws.extensions }));
    const c = await socket(compact), p = await socket(plain);
    assert.match(c.url, /\/ws\?wire=compact$/);
    assert.match(p.url, /\/ws$/);
    assert.equal(c.extensions, 'permessage-deflate; server_no_context_takeover');
    assert.equal(p.extensions, 'permessage-deflate; server_no_context_takeover');

    const steps = [
      ['waiting: nothing published yet', () => {}, (s) => s.tankLevel.quality === 'waiting' && s.tankLevel.time === null],
      ['good: a level arrives', () => broker.publish('plant/tank/level', 42.5), (s) => s.tankLevel.value === 42.5 && s.tankLevel.quality === 'good'],
      ['good: a temperature', () => broker.publish('plant/tank/temperature', '{"value":61.25}'), (s) => s.tankTemp.value === 61.25],
      ['bad: a payload that is no number', () => broker.publish('plant/tank/temperature', 'hot'), (s) => s.tankTemp.quality === 'bad'],
      ['stale: the broker is gone', () => broker.stop(), (s) => s.tankLevel.quality === 'stale' && s.tankTemp.quality === 'stale'],
    ];
    for (const [what, act, reached] of steps) {
      await act();
      // The host first, then both pages: the same stamps, value for value.
      const want = await until(async () => { const h = await hostStamps(); return reached(h) && h; }, `the host: ${what}`, 20000);
      // Each page against the host as it is then (the level goes stale 5 s after its message).
      for (const [label, page] of [['compact', compact], ['plain', plain]]) {
        let host = want;
        await until(async () => {
          host = await hostStamps();
          const s = await shown(page);
          return JSON.stringify(s.named) === JSON.stringify(Object.fromEntries(Object.keys(s.named).map((k) => [k, host[k]])));
        }, async () => `the ${label} page to show the host's stamps (${what}): ${JSON.stringify((await shown(page)).named)} against ${JSON.stringify(host)}`);
        assert.deepEqual(Object.keys((await shown(page)).named).sort(), Object.keys(want).sort(), `${label}: every name`);
      }
      // And the two pages alike, at a moment when neither has a frame on its way.
      await until(async () => JSON.stringify((await shown(compact)).named) === JSON.stringify((await shown(plain)).named), `both pages alike (${what})`);
      // The gauge's value comes from its block's publication, rebuilt on the compact page.
      if (want.tankLevel.value !== null && want.tankLevel.quality !== 'waiting') {
        await until(async () => (await shown(compact)).blocks.levelGauge === want.tankLevel.value, `the level gauge to show ${want.tankLevel.value}`);
        assert.equal((await shown(plain)).blocks.levelGauge, want.tankLevel.value);
      }
    }
    assert.deepEqual(compact.errors, []);
    assert.deepEqual(plain.errors, []);
  } finally {
    await compact.close();
    await plain.close();
  }
});
