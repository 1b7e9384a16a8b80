// What a load of the demo dashboard costs on the wire: requests and bytes on
// a cold load (empty cache), and script bytes on a warm reload. Counted with
// the browser's own network events against a host of the test's own (the
// demo model as shipped), and printed against their goals.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './browser.mjs';
import { startHost, until } from './harness.mjs';

// The page as it was served before it was bundled, one file a module, each
// asked for again on every load: 54 requests and 560.4 KB on a cold load,
// 530 KB of script again on a warm reload (measured with this test).
const UNBUNDLED_BYTES = 560_400;
const GOAL = { requests: 8, bytesShare: 0.4, warmScriptBytes: 0 };

/** Every HTTP request of `page` while `run` goes, with its type, status, bytes on the wire and cache use. */
async function traffic(context, page, run) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  const seen = new Map();
  cdp.on('Network.requestWillBeSent', (e) => {
    if (!/^https?:/.test(e.request.url)) return;
    seen.set(e.requestId, { url: e.request.url, type: e.type, bytes: 0, status: 0, cached: false, done: false });
  });
  cdp.on('Network.requestServedFromCache', (e) => { const r = seen.get(e.requestId); if (r) r.cached = true; });
  cdp.on('Network.responseReceived', (e) => {
    const r = seen.get(e.requestId);
    if (!r) return;
    r.status = e.response.status;
    r.type = e.type;
    if (e.response.fromDiskCache || e.response.fromPrefetchCache) r.cached = true;
  });
  cdp.on('Network.loadingFinished', (e) => { const r = seen.get(e.requestId); if (r) { r.bytes = e.encodedDataLength; r.done = true; } });
  cdp.on('Network.loadingFailed', (e) => { const r = seen.get(e.requestId); if (r) r.done = true; });
  await run();
  await until(() => [...seen.values()].every((r) => r.done), 'every request to finish');
  await cdp.detach();
  return [...seen.values()];
}

/** The dashboard has drawn every block and the network has been quiet for a moment. */
async function settled(page) {
  await page.waitForFunction(() => {
    const app = globalThis.vxApp;
    return app && app.blocks.size > 0 && document.querySelectorAll('section.block svg').length >= app.blocks.size;
  }, null, { timeout: 15000 });
  await page.waitForLoadState('networkidle');
}

const kb = (n) => `${(n / 1000).toFixed(1)} KB`;

test('a cold load of the demo dashboard and a warm reload, counted on the wire', async () => {
  const host = await startHost();
  const context = await launch();
  try {
    const page = await context.newPage();
    const cold = await traffic(context, page, async () => { await page.goto(`${host.url}/`); await settled(page); });
    const onWire = cold.filter((r) => !r.cached);
    const bytes = onWire.reduce((s, r) => s + r.bytes, 0);
    const warm = await traffic(context, page, async () => { await page.reload(); await settled(page); });
    const warmScript = warm.filter((r) => r.type === 'Script' && !r.cached);
    const warmScriptBytes = warmScript.reduce((s, r) => s + r.bytes, 0);

    for (const r of onWire) console.log(`  cold ${String(r.status).padStart(3)} ${r.type.padEnd(10)} ${kb(r.bytes).padStart(9)}  ${new URL(r.url).pathname}`);
    for (const r of warm) console.log(`  warm ${String(r.status).padStart(3)} ${r.type.padEnd(10)} ${r.cached ? '    cache' : kb(r.bytes).padStart(9)}  ${new URL(r.url).pathname}`);
    console.log(`cold load: ${onWire.length} requests (goal at most ${GOAL.requests}), ${kb(bytes)} = ${(100 * bytes / UNBUNDLED_BYTES).toFixed(0)}% of the unbundled page's ${kb(UNBUNDLED_BYTES)} (goal at most ${GOAL.bytesShare * 100}%)`);
    console.log(`warm reload: ${warmScriptBytes} bytes of script in ${warmScript.length} requests (goal ${GOAL.warmScriptBytes}); ${warm.filter((r) => !r.cached).length} requests in all`);

    assert.ok(onWire.length <= GOAL.requests, `a cold load makes ${onWire.length} requests`);
    assert.ok(bytes <= GOAL.bytesShare * UNBUNDLED_BYTES, `a cold load fetches ${kb(bytes)}`);
    assert.equal(warmScriptBytes, GOAL.warmScriptBytes, `a warm reload fetches script: ${warmScript.map((r) => r.url).join(', ')}`);
  } finally {
    await context.close();
    await host.stop();
  }
});
