// The page fed by the real server over its WebSocket: starts vx_hmi_server
// on a generated model (N signal-bound blocks, every signal changing at every
// step), opens the host's own page in headless Chromium and reports frames
// per second, the main thread's busy share and the 95th percentile of the
// gap between frames. Not part of the test gate; run it from the command
// line (web/run-bench.sh --host ...).
//   node tests/bench/run-host-bench.mjs --host ../build/release/server/app/vx_hmi_server [--seconds 20] [--all-visible] [--wire plain]
// (--wire plain: the page on the plain wire, to compare with the compact one it uses)

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch } from '../browser/browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const arg = (name, fallback) => { const i = process.argv.indexOf(name); return i > 0 ? process.argv[i + 1] : fallback; };
const hostBin = path.resolve(arg('--host', path.join(here, '..', '..', '..', 'build', 'release', 'server', 'app', 'vx_hmi_server')));
const seconds = Number(arg('--seconds', 20));
const demo = JSON.parse(fs.readFileSync(path.join(here, '..', '..', '..', 'server', 'models', 'demo.json'), 'utf8'));
const configOf = (name) => demo.blocks.find((b) => b.name === name).configuration;

// Display kinds of the demo model, cycled: circular gauge, vertical gauge, lamp.
const MIXED = [configOf('speedGauge'), configOf('levelGauge'), configOf('overspeedLamp')];

function model(blocks, rate, configs) {
  const signals = [];
  const list = [];
  for (let i = 0; i < blocks; i++) {
    signals.push({ name: `s${i}`, kind: 'sine', amplitude: 40, frequency: 0.5, offset: 50, phase: (i * 7) % 360 });
    list.push({ name: `g${i}`, kind: 'CustomWebBlock', binding: { kind: 'signal', target: `s${i}` },
      layout: { x: i % 10, y: Math.floor(i / 10), w: 1, h: 1 }, configuration: configs[i % configs.length] });
  }
  return { format: 'vx-demo-model/1', name: 'bench', rate, parameters: {}, variables: {}, signals, blocks: list };
}

async function startHost(file, rate) {
  const child = spawn(hostBin, ['--model', file, '--port', '0', '--rate', String(rate)], { stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the host did not start: ${out}`)), 60000);
    const take = (d) => {
      out += d;
      const m = /Serving http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
      if (m) { clearTimeout(timer); resolve(Number(m[1])); }
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    child.on('exit', (code) => reject(new Error(`the host ended (${code}): ${out}`)));
  });
  return { child, port };
}

const scenarios = [
  { name: '200 blocks @ 100 Hz (mixed)', blocks: 200, rate: 100, configs: MIXED },
  { name: '200 circular gauges @ 100 Hz', blocks: 200, rate: 100, configs: [configOf('speedGauge')] },
];
// The in-page benchmark's window (run-bench.mjs): blocks out of view are not
// drawn; --all-visible makes the window tall enough to show every one.
const allVisible = process.argv.includes('--all-visible');
const wireQuery = arg('--wire', '') === 'plain' ? '?wire=plain' : '';
const context = await launch({ viewport: allVisible ? { width: 2160, height: 4800 } : { width: 1600, height: 1000 } });
const rows = [];
try {
  for (const s of scenarios) {
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vx-host-bench-')), 'model.json');
    fs.writeFileSync(file, JSON.stringify(model(s.blocks, s.rate, s.configs)));
    const { child, port } = await startHost(file, s.rate);
    try {
      const page = await context.newPage();
      await page.addInitScript(() => {
        // Counts frames and their gaps from the page's own animation frames.
        const state = { frames: 0, gaps: [], last: 0, measuring: false };
        globalThis.__benchFrames = state;
        const count = (t) => {
          state.frames++;
          if (state.measuring && state.last) state.gaps.push(t - state.last);
          state.last = t;
          requestAnimationFrame(count);
        };
        requestAnimationFrame(count);
      });
      const cdp = await context.newCDPSession(page);
      await cdp.send('Performance.enable');
      await page.goto(`http://127.0.0.1:${port}/${wireQuery}`);
      await page.waitForFunction(() => document.body.dataset.ready === 'true' && globalThis.vxApp?.list().length > 0, null, { timeout: 60000 });
      await page.waitForTimeout(3000); // warm-up
      const metric = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
      await page.evaluate(() => { const f = globalThis.__benchFrames; f.measuring = true; f.start = performance.now(); f.f0 = f.frames; f.m0 = globalThis.vxApp.messages; f.b0 = globalThis.vxApp.batches || 0; f.gaps = []; });
      const m0 = await metric();
      await page.waitForTimeout(seconds * 1000);
      const m1 = await metric();
      const r = await page.evaluate(() => {
        const f = globalThis.__benchFrames;
        const elapsed = (performance.now() - f.start) / 1000;
        const gaps = [...f.gaps].sort((a, b) => a - b);
        const app = globalThis.vxApp;
        return {
          fps: Number(((f.frames - f.f0) / elapsed).toFixed(1)),
          frameGapP95ms: Number((gaps[Math.floor(gaps.length * 0.95)] || 0).toFixed(1)),
          messagesPerSecond: Math.round((app.messages - f.m0) / elapsed),
          framesFromHostPerSecond: Math.round(((app.batches || 0) - f.b0) / elapsed),
          visibleBlocks: app.list().filter((b) => b.visible).length,
        };
      });
      const wall = m1.Timestamp - m0.Timestamp;
      r.mainThreadBusyShare = Number(((m1.TaskDuration - m0.TaskDuration) / wall).toFixed(3));
      r.scenario = s.name;
      rows.push(r);
      console.log(JSON.stringify(r));
      await page.close();
    } finally {
      child.kill('SIGTERM');
      await new Promise((res) => { child.on('exit', res); setTimeout(res, 5000); });
      fs.rmSync(path.dirname(file), { recursive: true, force: true });
    }
  }
} finally {
  await context.close();
}
console.log('\nscenario (real host over WebSocket)      fps   p95 gap   busy  msgs/s  frames/s  visible');
for (const r of rows) {
  console.log(`${r.scenario.padEnd(38)} ${String(r.fps).padStart(6)} ${String(r.frameGapP95ms).padStart(7)}ms ${r.mainThreadBusyShare.toFixed(2).padStart(6)} ${String(r.messagesPerSecond).padStart(7)} ${String(r.framesFromHostPerSecond).padStart(9)} ${String(r.visibleBlocks).padStart(8)}`);
}
