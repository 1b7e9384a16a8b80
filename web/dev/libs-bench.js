// Open gauge libraries drawing N round gauges fed at RATE Hz, measured the way
// bench.js measures the page (frames per second, frame-gap p95, script time).
// Each library gets its best case: the newest value once per animation frame
// (the page itself takes every message).
// libs-bench.html?lib=gaugejs|canvas-gauges|justgage&blocks=200&rate=100&seconds=60&anim=0|1

const q = new URLSearchParams(location.search);
const LIB = q.get('lib') || 'gaugejs';
const N = Math.max(1, Number(q.get('blocks') || 200));
const RATE = Math.max(1, Number(q.get('rate') || 100));
const SECONDS = Math.max(1, Number(q.get('seconds') || 60));
const ANIM = q.get('anim') === '1';
const WARMUP_MS = 2000;

// One adapter per library: make(cell) → set(value).
const LIBS = {
  gaugejs(cell) {
    const c = document.createElement('canvas');
    cell.appendChild(c);
    c.width = cell.clientWidth; c.height = cell.clientHeight;
    const g = new globalThis.Gauge(c).setOptions({
      angle: -0.2, lineWidth: 0.2, radiusScale: 1, pointer: { length: 0.55, strokeWidth: 0.04, color: '#333' },
      staticZones: [{ strokeStyle: '#30B32D', min: 0, max: 80 }, { strokeStyle: '#F03E3E', min: 80, max: 100 }],
      staticLabels: { font: '10px sans-serif', labels: [0, 20, 40, 60, 80, 100], color: '#000' },
      renderTicks: { divisions: 5, divWidth: 1.1, divLength: 0.7, subDivisions: 2, subLength: 0.4, subWidth: 0.6 },
      limitMax: true, limitMin: true, highDpiSupport: true,
    });
    g.maxValue = 100; g.setMinValue(0); g.animationSpeed = ANIM ? 32 : 1; g.set(50);
    return (v) => g.set(v);
  },
  'canvas-gauges'(cell) {
    const c = document.createElement('canvas');
    cell.appendChild(c);
    const g = new globalThis.RadialGauge({
      renderTo: c, width: cell.clientWidth, height: cell.clientHeight, minValue: 0, maxValue: 100, value: 50,
      majorTicks: ['0', '20', '40', '60', '80', '100'], minorTicks: 2, highlights: [{ from: 80, to: 100, color: 'rgba(220,40,40,.75)' }],
      valueBox: true, animation: ANIM, animationDuration: 250, animateOnInit: false,
    }).draw();
    return (v) => { g.value = v; };
  },
  justgage(cell) {
    const g = new globalThis.JustGage({
      parentNode: cell, value: 50, min: 0, max: 100, decimals: 1, startAnimationTime: 0,
      refreshAnimationTime: ANIM ? 250 : 0, customSectors: { ranges: [{ color: '#dc2828', lo: 80, hi: 100 }] },
    });
    return (v) => g.refresh(v);
  },
};

const grid = document.getElementById('grid');
const setters = [];
let scriptMs = 0;
const make = LIBS[LIB];
if (!make) throw new Error(`unknown library ${LIB}`);
for (let i = 0; i < N; i++) {
  const cell = document.createElement('section');
  cell.className = 'cell';
  const h = document.createElement('h2'); h.textContent = `g${i + 1}`;
  const body = document.createElement('div'); body.className = 'g';
  cell.append(h, body);
  grid.appendChild(cell);
  setters.push({ el: cell, set: make(body), value: 50, shown: NaN, visible: false });
}
// Like the page, a gauge out of sight is not drawn.
const io = new IntersectionObserver((es) => { for (const e of es) setters[Number(e.target.dataset.i)].visible = e.isIntersecting; });
setters.forEach((s, i) => { s.el.dataset.i = String(i); io.observe(s.el); });

let delivered = 0; let steps = 0; let start = 0; let feeding = true;
function feed() {
  if (!feeding) return;
  const t0 = performance.now();
  const due = Math.floor(((t0 - start) * RATE) / 1000);
  while (steps < due) {
    const k = steps++;
    for (let b = 0; b < N; b++) setters[b].value = 50 + 45 * Math.sin(k * (60 / RATE) * 0.05 + b);
    delivered += N;
  }
  scriptMs += performance.now() - t0;
}

function run() {
  start = performance.now();
  const timer = setInterval(feed, 2);
  let frames = 0; let measuring = false; let m0 = 0; let f0 = 0; let s0 = 0; let d0 = 0; let lastT = 0;
  const gaps = [];
  const frame = (t) => {
    frames++;
    if (measuring && lastT) gaps.push(t - lastT);
    lastT = t;
    const t0 = performance.now();
    for (const s of setters) if (s.visible && s.value !== s.shown) { s.shown = s.value; s.set(s.value); }
    scriptMs += performance.now() - t0;
    if (feeding) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  setTimeout(() => { measuring = true; m0 = performance.now(); f0 = frames; s0 = scriptMs; d0 = delivered; }, WARMUP_MS);
  setTimeout(() => {
    feeding = false;
    clearInterval(timer);
    const elapsed = (performance.now() - m0) / 1000;
    gaps.sort((a, b) => a - b);
    const result = {
      library: LIB, animation: ANIM, blocks: N, rateHz: RATE, seconds: Number(elapsed.toFixed(1)),
      visibleBlocks: setters.filter((s) => s.visible).length,
      messagesPerSecond: Math.round((delivered - d0) / elapsed), fps: Number(((frames - f0) / elapsed).toFixed(1)),
      frameGapP95ms: Number((gaps[Math.floor(gaps.length * 0.95)] || 0).toFixed(1)),
      scriptBusyShare: Number(((scriptMs - s0) / 1000 / elapsed).toFixed(3)),
    };
    globalThis.benchResult = result;
    document.getElementById('result').textContent = JSON.stringify(result, null, 1);
    document.getElementById('status').textContent = 'Done';
  }, WARMUP_MS + SECONDS * 1000);
}
globalThis.vxApp = { libs: true };
requestAnimationFrame(() => requestAnimationFrame(run));
