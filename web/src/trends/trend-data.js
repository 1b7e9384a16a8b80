// The numbers behind a trend panel, without any drawing: which range to ask
// the host for, how many points, how history answers (/api/history: Unix
// millisecond times, values with null where there was no reading, quality
// runs) and the live tail of model messages become the columns a chart
// draws, and where the quality was not good. Pure functions and one buffer
// class; no DOM.

import { stampOf, QUALITY } from '../core/wire.js';
import { qualityAt } from './quality-runs.js';
import { statEntries, appendStatEntry, dropStatEntries } from './trend-stats.js';
import { LONGEST_RANGE_MS } from './trend-range.js';

/** The host answers at most this many points per series. */
export const HOST_MAX_POINTS = 10000;
/** Narrowest range a zoom reaches (ms): a few steps at 1000 Hz. */
export const MIN_SPAN = 50;
/** Widest range (ms): the range picker's longest, with a day to zoom out. */
export const MAX_SPAN = LONGEST_RANGE_MS;


/** Points to ask for a plot `widthPx` wide: two per pixel (a bucket's min and max), within sane bounds. */
export function pointsFor(widthPx) {
  const n = Math.round((Number.isFinite(widthPx) ? widthPx : 0) * 2);
  return Math.max(200, Math.min(4000, n - (n % 2)));
}

/** The range shown while live: `windowSeconds` up to the newest sample (ms). */
export function liveRange(newest, windowSeconds) { return { from: newest - windowSeconds * 1000, to: newest }; }

/** `range` scaled by `factor` around `centre` (factor < 1 zooms in), kept between MIN_SPAN and MAX_SPAN. */
export function zoomRange(range, centre, factor) {
  const span = range.to - range.from;
  const next = Math.min(MAX_SPAN, Math.max(MIN_SPAN, span * factor));
  const c = Number.isFinite(centre) ? Math.min(range.to, Math.max(range.from, centre)) : (range.from + range.to) / 2;
  const left = span > 0 ? (c - range.from) / span : 0.5;
  return { from: c - next * left, to: c + next * (1 - left) };
}

/** `range` moved by `dt` ms (later when positive). */
export function panRange(range, dt) { return { from: range.from + dt, to: range.to + dt }; }

// The history answer's quality runs, per sample (a module of its own: the statistics read them too).
export { qualityAt };

/**
 * The points that draw one answered series, {xs, ys, qs}: raw samples as
 * they are; each bucket as two points, its min and its max, so that no peak
 * is lost (the bucket's last value tells which came later: a bucket ending
 * near its max rose, and is drawn min first). A point whose quality is not
 * good has no value (null: the chart leaves a gap), whatever number came.
 */
export function seriesPoints(s) {
  const times = Array.isArray(s?.times) ? s.times : [];
  const q = qualityAt(s?.quality, times.length);
  if (!s?.reduced) {
    const values = Array.isArray(s?.values) ? s.values : [];
    return { xs: times.slice(), ys: times.map((_, i) => (q[i] === QUALITY.good ? num(values[i]) : null)), qs: q };
  }
  const xs = []; const ys = []; const qs = [];
  for (let i = 0; i < times.length; i++) {
    const good = q[i] === QUALITY.good;
    const lo = good ? num(s.min?.[i]) : null; const hi = good ? num(s.max?.[i]) : null; const last = num(s.last?.[i]);
    const next = i + 1 < times.length ? times[i + 1] : times[i] + (i > 0 ? times[i] - times[i - 1] : 0);
    const half = (next - times[i]) / 2;
    const rising = last === null || lo === null || hi === null || Math.abs(hi - last) <= Math.abs(last - lo);
    xs.push(times[i], times[i] + half);
    ys.push(rising ? lo : hi, rising ? hi : lo);
    qs.push(q[i], q[i]);
  }
  return { xs, ys, qs };
}

function num(v) { return typeof v === 'number' && Number.isFinite(v) ? v : null; }

function sameTimes(list) {
  const first = list[0].xs;
  return list.every((p) => p.xs === first || (p.xs.length === first.length && p.xs.every((t, i) => t === first[i])));
}

/**
 * Columns for the chart: [times, ys of series 1, ...]. Series sampled at
 * the same times (the usual case: the host records every name at every
 * step, and the live tail brings all at once) share them as they are;
 * otherwise the times are merged and a series has `undefined` where it has
 * no point (the chart draws across it), keeping null for no reading (a gap).
 */
export function alignSeries(list) {
  if (!list.length) return [[]];
  if (sameTimes(list)) return [list[0].xs, ...list.map((p) => p.ys)];
  const { xs, index } = mergedTimes(list);
  return [xs, ...list.map((p) => spread(p.xs, p.ys, xs.length, index))];
}

/** The qualities aligned as alignSeries aligns the values (undefined where a series has no point). */
export function alignQualities(list) {
  if (!list.length) return [];
  if (sameTimes(list)) return list.map((p) => p.qs);
  const { xs, index } = mergedTimes(list);
  return list.map((p) => spread(p.xs, p.qs, xs.length, index));
}

function mergedTimes(list) {
  const all = new Set();
  for (const p of list) for (const t of p.xs) all.add(t);
  const xs = [...all].sort((a, b) => a - b);
  return { xs, index: new Map(xs.map((t, i) => [t, i])) };
}

function spread(times, values, n, index) {
  const out = new Array(n).fill(undefined);
  times.forEach((t, i) => { out[index.get(t)] = values?.[i]; });
  return out;
}

