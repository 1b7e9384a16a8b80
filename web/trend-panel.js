// A trend panel: named values of the model drawn over time from the host's
// history (/api/history). Live, it scrolls with the newest samples, polling
// for the tail; zoomed or panned, it shows a fixed range until "Live". The
// legend reads every series at the cursor, with units; a panel without
// samples, or without the host, shows the hatched "No data" of the blocks.
// Same small interface as a Block: element, update(def), setInputEnabled,
// destroy.

import uPlot from './vendor/uplot/uPlot.esm.js';
import { fetchHistory as defaultFetch, HistoryError } from './history-client.js';
import { csvFromAnswer, csvFileName } from './trend-csv.js';
import { TrendBuffer, answerIsEmpty, alignSeries, seriesPoints, liveRange, panRange, pointsFor, zoomRange, HOST_MAX_POINTS } from './trend-data.js';
import { seriesStyle } from './trend-palette.js';
import { itemKind, placeElement } from './grid.js';
import { el } from './dom.js';

export const LIVE_POLL_MS = 250;
/** Live, and the newest sample has not moved for this long: the panel says so instead of looking live. */
export const TREND_STALE_MS = 3000;
const RANGE_FETCH_DELAY_MS = 120;

/** Model time as the axis shows it: h:mm:ss, with tenths when the range is short. */
export function timeText(t, span = Infinity) {
  if (!Number.isFinite(t)) return '';
  const sign = t < 0 ? '-' : '';
  const a = Math.abs(t);
  const h = Math.floor(a / 3600); const m = Math.floor((a % 3600) / 60); const s = a % 60;
  const sec = span < 20 ? s.toFixed(span < 2 ? 2 : 1).padStart(span < 2 ? 5 : 4, '0') : String(Math.floor(s)).padStart(2, '0');
  return `${sign}${h ? `${h}:${String(m).padStart(2, '0')}` : m}:${sec}`;
}

function valueText(v) {
  if (v === null || v === undefined || !Number.isFinite(v)) return '—';
  const a = Math.abs(v);
  return a !== 0 && (a >= 1e6 || a < 1e-3) ? v.toExponential(3) : String(Number(v.toPrecision(5)));
}

/** A series' legend label: its name and, once the host has said it, its unit (as the CSV headings). */
function seriesLabel(name, unit) { return unit ? `${name} (${unit})` : name; }

function windowText(w) {
  if (w % 3600 === 0) return `last ${w / 3600} h`;
  if (w % 60 === 0 && w >= 120) return `last ${w / 60} min`;
  return `last ${w} s`;
}

export class TrendPanel {
  /** `options.fetch` stands in for the history query (the benchmark feeds its own). */
  constructor(def, app, { fetch = defaultFetch } = {}) {
    this.app = app;
    this.fetch = fetch;
    this.isTrend = true;
    this.handle = Number.MAX_SAFE_INTEGER;  // after blocks of the same place, when sorting
    this.live = true;
    this.range = null;
    this.units = {};
    this.inputEnabled = true;
    this.noData = '';
    this.newestSeenAt = performance.now();
    this.makeElement();
    this.update(def);
    this.timer = setInterval(() => this.poll(), LIVE_POLL_MS);
    // Colours follow the theme.
    this.themeObserver = new MutationObserver(() => this.buildChart());
    this.themeObserver.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    this.resizeObserver = new ResizeObserver(() => this.fit());
    this.resizeObserver.observe(this.chartBox);
    queueMicrotask(() => this.poll());
  }

  get name() { return this.def.name; }
  get label() { return this.def.title || this.def.name; }
  get layout() { return this.def.layout; }
  get series() { return this.def.series; }

