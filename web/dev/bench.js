// Feeds many blocks at high rates inside the page (no server) and reports
// frames per second, the main thread's busy share and memory.
// bench.html?blocks=200&rate=100&seconds=60

import { hostBatch, hostHello, hostPublish } from '../src/core/wire.js';
import { App } from '../src/app/app.js';
import { LocalTransport } from '../src/core/transport.js';
import { documentForKind, component } from '../src/blocks/model.js';
import { GAUGE_KEYS } from '../src/blocks/gauge-model.js';

const q = new URLSearchParams(location.search);
const N = Math.max(1, Number(q.get('blocks') || 200));
const RATE = Math.max(1, Number(q.get('rate') || 100));
const SECONDS = Math.max(1, Number(q.get('seconds') || 60));
const WARMUP_MS = 2000;
const KINDS = ['circularGauge', 'horizontalGauge', 'verticalGauge', 'lamp', 'circularGauge', 'customGauge'];

function helloBlocks() {
  const out = [];
  for (let i = 0; i < N; i++) {
    const kind = KINDS[i % KINDS.length];
    const info = { handle: i + 1, name: `b${i + 1}`, binding: { kind: 'signal', target: `s${i}` }, layout: null, customType: null };
    if (kind === 'customGauge') {
      out.push({ ...info, kind: 'CustomGaugeWebBlock', props: { ...Object.fromEntries(GAUGE_KEYS), gaugeArcDefined: 'true', instanceId: `i${i}` } });
    } else {
      const doc = documentForKind(kind);
      if (kind === 'lamp') component(doc, 'LampComponent').states = [{ value: 0, color: [0.5, 0.5, 0.5] }, { value: 1, color: [0, 0.8, 0.2] }];
      else component(doc, doc.components[0].name).scaleColors = [{ min: 80, max: 100, color: [220, 40, 40] }];
      out.push({ ...info, kind: 'CustomWebBlock', props: { Configuration: JSON.stringify(doc), instanceId: `i${i}` } });
    }
  }
  return out;
}

let transport;
globalThis.__vxTransportFactory = (handlers) => (transport = new LocalTransport(handlers));
const app = new App({ grid: document.getElementById('grid'), status: document.getElementById('status'), title: document.getElementById('title') });
globalThis.vxApp = app;
transport.deliver(hostHello({ name: 'bench', rate: RATE }, helloBlocks()));

// Time spent in our own code: feeding (parse and apply) and drawing.
let scriptMs = 0;
const tick = app.loop.tick.bind(app.loop);
app.loop.tick = (now) => { const t0 = performance.now(); tick(now); scriptMs += performance.now() - t0; };

let delivered = 0;
let steps = 0;
let start = 0;
let feeding = true;
function feed() {
  if (!feeding) return;
  const t0 = performance.now();
  const due = Math.floor(((t0 - start) * RATE) / 1000);
  // One batch frame per simulation step, as the host sends it: the newest
  // value of every block, as a JSON text off the wire.
  while (steps < due) {
    const k = steps++;
    const messages = [];
    for (let b = 0; b < N; b++) {
      const isLamp = KINDS[b % KINDS.length] === 'lamp';
      const value = isLamp ? ((k >> 6) & 1) : 50 + 45 * Math.sin(k * (60 / RATE) * 0.05 + b);
      messages.push(hostPublish('bench', `i${b}`, value));
    }
    transport.deliver(JSON.parse(JSON.stringify(hostBatch(messages))));
    delivered += N;
  }
  scriptMs += performance.now() - t0;
}

function run() {
  start = performance.now();
  const timer = setInterval(feed, 2);
  let frames = 0;
  let measuring = false;
  let m0 = 0; let f0 = 0; let s0 = 0; let d0 = 0;
  const gaps = [];
  let lastT = 0;
  const count = (t) => {
    frames++;
    if (measuring && lastT) gaps.push(t - lastT);
    lastT = t;
    if (feeding) requestAnimationFrame(count);
  };
  requestAnimationFrame(count);
  setTimeout(() => { measuring = true; m0 = performance.now(); f0 = frames; s0 = scriptMs; d0 = delivered; }, WARMUP_MS);
  setTimeout(() => {
    feeding = false;
    clearInterval(timer);
    const elapsed = (performance.now() - m0) / 1000;
    gaps.sort((a, b) => a - b);
    const visible = app.list().filter((b) => b.visible).length;
    const mem = performance.memory ? performance.memory.usedJSHeapSize / 1048576 : NaN;
    const result = {
      blocks: N, rateHz: RATE, seconds: Number(elapsed.toFixed(1)), visibleBlocks: visible,
      messagesPerSecond: Math.round((delivered - d0) / elapsed), fps: Number(((frames - f0) / elapsed).toFixed(1)),
      frameGapP95ms: Number((gaps[Math.floor(gaps.length * 0.95)] || 0).toFixed(1)),
      scriptBusyShare: Number(((scriptMs - s0) / 1000 / elapsed).toFixed(3)),
      jsHeapMB: Number(mem.toFixed(1)), domNodes: document.getElementsByTagName('*').length,
    };
    globalThis.benchResult = result;
    document.getElementById('result').textContent = JSON.stringify(result, null, 1);
    document.getElementById('status').textContent = 'Done';
  }, WARMUP_MS + SECONDS * 1000);
}

// Let the first drawing settle before the clock starts.
requestAnimationFrame(() => requestAnimationFrame(run));
