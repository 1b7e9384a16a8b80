// One trend panel of 10 series holding 10 minutes at 100 Hz, from an
// in-page stand-in of the history query (samples keep arriving at 100 Hz)
// and fed live by model messages ten times a second, as the host sends
// them, while the range is panned every frame. Reports frames per second and the
// frame gaps; the runner (tests/bench/run-bench.mjs) adds the main thread's
// busy share. trend-bench.html?seconds=30&series=10&rate=100&window=600

import { TrendPanel } from '../src/trends/trend-panel.js';
import { panRange } from '../src/trends/trend-data.js';

const q = new URLSearchParams(location.search);
const SERIES = Math.max(1, Number(q.get('series') || 10));
const RATE = Math.max(1, Number(q.get('rate') || 100));
const WINDOW = Math.max(10, Number(q.get('window') || 600));
const SECONDS = Math.max(1, Number(q.get('seconds') || 30));
const PAN = q.get('pan') !== '0';  // pan=0: live scrolling only
const WARMUP_MS = 3000;
const names = Array.from({ length: SERIES }, (_, i) => `s${i}`);

// The history: WINDOW seconds already kept when the page opens, growing in real time.
// Sample k was recorded at T0 + k / RATE seconds of the wall clock (Unix ms on the wire).
const t0 = performance.now();
const T0 = Date.now() - WINDOW * 1000;
const now = () => WINDOW + (performance.now() - t0) / 1000;
const ms = (seconds) => T0 + seconds * 1000;
// Every sample computed once up front: the stand-in's own cost stays out of the figures as far as it can.
const CAPACITY = Math.ceil((WINDOW + SECONDS + 120) * RATE);
const samples = names.map((_, i) => {
  const a = new Float64Array(CAPACITY);
  for (let k = 0; k < CAPACITY; k++) { const t = k / RATE; a[k] = 50 + 40 * Math.sin(t * (0.05 + i * 0.013)) + 3 * Math.sin(t * 7.3 + i); }
  return a;
});
const value = (i, t) => samples[i][Math.round(t * RATE)];

/** The query's answer, as the host shapes it: raw up to `points` samples, else min/max/last per bucket. */
function answer({ names: asked, from, to, points = 1000 }) {
  const newest = Math.floor(now() * RATE) / RATE;
  const lo = Math.max(0, Number.isFinite(from) ? (from - T0) / 1000 : 0); const hi = Math.min(newest, Number.isFinite(to) ? (to - T0) / 1000 : newest);
  const k0 = Math.ceil(lo * RATE); const k1 = Math.floor(hi * RATE);
  const count = Math.max(0, k1 - k0 + 1);
  const series = asked.map((name) => {
    const i = Number(name.slice(1));
    if (count <= points) {
      const times = []; const values = [];
      for (let k = k0; k <= k1; k++) { times.push(ms(k / RATE)); values.push(value(i, k / RATE)); }
      return { name, kind: 'signal', unit: 'bar', reduced: false, times, values, quality: times.length ? [[0, 'good']] : [] };
    }
    const n = Math.floor(points / 2); const per = count / n;
    const times = []; const min = []; const max = []; const last = [];
    for (let b = 0; b < n; b++) {
      const a = k0 + Math.floor(b * per); const e = k0 + Math.floor((b + 1) * per) - 1;
      let mn = Infinity; let mx = -Infinity; let v = 0;
      const col = samples[i];
      for (let k = a; k <= e; k++) { v = col[k]; if (v < mn) mn = v; if (v > mx) mx = v; }
      times.push(ms(a / RATE)); min.push(mn); max.push(mx); last.push(v);
    }
    return { name, kind: 'signal', unit: 'bar', reduced: true, times, min, max, last, quality: times.length ? [[0, 'good']] : [] };
  });
  // Through JSON text, as off the wire.
  return JSON.parse(JSON.stringify({ from: ms(lo), to: ms(hi), kept: { from: T0, to: ms(newest) }, clipped: false, series }));
}

const app = { connected: true, get hostNow() { return ms(now()); }, grid: document.getElementById('grid'), trends: new Map() };
const panel = new TrendPanel({ name: 'bench', title: `${SERIES} series · ${WINDOW / 60} min at ${RATE} Hz`, series: names, window: WINDOW, layout: { x: 0, y: 0, w: 4, h: 2 } },
  app, { fetch: async (query) => answer(query) });
app.grid.append(panel.element);
globalThis.benchPanel = panel;

// The live tail: a model message every 100 ms, through JSON text as off the wire.
const quality = Object.fromEntries(names.map((n) => [n, { quality: 'good', time: 0 }]));
setInterval(() => {
  const t = now();
  const signals = Object.fromEntries(names.map((n, i) => [n, value(i, Math.floor(t * RATE) / RATE)]));
  for (const q of Object.values(quality)) q.time = ms(t);
  panel.onModel(JSON.parse(JSON.stringify({ type: 'model', time: t, now: ms(t), parameters: {}, variables: {}, signals, quality })));
}, 100);

function run() {
  let frames = 0; let measuring = false; let f0 = 0; let m0 = 0; let lastT = 0; let dir = -1; let pans = 0;
  const gaps = [];
  const frame = (t) => {
    frames++;
    if (measuring && lastT) gaps.push(t - lastT);
    lastT = t;
    if (measuring && PAN) {
      // Pan a little every frame, back and forth over the held 10 minutes; a
      // short rest every second lets the panel fetch the range at full detail.
      const phase = (t - m0) % 1200;
      if (phase < 1000) {
        const r = panel.shownRange();
        if (r.from < ms(now() - WINDOW + 60)) dir = 1;
        if (r.to > ms(now() - 5)) dir = -1;
        panel.showRange(panRange(r, dir * (r.to - r.from) * 0.01));
        pans++;
      }
    }
    if (!globalThis.benchResult) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  setTimeout(() => {
    // Live first (the whole window), then a 2-minute range to pan.
    const r = panel.shownRange();
    if (PAN) panel.showRange({ from: r.to - 120_000, to: r.to });
    measuring = true; m0 = performance.now(); f0 = frames;
  }, WARMUP_MS);
  setTimeout(() => {
    const elapsed = (performance.now() - m0) / 1000;
    gaps.sort((a, b) => a - b);
    const d = panel.chart.data;
    const result = {
      scenario: 'trend', panning: PAN, live: panel.live, series: SERIES, rateHz: RATE, windowSeconds: WINDOW, seconds: Number(elapsed.toFixed(1)),
      pointsDrawn: d[0].length * SERIES, pans, fps: Number(((frames - f0) / elapsed).toFixed(1)),
      frameGapP95ms: Number((gaps[Math.floor(gaps.length * 0.95)] || 0).toFixed(1)),
      jsHeapMB: Number((performance.memory ? performance.memory.usedJSHeapSize / 1048576 : NaN).toFixed(1)),
    };
    globalThis.benchResult = result;
    document.getElementById('result').textContent = JSON.stringify(result, null, 1);
    document.getElementById('status').textContent = 'Done';
  }, WARMUP_MS + SECONDS * 1000);
}

requestAnimationFrame(() => requestAnimationFrame(run));