  makeElement() {
    const sec = el('section', { class: 'block trend', 'aria-labelledby': '' });
    const title = el('h2');
    const meta = el('span', { class: 'binding' });
    const button = (cls, text, label, onclick) => el('button', { type: 'button', class: cls, text, 'aria-label': label, title: label, onclick });
    this.liveButton = button('trend-live', 'Live', 'Back to live', () => this.goLive());
    const tools = el('div', { class: 'trend-tools', role: 'group', 'aria-label': 'Trend range' },
      button('trend-earlier', '◀', 'Earlier', () => this.pan(-0.25)),
      button('trend-later', '▶', 'Later', () => this.pan(0.25)),
      button('trend-zoom-out', '−', 'Zoom out', () => this.zoom(1.5)),
      button('trend-zoom-in', '+', 'Zoom in', () => this.zoom(1 / 1.5)),
      this.liveButton,
      button('trend-export', 'CSV', 'Export the shown range as CSV', () => this.exportCsv()));
    this.settingsButton = button('edit trend-settings', 'Settings', 'Panel settings', () => this.app.editor?.openTrendSettings?.(this));
    const head = el('header', {}, title, meta, this.settingsButton);
    const chartBox = el('div', { class: 'trend-chart' });
    const note = el('p', { class: 'trend-note', role: 'status', 'aria-live': 'polite' });
    const nodata = el('div', { class: 'nodata', hidden: '' }, el('span'));
    const body = el('div', { class: 'trend-body' }, chartBox, nodata);
    sec.append(head, tools, body, note);
    Object.assign(this, { element: sec, title, meta, chartBox, note, nodata, body });
  }

  /** A panel record from the host's hello; a new series list or window starts the data again. */
  update(def) {
    const before = this.def;
    this.def = { ...def, series: Array.isArray(def.series) ? def.series.filter((s) => typeof s === 'string') : [], layout: def.layout || {} };
    const l = this.def.layout;
    this.element.dataset.trend = this.def.name;
    const id = `trend-${this.def.name.replace(/[^A-Za-z0-9_-]/g, '_')}`;
    this.title.id = id;
    this.element.setAttribute('aria-labelledby', id);
    this.title.textContent = this.label;
    this.meta.textContent = `${this.def.series.join(', ')} · ${windowText(this.def.window)}`;
    this.order = placeElement(this.element, l);
    const changed = !before || JSON.stringify(before.series) !== JSON.stringify(this.def.series) || before.window !== this.def.window;
    if (changed) {
      this.buffer = new TrendBuffer(this.def.series);
      this.units = {};
      this.buildChart();
      if (this.live) this.poll();
      else this.fetchRange();
    }
  }

  // ---- the chart -------------------------------------------------------------

  theme() { return document.documentElement.dataset.theme === 'dark' ? 'dark' : 'light'; }

  size() {
    const r = this.chartBox.getBoundingClientRect();
    // The legend sits under the plot, inside the box.
    const legend = this.chart?.root.querySelector('.u-legend')?.getBoundingClientRect().height ?? 24;
    return { width: Math.max(120, Math.floor(r.width)), height: Math.max(60, Math.floor(r.height - legend - 4)) };
  }

