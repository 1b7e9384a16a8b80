// Modbus devices to the page: DEVICES python3-pymodbus servers on loopback
// (REGISTERS holding registers each, one signal per register, polled every
// POLL ms) and the host with a page open in Chromium showing one gauge per
// device, bound to its last register. Each round changes that register on
// every device at once, at a random point of the poll period, and the page
// notes the first frame that draws the new value; the device notes when a
// request first read it. Prints each goal with its figure: the latency
// (register changed -> frame) against one poll period plus one frame, the
// part of it after the device's answer (the host and the page), and the
// host's CPU share with the page attached.
// Run by hand, after a release build and `cd web && npm ci`:
//   VX_HOST_BIN=build/release/server/app/vx_hmi_server node bench/modbus_latency_page.mjs
// (VX_DEVICES, VX_REGISTERS, VX_POLL_MS, VX_ROUNDS change the load;
// VX_NO_HISTORY_DB=1 keeps the host's history in memory only.)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { performance } from 'node:perf_hooks';
import { launch } from '../web/tests/browser/browser.mjs';
import { until } from '../web/tests/browser/harness.mjs';
import { startModbusDevice } from '../web/tests/browser/modbus-device.mjs';

const DEVICES = Number(process.env.VX_DEVICES || 10);
const REGISTERS = Number(process.env.VX_REGISTERS || 200);
const POLL_MS = Number(process.env.VX_POLL_MS || 100);
const ROUNDS = Number(process.env.VX_ROUNDS || 40);
const HISTORY_DB = process.env.VX_NO_HISTORY_DB !== '1';
const RATE = 50;  // the model's steps a second
const FRAME_MS = 1000 / 60;
const bin = process.env.VX_HOST_BIN;
if (!bin) throw new Error('VX_HOST_BIN is not set');

const gauge = (d, x) => ({
  name: `g${d}`, kind: 'CustomWebBlock', binding: { kind: 'signal', target: `d${d}_r${REGISTERS - 1}` },
  layout: { x: x % 5, y: Math.floor(x / 5), w: 1, h: 1 },
  configuration: {
    type: 'LinearGauge', settings: { BindingType: 'signal', orientation: 'vertical', fixedAspectRatio: 'off' },
    components: [{ name: 'LinearScaleComponent', settings: { bounds: { min: 0, max: 10000, tickInterval: 'auto' } } }],
  },
});

/** CPU seconds the process has used (user + system), from /proc. */
function cpuSeconds(pid) {
  const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / 100;  // clock ticks: 100 a second on Linux
}

const goal = (what, figure, unit, relation, bound, met) =>
  console.log(`  ${what.padEnd(62)} ${figure.toFixed(1).padStart(8)} ${unit.padEnd(3)} goal ${relation} ${bound.toFixed(1)}  ${met ? 'met' : 'MISSED'}`);

