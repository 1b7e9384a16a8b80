// Runs dev/bench.html headless in both scenarios, and dev/trend-bench.html (one
// trend panel panned while live), and prints the figures.
// node tests/bench/run-bench.mjs [--seconds 60] [--only blocks|trend]

import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch } from '../browser/browser.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const argSeconds = process.argv.indexOf('--seconds');
const seconds = argSeconds > 0 ? Number(process.argv[argSeconds + 1]) : 60;
const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// Serves the front end's own files, read-only, on a loopback port.
const server = http.createServer((req, res) => {
  const p = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
  // The chart library, where the host serves it: only its two distribution files.
  const vendor = { '/vendor/uplot/uPlot.esm.js': 'node_modules/uplot/dist/uPlot.esm.js', '/vendor/uplot/uPlot.min.css': 'node_modules/uplot/dist/uPlot.min.css' };
  const file = vendor[p] ? path.join(root, vendor[p]) : path.join(root, path.normalize(p === '/' ? '/dev/bench.html' : p));
  if (!file.startsWith(root + path.sep) || (!vendor[p] && file.includes(`${path.sep}node_modules${path.sep}`))) { res.writeHead(404); res.end(); return; }
  fs.readFile(file, (err, data) => {
    if (err) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    res.end(data);
  });
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const base = `http://127.0.0.1:${server.address().port}`;

const argOnly = process.argv.indexOf('--only');
const only = argOnly > 0 ? process.argv[argOnly + 1] : '';
const scenarios = [{ blocks: 200, rate: 100 }, { blocks: 50, rate: 1000 }, { trend: true, series: 10, rate: 100, window: 600, pan: 1 }, { trend: true, series: 10, rate: 100, window: 600, pan: 0 }]
  .filter((s) => !only || (only === 'trend') === !!s.trend);
const context = await launch({ viewport: { width: 1600, height: 1000 } });
const rows = [];
try {
  for (const s of scenarios) {
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    if (s.trend) {
      await page.goto(`${base}/dev/trend-bench.html?series=${s.series}&rate=${s.rate}&window=${s.window}&pan=${s.pan}&seconds=${seconds}`);
      await page.waitForFunction(() => globalThis.benchPanel, null, { timeout: 30000 });
      await page.waitForTimeout(3000); // the page's warm-up: live, then the panning starts
    } else {
      await page.goto(`${base}/dev/bench.html?blocks=${s.blocks}&rate=${s.rate}&seconds=${seconds}`);
      await page.waitForFunction(() => document.body && globalThis.vxApp, null, { timeout: 30000 });
      await page.waitForTimeout(2000); // the page's warm-up
    }
    const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const m0 = await metric();
    await page.waitForFunction(() => globalThis.benchResult, null, { timeout: (seconds + 60) * 1000, polling: 500 });
    const m1 = await metric();
    const r = await page.evaluate(() => globalThis.benchResult);
    const wall = m1.Timestamp - m0.Timestamp;
    r.mainThreadBusyShare = Number(((m1.TaskDuration - m0.TaskDuration) / wall).toFixed(3));
    r.scriptShareCdp = Number(((m1.ScriptDuration - m0.ScriptDuration) / wall).toFixed(3));
    r.layoutStyleShare = Number((((m1.LayoutDuration - m0.LayoutDuration) + (m1.RecalcStyleDuration - m0.RecalcStyleDuration)) / wall).toFixed(3));
    r.jsHeapUsedMB = Number((m1.JSHeapUsedSize / 1048576).toFixed(1));
    rows.push(r);
    console.log(JSON.stringify(r));
    await page.close();
  }
} finally {
  await context.close();
  server.close();
}
console.log('\nscenario                 fps   p95 gap  busy   script  layout+style  heap MB  msgs/s');
for (const r of rows.filter((x) => x.scenario !== 'trend')) {
  console.log(`${`${r.blocks} blocks @ ${r.rateHz} Hz`.padEnd(22)} ${String(r.fps).padStart(6)} ${String(r.frameGapP95ms).padStart(7)}ms ${r.mainThreadBusyShare.toFixed(2).padStart(5)} ${r.scriptShareCdp.toFixed(2).padStart(7)} ${r.layoutStyleShare.toFixed(2).padStart(12)} ${String(r.jsHeapUsedMB).padStart(8)} ${String(r.messagesPerSecond).padStart(7)}`);
}
for (const r of rows.filter((x) => x.scenario === 'trend')) {
  console.log(`\ntrend panel: ${r.series} series, ${r.windowSeconds / 60} min at ${r.rateHz} Hz, ${r.panning ? 'panning while samples arrive' : 'live scrolling'}: ${r.fps} fps, p95 gap ${r.frameGapP95ms} ms, busy ${r.mainThreadBusyShare.toFixed(2)}, heap ${r.jsHeapUsedMB} MB, ${r.pointsDrawn} points drawn`);
}