  buildChart() {
    if (this.destroyed) return;
    const data = this.chart?.data;
    const scale = this.chart ? { min: this.chart.scales.x.min, max: this.chart.scales.x.max } : null;
    this.chart?.destroy();
    // The theme's colours are set on the root: a panel not yet in the page reads them there too.
    const css = getComputedStyle(document.documentElement);
    const fg = css.getPropertyValue('--fg').trim() || '#1f2328';
    const grid = css.getPropertyValue('--track').trim() || 'rgba(128,128,128,.25)';
    const theme = this.theme();
    const span = () => (this.chart ? this.chart.scales.x.max - this.chart.scales.x.min : Infinity);
    const panel = this;
    const opts = {
      ...this.size(),
      class: 'trend-plot',
      scales: { x: { time: false } },
      legend: { live: true },
      cursor: {
        drag: { x: true, y: false, setScale: false },
        // Shift + drag pans; a plain drag selects a range to zoom to.
        bind: { mousedown: (u, targ, handler) => (e) => { if (e.shiftKey || !panel.inputEnabled) return null; return handler(e); } },
      },
      series: [
        { label: 'time', value: (u, v) => (v === null || v === undefined ? '—' : timeText(v, span())) },
        ...this.def.series.map((name, i) => {
          const st = seriesStyle(i, theme);
          // One pixel wide: a wider line costs several times as much to rasterise, and a pan redraws every frame.
          return { label: seriesLabel(name, panel.units[name]), stroke: st.stroke, dash: st.dash || undefined, width: 1, spanGaps: false, points: { show: false },
            value: (u, v) => valueText(v) };
        }),
      ],
      axes: [
        { stroke: fg, grid: { stroke: grid, width: 1 }, ticks: { stroke: grid }, values: (u, vals) => vals.map((v) => timeText(v, span())) },
        { stroke: fg, grid: { stroke: grid, width: 1 }, ticks: { stroke: grid }, size: 56 },
      ],
      hooks: {
        setSelect: [(u) => {
          if (u.select.width < 4) return;
          const from = u.posToVal(u.select.left, 'x'); const to = u.posToVal(u.select.left + u.select.width, 'x');
          u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
          panel.showRange({ from, to });
        }],
      },
    };
    const empty = [[], ...this.def.series.map(() => [])];
    this.chart = new uPlot(opts, data && data.length === empty.length ? data : empty, this.chartBox);
    if (scale && Number.isFinite(scale.min) && Number.isFinite(scale.max)) this.chart.setScale('x', scale);
    this.bindGestures(this.chart.over);
    this.fit();
    // The legend's height is known once it is laid out.
    requestAnimationFrame(() => this.fit());
  }

  fit() {
    if (!this.chart || this.destroyed) return;
    const s = this.size();
    if (s.width !== this.chart.width || s.height !== this.chart.height) this.chart.setSize(s);
  }

  bindGestures(over) {
    over.addEventListener('wheel', (e) => {
      if (!this.inputEnabled) return;
      e.preventDefault();
      const r = over.getBoundingClientRect();
      const at = this.chart.posToVal(e.clientX - r.left, 'x');
      if (e.shiftKey || Math.abs(e.deltaX) > Math.abs(e.deltaY)) this.pan(((e.shiftKey ? e.deltaY : e.deltaX) > 0 ? 1 : -1) * 0.1);
      else this.zoom(e.deltaY > 0 ? 1.25 : 0.8, at);
    }, { passive: false });
    over.addEventListener('pointerdown', (e) => {
      if (!e.shiftKey || e.button !== 0 || !this.inputEnabled) return;
      e.preventDefault();
      over.setPointerCapture(e.pointerId);
      const start = { x: e.clientX, range: this.shownRange() };
      const move = (m) => {
        const dx = m.clientX - start.x;
        const perPx = (start.range.to - start.range.from) / Math.max(1, over.clientWidth);
        this.showRange(panRange(start.range, -dx * perPx));
      };
      const up = () => { over.removeEventListener('pointermove', move); over.removeEventListener('pointerup', up); over.removeEventListener('pointercancel', up); };
      over.addEventListener('pointermove', move);
      over.addEventListener('pointerup', up);
      over.addEventListener('pointercancel', up);
    });
  }

  /** The range on the time axis now. */
  shownRange() {
    const x = this.chart?.scales.x;
    if (x && Number.isFinite(x.min) && Number.isFinite(x.max) && x.max > x.min) return { from: x.min, to: x.max };
    const t = this.buffer?.newest;
    return Number.isFinite(t) ? liveRange(t, this.def.window) : { from: 0, to: this.def.window };
  }

  // ---- live, zoom and pan ----------------------------------------------------

  /** Stops scrolling and shows `range`: drawn at once from what is held, then fetched at full detail. */
  showRange(range) {
    if (!(range.to > range.from)) return;
    // Called every frame of a pan: only the scale changes, nothing else in the document.
    if (this.live) {
      this.live = false;
      this.element.dataset.live = 'false';
      this.liveButton.setAttribute('aria-pressed', 'false');
    }
    this.range = range;
    this.chart.setScale('x', { min: range.from, max: range.to });
    clearTimeout(this.rangeTimer);
    this.rangeTimer = setTimeout(() => { this.rangeTimer = 0; this.fetchRange(); }, RANGE_FETCH_DELAY_MS);
  }

