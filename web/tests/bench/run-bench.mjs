// Runs dev/bench.html headless (mixed kinds, round gauges only, 50 at 1 kHz),
// dev/libs-bench.html (open gauge libraries beside the page, animations off and
// on) and dev/trend-bench.html (one trend panel panned while live), and prints
// the figures and the goals.
// node tests/bench/run-bench.mjs [--seconds 60] [--only blocks|libs|gauges|trend]  (gauges: round gauges and the libraries)
// VX_BENCH_BASELINE='{"mixed":F,"k1":F}' gives today's fps to compare against.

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
  const vendor = { '/vendor/uplot/uPlot.esm.js': 'node_modules/uplot/dist/uPlot.esm.js', '/vendor/uplot/uPlot.min.css': 'node_modules/uplot/dist/uPlot.min.css',
    // The libraries compared with, for dev/libs-bench.html only (never in the product).
    '/dev-vendor/gaugeJS.js': 'node_modules/gaugeJS/dist/gauge.min.js', '/dev-vendor/canvas-gauges.js': 'node_modules/canvas-gauges/gauge.min.js',
    '/dev-vendor/justgage.js': 'node_modules/justgage/dist/justgage.umd.min.js' };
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
const libs = ['gaugejs', 'canvas-gauges', 'justgage'].flatMap((lib) => [0, 1].map((anim) => ({ lib, anim, blocks: 200, rate: 100 })));
const scenarios = [{ blocks: 200, rate: 100 }, { blocks: 200, rate: 100, kinds: 'circular' }, ...libs, { blocks: 50, rate: 1000 },
  { trend: true, series: 10, rate: 100, window: 600, pan: 1 }, { trend: true, series: 10, rate: 100, window: 600, pan: 0 }]
  .filter((s) => !only || only === (s.trend ? 'trend' : s.lib ? 'libs' : 'blocks') || (only === 'gauges' && (s.lib || s.kinds === 'circular')));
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
    } else if (s.lib) {
      await page.goto(`${base}/dev/libs-bench.html?lib=${s.lib}&anim=${s.anim}&blocks=${s.blocks}&rate=${s.rate}&seconds=${seconds}`);
      await page.waitForFunction(() => document.body && globalThis.vxApp, null, { timeout: 30000 });
      await page.waitForTimeout(2000);
    } else {
      await page.goto(`${base}/dev/bench.html?blocks=${s.blocks}&rate=${s.rate}&seconds=${seconds}${s.kinds ? `&kinds=${s.kinds}` : ''}`);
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
const nameOf = (r) => (r.library ? `${r.library} anim ${r.animation ? 'on' : 'off'}` : `${r.blocks} ${r.kinds === 'circular' ? 'round' : 'blocks'} @ ${r.rateHz} Hz`);
for (const r of rows.filter((x) => x.scenario !== 'trend')) {
  console.log(`${nameOf(r).padEnd(22)} ${String(r.fps).padStart(6)} ${String(r.frameGapP95ms).padStart(7)}ms ${r.mainThreadBusyShare.toFixed(2).padStart(5)} ${r.scriptShareCdp.toFixed(2).padStart(7)} ${r.layoutStyleShare.toFixed(2).padStart(12)} ${String(r.jsHeapUsedMB).padStart(8)} ${String(r.messagesPerSecond).padStart(7)}`);
}
for (const r of rows.filter((x) => x.scenario === 'trend')) {
  console.log(`\ntrend panel: ${r.series} series, ${r.windowSeconds / 60} min at ${r.rateHz} Hz, ${r.panning ? 'panning while samples arrive' : 'live scrolling'}: ${r.fps} fps, p95 gap ${r.frameGapP95ms} ms, busy ${r.mainThreadBusyShare.toFixed(2)}, heap ${r.jsHeapUsedMB} MB, ${r.pointsDrawn} points drawn`);
}

// The goals: the page's round gauges at least as fast as the fastest library in this run, the
// thread at most half busy; the other scenarios not slower than the baseline given.
const page = rows.find((r) => !r.library && r.kinds === 'circular' && r.rateHz === 100);
const fastest = rows.filter((r) => r.library).sort((a, b) => b.fps - a.fps)[0];
const baseline = JSON.parse(process.env.VX_BENCH_BASELINE || '{}');
const goal = (text, figure, met) => console.log(`goal: ${text}: ${figure}: ${met ? 'met' : 'not met'}`);
if (page && fastest) goal(`200 round gauges @ 100 Hz at least the fastest library's fps (${nameOf(fastest)} ${fastest.fps})`, `${page.fps} fps (${(page.fps / fastest.fps).toFixed(2)}x)`, page.fps >= fastest.fps);
if (page) goal('200 round gauges @ 100 Hz main thread busy <= 0.5', page.mainThreadBusyShare.toFixed(2), page.mainThreadBusyShare <= 0.5);
const mixed = rows.find((r) => !r.library && r.kinds === 'mixed' && r.rateHz === 100);
const k1 = rows.find((r) => !r.library && r.rateHz === 1000);
if (mixed && baseline.mixed) goal(`200 mixed @ 100 Hz not below today's ${baseline.mixed} fps`, `${mixed.fps} fps`, mixed.fps >= baseline.mixed * 0.95);
if (k1 && baseline.k1) goal(`50 @ 1 kHz not below today's ${baseline.k1} fps`, `${k1.fps} fps`, k1.fps >= baseline.k1 * 0.95);
