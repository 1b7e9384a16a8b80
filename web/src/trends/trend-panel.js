// A trend panel: named values of the model drawn over wall-clock time. It
// loads its window once from the host's history (/api/history), then takes
// its live tail from every model message (the time is the message's `now`,
// each value with its quality): no polling. Zoomed or panned, it shows a
// fixed range (asked for once per change) until "Live". Wherever a value's
// quality was not good the line has a gap over a hatched band. The legend
// reads every series at the cursor, with units; a panel without samples, or
// without the host, shows the hatched "No data" of the blocks. Same small
// interface as a Block: element, update(def), setInputEnabled, destroy.

// @ts-expect-error the host serves the library at /vendor/uplot/ (tools/bundle.mjs maps it to the package)
import uPlot from '../../vendor/uplot/uPlot.esm.js';
import { fetchHistory as defaultFetch, HistoryError, historyCsvUrl } from './history-client.js';
import { csvFromAnswer, csvFileName } from './trend-csv.js';
import {
  TrendBuffer, answerIsEmpty, alignSeries, alignQualities, seriesPoints, qualityBands, liveRange, liveSample, panRange, pointsFor,
  zoomRange, HOST_MAX_POINTS,
} from './trend-data.js';
import { axisLabel, cursorLabel, DAY_MS } from './trend-time.js';
import { seriesStyle } from './trend-palette.js';
import { statsOver, statEntries } from './trend-stats.js';
import { LIVE_RANGES, absoluteRange, localInputText, loadChoice, saveChoice } from './trend-range.js';
import { raisedMarks, fetchJournalRange } from './trend-alarms.js';
import { itemKind, placeElement } from '../layout/grid.js';
import { el } from '../ui/dom.js';

/** Live, and no model message for this long: the panel says so instead of looking live. */
export const TREND_STALE_MS = 3000;
const RANGE_FETCH_DELAY_MS = 120;
/** A window that could not be loaded is asked for again after this long (while connected). */
const LOAD_RETRY_MS = 2000;
/** Live samples held while the window loads (10 a second: five minutes). */
const PENDING_MAX = 3000;
/** While live, the alarm marks are asked for again this often (a raise since shows up). */
const MARKS_EVERY_MS = 5000;
/** The legend's statistics are worked out at most this often while live. */
const STATS_EVERY_MS = 250;
/** Marks drawn at most: more than this cannot be told apart on a plot. */
const MARKS_MAX = 300;

function valueText(v) {
  if (v === null || v === undefined || !Number.isFinite(v)) return '—';
  const a = Math.abs(v);
  return a !== 0 && (a >= 1e6 || a < 1e-3) ? v.toExponential(3) : String(Number(v.toPrecision(5)));
}

/** A series' legend label: its name and, once the host has said it, its unit (as the CSV headings). */
function seriesLabel(name, unit) { return unit ? `${name} (${unit})` : name; }

function windowText(w) {
  if (w % 86400 === 0 && w >= 172800) return `last ${w / 86400} days`;
  if (w % 3600 === 0) return `last ${w / 3600} h`;
  if (w % 60 === 0 && w >= 120) return `last ${w / 60} min`;
  return `last ${w} s`;
}