  zoom(factor, centre) { this.showRange(zoomRange(this.shownRange(), centre, factor)); }

  /** Moves the shown range by `fraction` of its width (later when positive). */
  pan(fraction) { const r = this.shownRange(); this.showRange(panRange(r, (r.to - r.from) * fraction)); }

  goLive() {
    this.live = true;
    this.range = null;
    this.element.dataset.live = 'true';
    this.liveButton.setAttribute('aria-pressed', 'true');
    this.buffer = new TrendBuffer(this.def.series);
    this.poll();
  }

  /** The fixed range with a margin on both sides, so that a pan has data to show before its answer. */
  async fetchRange() {
    if (this.live || !this.range || this.destroyed) return;
    const { from, to } = this.range;
    const span = to - from;
    const seq = (this.rangeSeq = (this.rangeSeq || 0) + 1);
    try {
      // Three widths at a point a pixel: min/max buckets still keep every peak, and a pan stays cheap to draw.
      const answer = await this.fetch({ names: this.def.series, from: from - span, to: to + span, points: Math.min(HOST_MAX_POINTS, Math.round(pointsFor(this.size().width) * 1.5)) });
      if (seq !== this.rangeSeq || this.live || this.destroyed) return;
      this.learnUnits(answer);
      const byName = new Map(answer.series.map((s) => [s.name, s]));
      this.chart.setData(alignSeries(this.def.series.map((n) => seriesPoints(byName.get(n) || {}))), false);
      this.chart.setScale('x', { min: this.range.from, max: this.range.to });
      this.setNoData(this.emptyIn(this.range) ? 'no samples in this range' : '');
      this.answered = (this.answered || 0) + 1;
    } catch (err) {
      if (seq === this.rangeSeq) this.failed(err);
    }
  }

  emptyIn({ from, to }) {
    const xs = this.chart.data[0] || [];
    for (let k = 1; k < this.chart.data.length; k++) {
      const ys = this.chart.data[k];
      for (let i = 0; i < xs.length; i++) if (xs[i] >= from && xs[i] <= to && ys[i] !== null) return false;
    }
    return true;
  }

  learnUnits(answer) {
    let changed = false;
    for (const s of answer.series || []) {
      if (typeof s.name !== 'string') continue;
      const unit = typeof s.unit === 'string' ? s.unit : '';
      if ((this.units[s.name] ?? '') !== unit) changed = true;
      this.units[s.name] = unit;
    }
    // The legend's labels are made with the chart: a new unit (a first answer, an imported model) makes it again.
    if (changed) this.buildChart();
  }

  failed(err) {
    if (err?.name === 'AbortError') return;
    this.setNoData(err instanceof HistoryError && err.status ? err.message : 'host not connected');
  }

  visibleNow() { return !this.element.hidden && this.element.isConnected && document.visibilityState !== 'hidden'; }

  /** One live step: the whole window when needed, else the tail since the newest point held. */
  async poll() {
    if (this.destroyed || this.busy) return;
    if (!this.app.connected) { this.setNoData('host not connected'); return; }
    // A fixed range that failed while the host was away is asked for again once it is back.
    if (!this.live) { if (this.noData === 'host not connected' && !this.rangeTimer) this.fetchRange(); return; }
    if (!this.visibleNow() || !this.def.series.length) return;
    this.busy = true;
    try {
      const b = this.buffer;
      if (b.needsFull) {
        const now = Number.isFinite(b.newest) ? b.newest : this.app.modelTime;
        const from = Number.isFinite(now) ? now - this.def.window : undefined;
        const answer = await this.fetch({ names: this.def.series, from, points: pointsFor(this.size().width) });
        if (b !== this.buffer) return;
        this.learnUnits(answer);
        b.setFull(answer);
      } else {
        const answer = await this.fetch({ names: this.def.series, from: b.tailFrom, points: HOST_MAX_POINTS });
        if (b !== this.buffer) return;
        b.appendTail(answer);
      }
      if (!this.live) return;
      this.drawLive();
    } catch (err) {
      this.failed(err);
    } finally {
      this.busy = false;
    }
  }

