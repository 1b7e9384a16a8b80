// An alarm flood in the page: a model with 1 000 alarms on one parameter
// (and the demo's blocks), the parameter set so that all of them are raised
// in one step, and the page measured: time until the banner shows the
// counts, and frames per second while the flood (raise, return, raise...)
// goes on. Run by hand, after a release build and `cd web && npm ci`:
//   VX_HOST_BIN=build/release/server/app/vx_hmi_server node bench/alarm_flood_page.mjs
import fs from 'node:fs';
import path from 'node:path';
import { launch } from '../web/tests/browser/browser.mjs';
import { REPO_ROOT, startHost, until } from '../web/tests/browser/harness.mjs';

const COUNT = Number(process.env.VX_ALARMS || 1000);
const model = JSON.parse(fs.readFileSync(path.join(REPO_ROOT, 'demo', 'models', 'demo.json'), 'utf8'));
model.parameters.flood = 0;
model.alarms = Array.from({ length: COUNT }, (_, i) => ({
  name: `flood${i}`, signal: 'flood', high: 0.5, priority: 1 + (i % 4), message: `Flood alarm ${i}`,
}));
const dir = fs.mkdtempSync(path.join(fs.realpathSync('/tmp'), 'vx-alarm-flood-'));
fs.writeFileSync(path.join(dir, 'model.json'), JSON.stringify(model));
const host = await startHost({ dir });
const context = await launch();
const set = (v) => fetch(`${host.url}/api/script`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ call: 'set', args: ['flood', v] }) });
try {
  const page = await context.newPage();
  await page.goto(`${host.url}/`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  await page.evaluate(() => {
    globalThis.frames = [];
    const tick = (t) => { globalThis.frames.push(t); requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  });
  const t0 = Date.now();
  await set(1);
  await until(() => page.evaluate((n) => document.getElementById('alarm-banner').dataset.unacknowledged === String(n), COUNT), 'the counts', 20000, 5);
  const shown = Date.now() - t0;
  // Keep flooding: every 250 ms all alarms change state.
  const start = await page.evaluate(() => performance.now());
  for (let k = 0; k < 12; k++) { await set(k % 2 ? 1 : 0); await new Promise((r) => setTimeout(r, 250)); }
  const fps = await page.evaluate((s) => {
    const f = globalThis.frames.filter((t) => t >= s);
    return (f.length - 1) / ((f.at(-1) - f[0]) / 1000);
  }, start);
  const rows = await page.locator('#alarm-table tbody tr[data-alarm]').count();
  console.log(`${COUNT} alarms raised in one step: counts shown after ${shown} ms (includes the request); ` +
    `${fps.toFixed(1)} frames per second during 3 s of floods; ${rows} rows drawn (one page)`);
} finally {
  await context.close();
  await host.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}