export class TrendPanel {
  /**
   * `options.fetch` stands in for the history query (the benchmark feeds its own).
   * @param {import('../core/wire-types.js').TrendRecord} def
   * @param {import('../app/view-context.js').ViewContext} app the views' context, not the app
   */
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
    this.bands = [];        // [[from, to], ...] where the quality shown was not good
    this.qualities = [];    // per series, aligned with the chart's columns
    this.lastMessageAt = performance.now();
    this.marks = [];
    this.stats = [];
    /** @type {{ splits: number[], labels: string[] } | null} what the time axis shows (drawn on the canvas), for the page's tests */
    this.axis = null;
    // This browser's range for the panel (trend-range.js): a live window, or a fixed from/to.
    const choice = loadChoice(def.name);
    this.liveChoice = choice?.live ?? null;
    this.makeElement();
    this.update(def);
    if (choice && Number.isFinite(choice.from)) this.showRange({ from: choice.from, to: choice.to }, { keep: true });
    // Colours follow the theme.
    this.themeObserver = new MutationObserver(() => this.buildChart());
    this.themeObserver.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    this.resizeObserver = new ResizeObserver(() => this.fit());
    this.resizeObserver.observe(this.chartBox);
  }

  get name() { return this.def.name; }
  get label() { return this.def.title || this.def.name; }
  get layout() { return this.def.layout; }
  get series() { return this.def.series; }
  /** Seconds shown while live: this browser's choice, else the panel's window. */
  get windowSeconds() { return this.liveChoice ?? this.def.window; }

  makeElement() {
    const sec = el('section', { class: 'block trend', 'aria-labelledby': '' });
    const title = el('h2');
    const meta = el('span', { class: 'binding' });
    const button = (cls, text, label, onclick) => el('button', { type: 'button', class: cls, text, 'aria-label': label, title: label, onclick });
    this.liveButton = button('trend-live', 'Live', 'Back to live', () => this.goLive());
    this.hostCsv = el('a', { class: 'button trend-export-host', download: '', text: 'Host CSV',
      title: "The host's CSV of the shown range at the detail shown (/api/history.csv)" });
    this.hostCsv.addEventListener('focus', () => this.updateHostCsv());
    this.hostCsv.addEventListener('pointerdown', () => this.updateHostCsv());
    const tools = el('div', { class: 'trend-tools', role: 'group', 'aria-label': 'Trend range' },
      button('trend-earlier', '◀', 'Earlier', () => this.pan(-0.25)),
      button('trend-later', '▶', 'Later', () => this.pan(0.25)),
      button('trend-zoom-out', '−', 'Zoom out', () => this.zoom(1.5)),
      button('trend-zoom-in', '+', 'Zoom in', () => this.zoom(1 / 1.5)),
      this.liveButton,
      button('trend-export', 'CSV', 'Export the shown range as CSV', () => this.exportCsv()),
      this.hostCsv,
      this.makeRangePicker());
    this.settingsButton = button('edit trend-settings', 'Settings', 'Panel settings', () => this.app.editor?.openTrendSettings?.(this));
    const head = el('header', {}, title, meta, this.settingsButton);
    const chartBox = el('div', { class: 'trend-chart' });
    const note = el('p', { class: 'trend-note', role: 'status', 'aria-live': 'polite' });
    const nodata = el('div', { class: 'nodata', hidden: '' }, el('span'));
    const body = el('div', { class: 'trend-body' }, chartBox, nodata);
    const statsBox = el('table', { class: 'trend-stats', 'aria-label': 'Statistics over the shown range' });
    this.marksBox = el('div', { class: 'trend-marks', role: 'list', 'aria-label': 'Alarms raised in the shown range' });
    sec.append(head, tools, this.absoluteForm, body, statsBox, note);
    this.element = sec;
    this.title = title;
    this.meta = meta;
    this.chartBox = chartBox;
    this.note = note;
    this.nodata = nodata;
    this.body = body;
    this.statsBox = statsBox;
  }

  /** The range picker: the live ranges, the panel's own window, and a from/to form checked in place. */
  makeRangePicker() {
    const uid = `r${Math.random().toString(36).slice(2, 8)}`;
    this.rangeSelect = el('select', { class: 'trend-range', 'aria-label': 'Shown range', title: 'Shown range' });
    this.rangeSelect.addEventListener('change', () => this.pickRange(this.rangeSelect.value));
    const from = el('input', { type: 'datetime-local', step: '1', class: 'trend-from', id: `${uid}-from`, 'aria-describedby': `${uid}-error` });
    const to = el('input', { type: 'datetime-local', step: '1', class: 'trend-to', id: `${uid}-to`, 'aria-describedby': `${uid}-error` });
    const error = el('p', { class: 'trend-range-error', id: `${uid}-error`, role: 'alert' });
    const apply = el('button', { type: 'submit', class: 'trend-apply' }, 'Show');
    this.absoluteForm = el('form', { class: 'trend-absolute', hidden: '', 'aria-label': 'Absolute range' },
      el('label', { for: from.id }, 'From'), from, el('label', { for: to.id }, 'To'), to, apply, error);
    this.absoluteForm.addEventListener('submit', (e) => { e.preventDefault(); this.applyAbsolute(); });
    this.fromInput = /** @type {HTMLInputElement} */ (from);
    this.toInput = /** @type {HTMLInputElement} */ (to);
    this.rangeError = error;
    return this.rangeSelect;
  }

  /** The picker's options: the live ranges with the panel's own window among them, then "From … to …". */
  fillRangePicker() {
    const w = this.def.window;
    const choices = LIVE_RANGES.map((r) => ({ value: `live:${r.seconds}`, text: r.label }));
    if (!LIVE_RANGES.some((r) => r.seconds === w)) {
      const at = LIVE_RANGES.findIndex((r) => r.seconds > w);
      choices.splice(at < 0 ? choices.length : at, 0, { value: `live:${w}`, text: `${windowText(w).replace(/^last/, 'Last')} (panel)` });
    }
    choices.push({ value: 'absolute', text: 'From … to …' });
    this.rangeSelect.replaceChildren(...choices.map((c) => el('option', { value: c.value }, c.text)));
    this.showPickerState();
  }

  /** The picker says what is shown: a live range, or "From … to …" for a fixed one (a zoom or pan too). */
  showPickerState() {
    const want = this.live ? `live:${this.windowSeconds}` : 'absolute';
    if (![...this.rangeSelect.options].some((o) => o.value === want)) {
      this.rangeSelect.append(el('option', { value: want }, windowText(this.windowSeconds).replace(/^last/, 'Last')));
    }
    this.rangeSelect.value = want;
  }

  pickRange(value) {
    if (value === 'absolute') {
      const r = this.shownRange();
      this.fromInput.value = localInputText(r.from);
      this.toInput.value = localInputText(r.to);
      this.rangeError.textContent = '';
      this.absoluteForm.hidden = false;
      this.fromInput.focus();
      return;
    }
    const seconds = Number(value.replace(/^live:/, ''));
    if (!Number.isFinite(seconds)) return;
    this.absoluteForm.hidden = true;
    this.liveChoice = seconds === this.def.window ? null : seconds;
    this.meta.textContent = `${this.def.series.join(', ')} · ${windowText(this.windowSeconds)}`;
    // A new window: loaded anew (the buffer holds the old one only).
    this.buffer = new TrendBuffer(this.def.series);
    this.goLive();
  }

  /** The from/to form: checked in place; a good range is shown and kept for this browser. */
  applyAbsolute() {
    const r = absoluteRange(this.fromInput.value, this.toInput.value);
    for (const input of [this.fromInput, this.toInput]) input.removeAttribute('aria-invalid');
    if (r.error) {
      this.rangeError.textContent = r.error;
      (r.field === 'from' ? this.fromInput : this.toInput).setAttribute('aria-invalid', 'true');
      return false;
    }
    this.rangeError.textContent = '';
    this.absoluteForm.hidden = true;
    this.showRange(r, { keep: true });
    return true;
  }

  /** A panel record from the host's hello; a new series list or window loads the data again (returns true then). */
  update(def) {
    const before = this.def;
    this.def = { ...def, series: Array.isArray(def.series) ? def.series.filter((s) => typeof s === 'string') : [], layout: def.layout || {} };
    if (!Number.isFinite(this.def.window) || this.def.window <= 0) this.def.window = 60;
    const l = this.def.layout;
    this.element.dataset.trend = this.def.name;
    const id = `trend-${this.def.name.replace(/[^A-Za-z0-9_-]/g, '_')}`;
    this.title.id = id;
    this.element.setAttribute('aria-labelledby', id);
    this.title.textContent = this.label;
    this.meta.textContent = `${this.def.series.join(', ')} · ${windowText(this.windowSeconds)}`;
    this.order = placeElement(this.element, l);
    const changed = !before || JSON.stringify(before.series) !== JSON.stringify(this.def.series) || before.window !== this.def.window;
    if (changed) {
      this.buffer = new TrendBuffer(this.def.series);
      this.units = {};
      this.fillRangePicker();
      this.buildChart();
      this.updateHostCsv();
      // Once the greeting's frame is applied (the host's clock is known from its model message).
      queueMicrotask(() => this.load());
      if (!this.live) this.fetchRange();
    }
    return changed;
  }

  /**
   * The host greeted this page again (a new connection: it may have
   * restarted, with other history): the window is loaded anew, and a fixed
   * range that failed while the host was away is asked for again.
   */
  greeted() {
    if (this.destroyed) return;
    this.load();
    if (!this.live && this.noData === 'host not connected' && !this.rangeTimer) this.fetchRange();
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
    this.hatch = null;
    // The theme's colours are set on the root: a panel not yet in the page reads them there too.
    const css = getComputedStyle(document.documentElement);
    const fg = css.getPropertyValue('--fg').trim() || '#1f2328';
    const grid = css.getPropertyValue('--track').trim() || 'rgba(128,128,128,.25)';
    const theme = this.theme();
    const span = () => (this.chart ? this.chart.scales.x.max - this.chart.scales.x.min : 0);
    const panel = this;
    const opts = {
      ...this.size(),
      class: 'trend-plot',
      // Times are Unix milliseconds of the host's clock, shown as local clock time.
      ms: 1,
      scales: { x: { time: true } },
      legend: { live: true },
      cursor: {
        drag: { x: true, y: false, setScale: false },
        // Shift + drag pans; a plain drag selects a range to zoom to.
        bind: { mousedown: (u, targ, handler) => (e) => { if (e.shiftKey || !panel.inputEnabled) return null; return handler(e); } },
      },
      series: [
        { label: 'time', value: (u, v) => (v === null || v === undefined ? '—' : cursorLabel(v, span())) },
        ...this.def.series.map((name, i) => {
          const st = seriesStyle(i, theme);
          // One pixel wide: a wider line costs several times as much to rasterise, and a pan redraws every frame.
          return { label: seriesLabel(name, panel.units[name]), stroke: st.stroke, dash: st.dash || undefined, width: 1, spanGaps: false, points: { show: false },
            // No number where the quality was not good: the legend says which quality it was.
            value: (u, v, si, idx) => (v === null || v === undefined ? qualityWord(panel.qualities[si - 1]?.[idx]) : valueText(v)) };
        }),
      ],
      axes: [
        { stroke: fg, grid: { stroke: grid, width: 1 }, ticks: { stroke: grid },
          // Room for "14:05:30", or for the date as well on a range of days.
          space: () => (span() > DAY_MS ? 110 : 72),
          values: (u, splits, ax, space, incr) => {
            const labels = splits.map((v) => axisLabel(v, incr, span()));
            // What the axis shows (it is drawn on the canvas): kept for the page's tests.
            panel.axis = { splits: splits.slice(), labels };
            return labels;
          } },
        { stroke: fg, grid: { stroke: grid, width: 1 }, ticks: { stroke: grid }, size: 56,
          ...(this.axisUnit() ? { label: this.axisUnit(), labelSize: 18, labelFont: '12px system-ui, sans-serif', font: '11px system-ui, sans-serif' } : {}) },
      ],
      hooks: {
        // Behind the lines: the hatched bands where the quality was not good.
        drawClear: [(u) => panel.drawBands(u)],
        // Over the plot: the alarm marks, where the axis now puts their times.
        draw: [() => panel.placeMarks()],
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
    this.chart.over.append(this.marksBox);
    if (scale && Number.isFinite(scale.min) && Number.isFinite(scale.max)) this.chart.setScale('x', scale);
    this.bindGestures(this.chart.over);
    this.fit();
    // The legend's height is known once it is laid out.
    requestAnimationFrame(() => this.fit());
  }

  /** The y axis' unit: the series' units when they have them, each once ("%", or "%, km/h"). */
  axisUnit() {
    const units = [...new Set(this.def.series.map((n) => this.units[n]).filter((u) => u))];
    return units.join(', ');
  }

  /** Sets what the chart draws: its columns, their qualities (aligned) and the bands of not-good quality. */
  setChartData(data, qualities, bands) {
    this.qualities = qualities;
    this.bands = bands;
    this.chart.setData(data, false);
  }

  /** The hatched bands, on the canvas behind the series (uPlot's drawClear hook). */
  drawBands(u) {
    if (!this.bands.length) return;
    const { left, top, width, height } = u.bbox;
    const ctx = u.ctx;
    ctx.save();
    ctx.beginPath();
    ctx.rect(left, top, width, height);
    ctx.clip();
    ctx.fillStyle = this.hatchFill(ctx);
    for (const [a, b] of this.bands) {
      const x0 = u.valToPos(a, 'x', true); const x1 = u.valToPos(b, 'x', true);
      if (x1 < left || x0 > left + width) continue;
      ctx.fillRect(x0, top, Math.max(2, x1 - x0), height);
    }
    ctx.restore();
    this.bandsDrawn = (this.bandsDrawn || 0) + 1;
  }

  /** The blocks' no-data hatching as a canvas pattern, in the theme's colour. */
  hatchFill(ctx) {
    if (this.hatch) return this.hatch;
    const colour = getComputedStyle(document.documentElement).getPropertyValue('--hatch').trim() || 'rgba(128,128,128,.35)';
    const n = Math.round(12 * (devicePixelRatio || 1));
    const tile = document.createElement('canvas');
    tile.width = n; tile.height = n;
    const t = tile.getContext('2d');
    t.strokeStyle = colour;
    t.lineWidth = Math.max(1, n / 6);
    t.beginPath();
    // Two strokes so that the tile's lines meet its neighbours'.
    t.moveTo(0, n); t.lineTo(n, 0);
    t.moveTo(-n / 2, n / 2); t.lineTo(n / 2, -n / 2);
    t.moveTo(n / 2, n + n / 2); t.lineTo(n + n / 2, n / 2);
    t.stroke();
    this.hatch = ctx.createPattern(tile, 'repeat') || colour;
    return this.hatch;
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

  /** The range on the time axis now (Unix ms). */
  shownRange() {
    const x = this.chart?.scales.x;
    if (x && Number.isFinite(x.min) && Number.isFinite(x.max) && x.max > x.min) return { from: x.min, to: x.max };
    const t = this.buffer?.newest;
    return liveRange(Number.isFinite(t) ? t : this.hostNow(), this.windowSeconds);
  }

  hostNow() { const t = this.app.hostNow; return Number.isFinite(t) ? t : Date.now(); }

  // ---- live, zoom and pan ----------------------------------------------------

  /**
   * Stops scrolling and shows `range`: drawn at once from what is held, then
   * fetched at full detail. `keep`: a range picked as such, kept for this
   * browser (a zoom or a pan is not).
   */
  showRange(range, { keep = false } = {}) {
    if (!(range.to > range.from)) return;
    if (keep) saveChoice(this.def.name, range);
    // Called every frame of a pan: only the scale changes, nothing else in the document.
    if (this.live) {
      this.live = false;
      this.element.dataset.live = 'false';
      this.liveButton.setAttribute('aria-pressed', 'false');
      this.showPickerState();
    }
    this.range = range;
    this.chart.setScale('x', { min: range.from, max: range.to });
    clearTimeout(this.rangeTimer);
    this.rangeTimer = setTimeout(() => { this.rangeTimer = 0; this.fetchRange(); }, RANGE_FETCH_DELAY_MS);
  }

  zoom(factor, centre) { this.showRange(zoomRange(this.shownRange(), centre, factor)); }

  /** Moves the shown range by `fraction` of its width (later when positive). */
  pan(fraction) { const r = this.shownRange(); this.showRange(panRange(r, (r.to - r.from) * fraction)); }

  /** Back to scrolling: the live window has been kept up to date all along; nothing is asked for. */
  goLive() {
    this.live = true;
    this.range = null;
    saveChoice(this.def.name, this.liveChoice ? { live: this.liveChoice } : null);
    this.absoluteForm.hidden = true;
    this.showPickerState();
    this.marksAt = -Infinity;
    this.rangeSeq = (this.rangeSeq || 0) + 1;
    clearTimeout(this.rangeTimer);
    this.rangeTimer = 0;
    this.element.dataset.live = 'true';
    this.liveButton.setAttribute('aria-pressed', 'true');
    if (this.buffer.loaded) this.drawLive(performance.now());
    else this.load();
  }

  /**
   * Loads the live window once from the history. Model messages that come
   * while it loads are held and appended after it, so none is lost.
   */
  async load() {
    if (this.destroyed || !this.def.series.length) return;
    this.loadAttemptAt = performance.now();
    if (!this.app.connected) { this.setNoData('host not connected'); return; }
    const seq = (this.loadSeq = (this.loadSeq || 0) + 1);
    this.pending = [];
    const to = this.hostNow();
    try {
      const query = { names: this.def.series, from: to - this.windowSeconds * 1000, points: pointsFor(this.size().width) };
      const answer = await this.fetch(query);
      if (seq !== this.loadSeq || this.destroyed) return;
      this.learnUnits(answer);
      const fresh = new TrendBuffer(this.def.series);
      fresh.setFull(answer);
      for (const s of this.pending) fresh.append(s);
      this.pending = null;
      this.buffer = fresh;
      this.shownQuery = query;
      this.statsAt = -Infinity;
      this.updateHostCsv();
      this.loads = (this.loads || 0) + 1;
      this.dirty = true;
      if (this.live) this.drawLive(performance.now());
    } catch (err) {
      if (seq !== this.loadSeq) return;
      this.pending = null;
      if (this.live) this.failed(err);
    }
  }

  /** A model message: its values join the live tail (time = the host's `now`). */
  onModel(msg, now = performance.now()) {
    this.lastMessageAt = now;
    const sample = liveSample(msg, this.def.series);
    if (!sample) return;
    if (this.pending) { if (this.pending.length < PENDING_MAX) this.pending.push(sample); }
    const b = this.buffer;
    if (!b.loaded) return;
    if (!b.append(sample)) {
      // The host's clock went back a good way (set back, or another host): start again from its history.
      if (sample.t < b.newest - 5000 && !this.pending) this.load();
      return;
    }
    // A long window outgrows the tail: load it again, coarser (once every 8000 messages at most).
    if (b.overLimit && !this.pending) this.load();
    this.dirty = true;
    if (this.live && this.visibleNow()) this.drawLive(now);
  }

  /** The page's timer (every 200 ms): a panel whose data stopped says so; a hidden one catches up when shown. */
  tick(now = performance.now()) {
    if (this.destroyed) return;
    if (!this.app.connected) { if (this.live || !this.chart.data[0].length) this.setNoData('host not connected'); return; }
    if (!this.live) return;
    if (this.visibleNow() && now - (this.marksAt ?? -Infinity) > MARKS_EVERY_MS && Number.isFinite(this.buffer.newest)) {
      this.marksAt = now;
      this.refreshMarks(liveRange(this.buffer.newest, this.windowSeconds));
    }
    if (!this.buffer.loaded) {
      if (!this.pending && now - (this.loadAttemptAt ?? -Infinity) > LOAD_RETRY_MS) this.load();
      return;
    }
    if (this.dirty && this.visibleNow()) this.drawLive(now);
    else this.showLiveState(now);
  }

  /** The fixed range with a margin on both sides, so that a pan has data to show before its answer. */
  async fetchRange() {
    if (this.live || !this.range || this.destroyed) return;
    const { from, to } = this.range;
    const span = to - from;
    const seq = (this.rangeSeq = (this.rangeSeq || 0) + 1);
    try {
      // Three widths at a point a pixel: min/max buckets still keep every peak, and a pan stays cheap to draw.
      const query = { names: this.def.series, from: from - span, to: to + span, points: Math.min(HOST_MAX_POINTS, Math.round(pointsFor(this.size().width) * 1.5)) };
      const answer = await this.fetch(query);
      if (seq !== this.rangeSeq || this.live || this.destroyed) return;
      this.learnUnits(answer);
      const byName = new Map(answer.series.map((s) => [s.name, s]));
      const list = this.def.series.map((n) => seriesPoints(byName.get(n) || {}));
      this.shownQuery = query;
      this.updateHostCsv();
      this.showStats(this.def.series.map((n) => statEntries(byName.get(n) || {})), this.range);
      this.refreshMarks(this.range);
      this.setChartData(alignSeries(list), alignQualities(list), qualityBands(list, Number(answer.to)));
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
      for (let i = 0; i < xs.length; i++) if (xs[i] >= from && xs[i] <= to && ys[i] !== null && ys[i] !== undefined) return false;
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

  /** Draws the live window up to the newest sample held. */
  drawLive(now) {
    const b = this.buffer;
    this.dirty = false;
    if (!Number.isFinite(b.newest)) { this.setChartData([[], ...this.def.series.map(() => [])], [], []); this.showLiveState(now); return; }
    const range = liveRange(b.newest, this.windowSeconds);
    b.trim(range.from);
    if (now - (this.statsAt ?? -Infinity) >= STATS_EVERY_MS) { this.statsAt = now; this.showStats(b.stats, range); }
    this.fit();
    this.setChartData(b.columns(), b.qualities(), b.bands());
    this.chart.setScale('x', { min: range.from, max: range.to });
    this.draws = (this.draws || 0) + 1;
    this.showLiveState(now);
  }

  /** The no-data state while live: waiting for a first value, nothing in the window, or no message for a while. */
  showLiveState(now) {
    const b = this.buffer;
    const quiet = now - this.lastMessageAt;
    const range = Number.isFinite(b.newest) ? liveRange(b.newest, this.windowSeconds) : null;
    if (quiet > TREND_STALE_MS) this.setNoData(`last sample ${Math.round(quiet / 1000)} s ago`);
    else if (range && b.hasValueIn(range.from, range.to)) this.setNoData('');
    else if (b.newestQualities().length && b.newestQualities().every((q) => q === 'waiting')) this.setNoData('waiting for first data');
    else this.setNoData(`no samples in the ${windowText(this.windowSeconds)}`);
  }

  /** Shows or clears the no-data state; the lines are greyed under the hatching, never drawn as live. */
  setNoData(reason) {
    if (reason === this.noData) return;
    this.noData = reason;
    this.element.classList.toggle('stale', !!reason);
    this.nodata.hidden = !reason;
    this.nodata.firstChild.textContent = reason ? `No data · ${reason}` : '';
  }

  /** The time and every series' value and quality at the cursor (null when the cursor is off the plot). */
  cursorValues() {
    const i = this.chart?.cursor.idx;
    if (i === null || i === undefined) return null;
    const d = this.chart.data;
    return {
      time: d[0][i],
      values: Object.fromEntries(this.def.series.map((n, k) => [n, d[k + 1][i] ?? null])),
      qualities: Object.fromEntries(this.def.series.map((n, k) => [n, this.qualities[k]?.[i] ?? null])),
    };
  }

  // ---- legend statistics and alarm marks ------------------------------------

  /** Shows each series' last, min, max and mean over `range` from its entries (trend-stats.js). */
  showStats(entries, range) {
    this.stats = this.def.series.map((name, k) => ({ name, range: { ...range }, ...statsOver(entries[k] || statEntries({}), range.from, range.to) }));
    // The table is made again only when its rows change; while live only the texts that changed are set.
    const key = `${this.theme()}|${this.def.series.map((n) => seriesLabel(n, this.units[n])).join('|')}`;
    if (this.statsKey !== key) {
      this.statsKey = key;
      this.statCells = [];
      const head = el('tr', {}, el('th', { scope: 'col' }, 'Series'), ...['last', 'min', 'max', 'mean'].map((h) => el('th', { scope: 'col' }, h)));
      const rows = this.def.series.map((name, k) => {
        const cells = Object.fromEntries(['last', 'min', 'max', 'mean'].map((what) => [what, el('td', { 'data-stat': what })]));
        this.statCells.push(cells);
        const swatch = el('span', { class: 'trend-swatch' });
        swatch.style.borderColor = seriesStyle(k, this.theme()).stroke;
        return el('tr', { 'data-series': name }, el('th', { scope: 'row' }, swatch, seriesLabel(name, this.units[name])),
          cells.last, cells.min, cells.max, cells.mean);
      });
      this.statsBox.replaceChildren(el('thead', {}, head), el('tbody', {}, ...rows));
    }
    this.stats.forEach((st, k) => {
      // Where there is no number: the quality, "no data", or an unknown mean; never a made-up figure.
      const missing = st.quality === 'good' ? '—' : st.quality === 'none' ? 'no data' : st.quality;
      const text = (v, what) => {
        if (v !== null) return valueText(v);
        if (what === 'mean' && !st.meanKnown) return 'unknown';
        return what === 'last' || st.min === null ? missing : '—';
      };
      for (const what of ['last', 'min', 'max', 'mean']) {
        const cell = this.statCells[k][what];
        const t = text(st[what], what);
        if (cell.textContent !== t) cell.textContent = t;
      }
    });
  }

  /** Asks the alarm journal for raises on the plotted series in `range`, and marks them. */
  async refreshMarks(range) {
    const seq = (this.marksSeq = (this.marksSeq || 0) + 1);
    const signalOf = (name) => this.app.alarms?.alarms?.get?.(name)?.signal;
    // No alarm watches a plotted series: nothing to ask the journal.
    const watched = [...(this.app.alarms?.alarms?.values?.() ?? [])].some((a) => this.def.series.includes(a?.signal));
    if (!watched) {
      if (this.marks.length) { this.marks = []; this.renderMarks(); }
      return;
    }
    try {
      const rows = await fetchJournalRange(range.from, range.to);
      if (seq !== this.marksSeq || this.destroyed) return;
      this.marks = raisedMarks(rows, this.def.series, signalOf, range.from, range.to).slice(-MARKS_MAX);
    } catch {
      if (seq !== this.marksSeq) return;
      this.marks = [];  // the journal cannot answer: no marks rather than old ones
    }
    this.marksAnswered = (this.marksAnswered || 0) + 1;
    this.renderMarks();
    // The lines are on the canvas: drawn with the next frame.
    this.chart?.redraw(false, false);
  }

  /** One focusable mark per raise, its words in its label and tooltip. */
  renderMarks() {
    const span = () => (this.chart ? this.chart.scales.x.max - this.chart.scales.x.min : 0);
    this.marksBox.replaceChildren(...this.marks.map((m) => {
      const text = `${m.alarm} raised ${cursorLabel(m.time, Math.max(span(), DAY_MS + 1))}: ${m.message}${m.value ? ` (${m.value})` : ''}`;
      const b = el('button', { type: 'button', class: 'trend-mark', role: 'listitem', 'aria-label': text, title: text, 'data-priority': String(m.priority ?? '') });
      b.dataset.time = String(m.time);
      return b;
    }));
    this.placeMarks();
  }

  /** Puts each mark at its time on the axis (after every draw); one outside the plot is hidden. */
  placeMarks() {
    const u = this.chart;
    if (!u || !this.marksBox.childElementCount) return;
    // The line of each mark, on the canvas over the series.
    const { left, top, width: w, height } = u.bbox;
    const ctx = u.ctx;
    ctx.save();
    ctx.strokeStyle = getComputedStyle(document.documentElement).getPropertyValue('--bad').trim() || '#b3261e';
    ctx.lineWidth = Math.max(1, devicePixelRatio || 1);
    ctx.setLineDash([4 * ctx.lineWidth, 3 * ctx.lineWidth]);
    ctx.beginPath();
    for (const m of this.marks) {
      const x = Math.round(u.valToPos(m.time, 'x', true)) + 0.5;
      if (x < left || x > left + w) continue;
      ctx.moveTo(x, top); ctx.lineTo(x, top + height);
    }
    ctx.stroke();
    ctx.restore();
    const width = u.over.clientWidth;
    for (const b of this.marksBox.children) {
      const x = u.valToPos(Number(b.dataset.time), 'x');
      b.hidden = !(x >= 0 && x <= width);
      b.style.left = `${x}px`;
    }
  }

  // ---- export ---------------------------------------------------------------

  /** The host's CSV (/api/history.csv) of what the panel shows: its range at the detail it asked for. */
  updateHostCsv() {
    const { from, to } = this.shownRange();
    const points = this.shownQuery?.points ?? pointsFor(this.size().width);
    this.hostCsv.href = historyCsvUrl({ names: this.def.series, from, to, points });
    this.hostCsv.download = csvFileName(this.def.name, from, to);
  }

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
    clearTimeout(this.rangeTimer);
    clearTimeout(this.noteTimer);
    this.themeObserver.disconnect();
    this.resizeObserver.disconnect();
    this.chart?.destroy();
    this.element.remove();
  }
}

/** A quality as the legend says it where there is no value. */
function qualityWord(q) { return q && q !== 'good' ? q : '—'; }

/**
 * Brings the page's panels in line with the host's list (the hello's
 * "trends"). `greeted`: the first hello of a new connection, after which
 * every panel loads its window again.
 */
export function syncTrends(app, list, { greeted = false } = {}) {
  const defs = Array.isArray(list) ? list.filter((t) => t && typeof t.name === 'string') : [];
  const seen = new Set();
  for (const def of defs) {
    seen.add(def.name);
    const have = app.trends.get(def.name);
    if (have) { if (!have.update(def) && greeted) have.greeted(); continue; }
    const p = itemKind('trend')(def, app);
    app.trends.set(def.name, p);
    app.gridView.add(p);
    if (app.editor?.editing) p.setInputEnabled(false);
  }
  for (const [name, p] of app.trends) if (!seen.has(name)) { app.trends.delete(name); app.gridView.remove(p); }
}