/**
 * Where the quality was not good, over every series: [[from, to], ...]
 * sorted and merged. A run of samples that are not good reaches from its
 * first sample to the next sample (good again), or to `end` (the newest
 * time known) when it lasts to the last one.
 */
export function qualityBands(list, end = NaN) {
  const bands = [];
  for (const p of list) {
    const n = p.xs.length;
    for (let i = 0; i < n; i++) {
      if (!p.qs || p.qs[i] === QUALITY.good) continue;
      let j = i;
      while (j + 1 < n && p.qs[j + 1] !== QUALITY.good) j++;
      const to = j + 1 < n ? p.xs[j + 1] : Math.max(p.xs[j], Number.isFinite(end) ? end : p.xs[j]);
      bands.push([p.xs[i], to]);
      i = j;
    }
  }
  bands.sort((a, b) => a[0] - b[0]);
  const merged = [];
  for (const b of bands) {
    const last = merged[merged.length - 1];
    if (last && b[0] <= last[1]) last[1] = Math.max(last[1], b[1]);
    else merged.push(b);
  }
  return merged;
}

/** True when no series of the answer has a sample. */
export function answerIsEmpty(answer) {
  return !Array.isArray(answer?.series) || answer.series.every((s) => !Array.isArray(s.times) || s.times.length === 0);
}

/**
 * One live sample of `names` from a model message: {t, ys, qs} at the
 * message's `now` (the host's wall clock), each value with its quality (a
 * value that is not good has none); null when the message has no `now`.
 */
export function liveSample(msg, names) {
  const t = msg?.now;
  if (typeof t !== 'number' || !Number.isFinite(t)) return null;
  const quality = msg.quality && typeof msg.quality === 'object' ? msg.quality : {};
  const ys = []; const qs = [];
  for (const name of names) {
    const v = valueIn(msg, name);
    // A name the message does not carry (not in this model) has no reading.
    const q = v === undefined ? QUALITY.waiting : stampOf(quality[name], t).quality;
    qs.push(q);
    ys.push(q === QUALITY.good ? num(v) : null);
  }
  return { t, ys, qs };
}

function valueIn(msg, name) {
  for (const group of [msg.signals, msg.parameters, msg.variables]) {
    if (group && typeof group === 'object' && Object.prototype.hasOwnProperty.call(group, name)) return group[name];
  }
  return undefined;
}

/**
 * The live data of one panel: the window as the history answered it, then
 * a sample appended from each model message. Points older than the window
 * are dropped (trim); `overLimit` says the tail has grown past `limit`
 * points a series (a long window: the panel loads the window again, coarser).
 */
export class TrendBuffer {
  constructor(names, limit = 8000) {
    this.names = names;
    this.limit = limit;
    this.points = null;  // per series {xs, ys, qs}
    this.newest = NaN;   // the newest time held
  }

  get loaded() { return this.points !== null; }

  /** Replaces everything with a history answer. */
  setFull(answer) {
    const byName = new Map((answer?.series || []).map((s) => [s.name, s]));
    this.points = this.names.map((n) => seriesPoints(byName.get(n) || {}));
    // The legend's statistics keep the answer's buckets as they came (their means and counts).
    this.stats = this.names.map((n) => statEntries(byName.get(n) || {}));
    this.newest = -Infinity;
    for (const p of this.points) if (p.xs.length) this.newest = Math.max(this.newest, p.xs[p.xs.length - 1]);
    if (!Number.isFinite(this.newest)) this.newest = NaN;
  }

  /**
   * Appends a live sample (liveSample). A sample not newer than what is
   * held is not taken (it is in the history answer already); returns
   * whether it was taken.
   */
  append(sample) {
    if (!this.points || !sample) return false;
    if (Number.isFinite(this.newest) && !(sample.t > this.newest)) return false;
    this.points.forEach((p, k) => { p.xs.push(sample.t); p.ys.push(sample.ys[k] ?? null); p.qs.push(sample.qs[k]); });
    this.stats.forEach((e, k) => appendStatEntry(e, sample.t, sample.ys[k], sample.qs[k]));
    this.newest = sample.t;
    return true;
  }

  get overLimit() { return !!this.points && this.points.some((p) => p.xs.length > this.limit); }

  /** Drops points before `from`, keeping the one just before (the line enters the plot from the left). */
  trim(from) {
    if (!this.points) return;
    for (const p of this.points) {
      let i = 0;
      while (i + 1 < p.xs.length && p.xs[i + 1] < from) i++;
      if (i > 0) { p.xs.splice(0, i); p.ys.splice(0, i); p.qs.splice(0, i); }
    }
    // The statistics skip what is older than the range anyway: dropped in batches, not at every draw.
    for (const e of this.stats) {
      let i = 0;
      while (i < e.ts.length && e.ts[i] < from) i++;
      if (i >= 512 || i * 4 >= e.ts.length) dropStatEntries(e, i);
    }
  }

  /** The chart's columns. */
  columns() { return this.points ? alignSeries(this.points) : [[]]; }

  /** The qualities, aligned as the columns. */
  qualities() { return this.points ? alignQualities(this.points) : []; }

  /** Where the quality was not good (qualityBands), up to the newest time held. */
  bands() { return this.points ? qualityBands(this.points, this.newest) : []; }

  /** Whether any series has a value in [from, to]. */
  hasValueIn(from, to) {
    if (!this.points) return false;
    return this.points.some((p) => p.xs.some((t, i) => t >= from && t <= to && p.ys[i] !== null));
  }

  /** The newest quality of every series (empty before the first answer). */
  newestQualities() { return this.points ? this.points.map((p) => p.qs[p.qs.length - 1]) : []; }
}