const devices = [];
const dir = fs.mkdtempSync(path.join(fs.realpathSync(os.tmpdir()), 'vx-modbus-latency-'));
let host, context;
try {
  for (let d = 0; d < DEVICES; d++) {
    const device = await startModbusDevice();
    await device.set('h', 0, Array.from({ length: REGISTERS }, (_, r) => r));
    devices.push(device);
  }
  const model = {
    name: 'modbus-latency', rate: RATE,
    devices: devices.map((dev, d) => ({ name: `d${d}`, protocol: 'modbus-tcp', host: '127.0.0.1', port: dev.port, pollMs: POLL_MS, timeoutMs: 2 * POLL_MS })),
    signals: devices.flatMap((_, d) => Array.from({ length: REGISTERS }, (__, r) => ({ name: `d${d}_r${r}`, kind: 'modbus', device: `d${d}`, table: 'holding', address: r, type: 'uint16' }))),
    blocks: devices.map((_, d) => gauge(d, d)),
  };
  fs.writeFileSync(path.join(dir, 'model.json'), JSON.stringify(model));
  const args = ['--port', '0', '--model', path.join(dir, 'model.json'), ...(HISTORY_DB ? [] : ['--history-db', 'off'])];
  const child = spawn(bin, args, { stdio: ['pipe', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (b) => { log += b; });
  child.stderr.on('data', (b) => { log += b; });
  const exited = new Promise((r) => child.once('exit', r));
  host = { pid: child.pid, async stop() { if (child.exitCode === null) child.kill('SIGTERM'); await exited; } };
  const url = await until(() => /Serving (http:\/\/127\.0\.0\.1:\d+)\//.exec(log)?.[1], () => `the host to serve (${log})`, 20000);

  context = await launch();
  const page = await context.newPage();
  await page.goto(`${url}/`);
  await page.waitForFunction(() => document.body.dataset.ready === 'true');
  // Each frame: the first frame in which a gauge holds the value it waits for.
  await page.evaluate((n) => {
    globalThis.latency = { want: new Array(n).fill(NaN), seenAt: new Array(n).fill(NaN) };
    const tick = () => {
      const now = performance.timeOrigin + performance.now();
      const L = globalThis.latency;
      for (let d = 0; d < n; d++) {
        if (!Number.isNaN(L.seenAt[d]) || Number.isNaN(L.want[d])) continue;
        const b = globalThis.vxApp.list().find((x) => x.name === `g${d}`);
        if (b && b.value === L.want[d] && !b.stale) L.seenAt[d] = now;
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }, DEVICES);
  await until(() => page.evaluate((v) => globalThis.vxApp.list().filter((b) => b.value === v && !b.stale).length, REGISTERS - 1).then((k) => k === DEVICES),
    'every gauge to show its first reading', 20000);

  console.log(`modbus_latency_page: ${DEVICES} devices x ${REGISTERS} holding registers, polled every ${POLL_MS} ms ` +
    `(${DEVICES * REGISTERS * 1000 / POLL_MS} values/s), one page showing one gauge per device, ` +
    `history ${HISTORY_DB ? 'in its database (the default)' : 'in memory only'}`);
  const cpu0 = cpuSeconds(host.pid);
  const t0 = performance.now();
  const samples = [];
  const afterRead = [];  // the device's answer -> drawn
  for (let round = 0; round < ROUNDS; round++) {
    const value = 1000 + round;
    await page.evaluate((v) => { const L = globalThis.latency; L.want.fill(v); L.seenAt.fill(NaN); }, value);
    // Every device changed at once; the change counts from its answer (the register holds it from then).
    const changedAt = await Promise.all(devices.map(async (dev) => { await dev.set('h', REGISTERS - 1, [value]); return performance.timeOrigin + performance.now(); }));
    const seen = await until(async () => {
      const s = await page.evaluate(() => globalThis.latency.seenAt);
      return s.every((t) => !Number.isNaN(t)) && s;
    }, `round ${round}: every gauge to show ${value}`, 10000, 10);
    const readAt = await Promise.all(devices.map((dev) => dev.readAt(REGISTERS - 1)));
    seen.forEach((t, d) => {
      samples.push(Math.max(0, t - changedAt[d]));
      if (readAt[d] !== null) afterRead.push(Math.max(0, t - readAt[d]));
    });
    await new Promise((r) => setTimeout(r, 50 + Math.random() * 2 * POLL_MS));
  }
  const cpu = (cpuSeconds(host.pid) - cpu0) / ((performance.now() - t0) / 1000) * 100;
  samples.sort((a, b) => a - b);
  afterRead.sort((a, b) => a - b);
  const quantile = (list, q) => list[Math.min(list.length - 1, Math.floor(q * list.length))];
  const at = (q) => quantile(samples, q);
  console.log(`  ${samples.length} changes: median ${at(0.5).toFixed(1)} ms, 95th percentile ${at(0.95).toFixed(1)} ms, longest ${samples.at(-1).toFixed(1)} ms`);
  console.log(`  of which after the device's answer (host and page): median ${quantile(afterRead, 0.5).toFixed(1)} ms, ` +
    `95th percentile ${quantile(afterRead, 0.95).toFixed(1)} ms, longest ${afterRead.at(-1).toFixed(1)} ms ` +
    `(the host steps every ${(1000 / RATE).toFixed(0)} ms, a frame is ${FRAME_MS.toFixed(1)} ms)`);
  goal('register changed -> drawn on the page, longest', samples.at(-1), 'ms', '<=', POLL_MS + FRAME_MS, samples.at(-1) <= POLL_MS + FRAME_MS);
  goal('register changed -> drawn on the page, 95th percentile', at(0.95), 'ms', '<=', POLL_MS + FRAME_MS, at(0.95) <= POLL_MS + FRAME_MS);
  goal('host CPU with the page attached, % of one core', cpu, '%', '<', 10, cpu < 10);
} finally {
  await context?.close();
  await host?.stop();
  for (const d of devices) await d.stop();
  fs.rmSync(dir, { recursive: true, force: true });
}
