// The numbers behind a trend panel, without any drawing: which range to ask
// the host for, how many points, and how history answers (/api/history)
// become the aligned columns a chart draws. Pure functions and one buffer
// class; no DOM.

/** The host answers at most this many points per series. */
export const HOST_MAX_POINTS = 10000;
/** Narrowest range a zoom reaches (seconds): a few steps at 1000 Hz. */
export const MIN_SPAN = 0.05;
/** Widest range: the longest history the host keeps by default. */
export const MAX_SPAN = 86400;

/** Points to ask for a plot `widthPx` wide: two per pixel (a bucket's min and max), within sane bounds. */
export function pointsFor(widthPx) {
  const n = Math.round((Number.isFinite(widthPx) ? widthPx : 0) * 2);
  return Math.max(200, Math.min(4000, n - (n % 2)));
}

/** The range shown while live: `window` seconds up to the newest sample. */
export function liveRange(newest, window) { return { from: newest - window, to: newest }; }

/** `range` scaled by `factor` around `centre` (factor < 1 zooms in), kept between MIN_SPAN and MAX_SPAN. */
export function zoomRange(range, centre, factor) {
  const span = range.to - range.from;
  const next = Math.min(MAX_SPAN, Math.max(MIN_SPAN, span * factor));
  const c = Number.isFinite(centre) ? Math.min(range.to, Math.max(range.from, centre)) : (range.from + range.to) / 2;
  const left = span > 0 ? (c - range.from) / span : 0.5;
  return { from: c - next * left, to: c + next * (1 - left) };
}

/** `range` moved by `dt` seconds (later when positive). */
export function panRange(range, dt) { return { from: range.from + dt, to: range.to + dt }; }

/**
 * The points that draw one answered series: raw samples as they are; each
 * bucket as two points, its min and its max, so that no peak is lost. The
 * bucket's last value tells which came later: a bucket ending near its max
 * rose, and is drawn min first.
 */
export function seriesPoints(s) {
  const times = Array.isArray(s?.times) ? s.times : [];
  if (!s?.reduced) {
    const values = Array.isArray(s?.values) ? s.values : [];
    return { xs: times.slice(), ys: times.map((_, i) => num(values[i])) };
  }
  const xs = []; const ys = [];
  for (let i = 0; i < times.length; i++) {
    const lo = num(s.min?.[i]); const hi = num(s.max?.[i]); const last = num(s.last?.[i]);
    const next = i + 1 < times.length ? times[i + 1] : times[i] + (i > 0 ? times[i] - times[i - 1] : 0);
    const half = (next - times[i]) / 2;
    const rising = last === null || lo === null || hi === null || Math.abs(hi - last) <= Math.abs(last - lo);
    xs.push(times[i], times[i] + half);
    ys.push(rising ? lo : hi, rising ? hi : lo);
  }
  return { xs, ys };
}

function num(v) { return typeof v === 'number' && Number.isFinite(v) ? v : null; }

function sameTimes(list) {
  const first = list[0].xs;
  return list.every((p) => p.xs === first || (p.xs.length === first.length && p.xs.every((t, i) => t === first[i])));
}

/**
 * Columns for the chart: [times, ys of series 1, ...]. Series sampled at
 * the same times (the usual case: the host records every name at every
 * step) share them as they are; otherwise the times are merged and a series
 * has null where it has no point.
 */
export function alignSeries(list) {
  if (!list.length) return [[]];
  if (sameTimes(list)) return [list[0].xs, ...list.map((p) => p.ys)];
  const all = new Set();
  for (const p of list) for (const t of p.xs) all.add(t);
  const xs = [...all].sort((a, b) => a - b);
  const index = new Map(xs.map((t, i) => [t, i]));
  return [xs, ...list.map((p) => {
    const ys = new Array(xs.length).fill(null);
    p.xs.forEach((t, i) => { ys[index.get(t)] = p.ys[i]; });
    return ys;
  })];
}

/** True when no series of the answer has a sample. */
export function answerIsEmpty(answer) {
  return !Array.isArray(answer?.series) || answer.series.every((s) => !Array.isArray(s.times) || s.times.length === 0);
}

/**
 * The live data of one panel: a full answer for the window, then raw tails
 * appended as they come. Points older than the window are dropped; when
 * the tail has grown to `limit` points per series, or cannot be appended
 * (bucketed, from an older model), `needsFull` says to ask for the whole
 * window again.
 */
export class TrendBuffer {
  constructor(names, limit = 8000) {
    this.names = names;
    this.limit = limit;
    this.points = null;  // per series {xs, ys}
    this.newest = NaN;   // the newest time the host keeps
    this.needsFull = true;
  }

  /** Replaces everything with a full answer. */
  setFull(answer) {
    const byName = new Map((answer?.series || []).map((s) => [s.name, s]));
    this.points = this.names.map((n) => seriesPoints(byName.get(n) || {}));
    this.newest = Number(answer?.kept?.to);
    this.needsFull = false;
  }

  /** Where the next tail starts: the newest point held (all series), or NaN before the first answer. */
  get tailFrom() {
    if (!this.points) return NaN;
    let t = Infinity;
    for (const p of this.points) if (p.xs.length) t = Math.min(t, p.xs[p.xs.length - 1]);
    return Number.isFinite(t) ? t : NaN;
  }

  /** Appends a tail answer; false (and needsFull) when it cannot be. */
  appendTail(answer) {
    if (!this.points) { this.needsFull = true; return false; }
    const series = answer?.series || [];
    const newest = Number(answer?.kept?.to);
    // Bucketed (a long gap) or older than what is held (a new model): start over.
    if (series.some((s) => s.reduced) || !(newest >= this.newest)) { this.needsFull = true; return false; }
    const byName = new Map(series.map((s) => [s.name, s]));
    this.names.forEach((n, k) => {
      const s = byName.get(n);
      if (!s) return;
      const p = this.points[k];
      const last = p.xs.length ? p.xs[p.xs.length - 1] : -Infinity;
      const values = s.values || [];
      (s.times || []).forEach((t, i) => { if (t > last) { p.xs.push(t); p.ys.push(num(values[i])); } });
    });
    this.newest = newest;
    if (this.points.some((p) => p.xs.length > this.limit)) this.needsFull = true;
    return true;
  }

  /** Drops points before `from`, keeping the one just before (the line enters the plot from the left). */
  trim(from) {
    if (!this.points) return;
    for (const p of this.points) {
      let i = 0;
      while (i + 1 < p.xs.length && p.xs[i + 1] < from) i++;
      if (i > 0) { p.xs.splice(0, i); p.ys.splice(0, i); }
    }
  }

  /** The chart's columns. */
  columns() { return this.points ? alignSeries(this.points) : [[]]; }
}