  drawLive() {
    const b = this.buffer;
    const now = performance.now();
    if (b.newest !== this.lastNewest) { this.lastNewest = b.newest; this.newestSeenAt = now; }
    if (!Number.isFinite(b.newest)) { this.setNoData('no samples yet'); return; }
    const range = liveRange(b.newest, this.def.window);
    b.trim(range.from);
    this.fit();
    this.chart.setData(b.columns(), false);
    this.chart.setScale('x', { min: range.from, max: range.to });
    this.draws = (this.draws || 0) + 1;
    const quiet = now - this.newestSeenAt;
    if (answerIsEmpty({ series: b.points.map((p) => ({ times: p.xs })) })) this.setNoData(`no samples in the ${windowText(this.def.window)}`);
    else if (quiet > TREND_STALE_MS) this.setNoData(`last sample ${Math.round(quiet / 1000)} s ago`);
    else this.setNoData('');
  }

  /** Shows or clears the no-data state; the lines are greyed under the hatching, never drawn as live. */
  setNoData(reason) {
    if (reason === this.noData) return;
    this.noData = reason;
    this.element.classList.toggle('stale', !!reason);
    this.nodata.hidden = !reason;
    this.nodata.firstChild.textContent = reason ? `No data · ${reason}` : '';
  }

  /** The time and every series' value at the cursor (null when the cursor is off the plot). */
  cursorValues() {
    const i = this.chart?.cursor.idx;
    if (i === null || i === undefined) return null;
    const d = this.chart.data;
    return { time: d[0][i], values: Object.fromEntries(this.def.series.map((n, k) => [n, d[k + 1][i] ?? null])) };
  }

  // ---- export ---------------------------------------------------------------

  /** Downloads the shown range as CSV, as the host answers it at full detail. */
  async exportCsv() {
    const { from, to } = this.shownRange();
    const query = { names: this.def.series, from, to, points: HOST_MAX_POINTS };
    let answer;
    try {
      answer = await this.fetch(query);
    } catch (err) {
      this.say(`Not exported: ${err.message}`);
      return null;
    }
    if (answerIsEmpty(answer)) { this.say('Not exported: no samples in the shown range.'); return null; }
    const csv = csvFromAnswer(answer);
    this.lastExport = { query, csv };
    const a = el('a', { href: URL.createObjectURL(new Blob([csv], { type: 'text/csv' })), download: csvFileName(this.def.name, from, to) });
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    this.say('');
    return csv;
  }

  say(text) {
    this.note.textContent = text;
    clearTimeout(this.noteTimer);
    if (text) this.noteTimer = setTimeout(() => { this.note.textContent = ''; }, 8000);
  }

  // ---- the Block interface -----------------------------------------------------

  setInputEnabled(on) {
    this.inputEnabled = on;
    this.element.classList.toggle('input-off', !on);
  }

  destroy() {
    this.destroyed = true;
    clearInterval(this.timer);
    clearTimeout(this.rangeTimer);
    clearTimeout(this.noteTimer);
    this.themeObserver.disconnect();
    this.resizeObserver.disconnect();
    this.chart?.destroy();
    this.element.remove();
  }
}

/** Brings the page's panels in line with the host's list (the hello's "trends"). */
export function syncTrends(app, list) {
  const defs = Array.isArray(list) ? list.filter((t) => t && typeof t.name === 'string') : [];
  const seen = new Set();
  for (const def of defs) {
    seen.add(def.name);
    const have = app.trends.get(def.name);
    if (have) { have.update(def); continue; }
    const p = itemKind('trend')(def, app);
    app.trends.set(def.name, p);
    app.gridView.add(p);
    if (app.editor?.editing) p.setInputEnabled(false);
  }
  for (const [name, p] of app.trends) if (!seen.has(name)) { app.trends.delete(name); app.gridView.remove(p); }
}
