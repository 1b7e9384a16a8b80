// The legend's statistics of a trend panel: per series the last value, the
// minimum, the maximum and the mean over the shown range, from the same
// entries the host answered (/api/history): raw samples count one each, a
// reduced bucket gives its min, max, last and the mean and count of its
// good samples, so the range's min is the min of the mins, its max the max
// of the maxes and its mean the count-weighted mean. A value that is not
// good is no reading: where there is none the statistic says the quality
// instead, and a mean the host could not give (buckets of its memory only)
// is unknown, never a guess. Pure; no DOM.

import { qualityAt } from './quality-runs.js';
import { QUALITY } from '../core/wire.js';

function num(v) { return typeof v === 'number' && Number.isFinite(v) ? v : null; }

/** Columnar entries of one series: {ts, lo, hi, last, sum, n, qs}; n null where the host gave no count. */
export function statEntries(s) {
  const ts = Array.isArray(s?.times) ? s.times.slice() : [];
  const qs = qualityAt(s?.quality, ts.length);
  const e = { ts, lo: [], hi: [], last: [], sum: [], n: [], qs };
  for (let i = 0; i < ts.length; i++) {
    const good = qs[i] === QUALITY.good;
    if (!s.reduced) {
      const v = good ? num(s.values?.[i]) : null;
      e.lo.push(v); e.hi.push(v); e.last.push(v); e.sum.push(v ?? 0); e.n.push(v === null ? 0 : 1);
      continue;
    }
    // A bucket's extremes are over its good samples even when its worst quality is not good.
    const n = num(s.n?.[i]);
    const mean = num(s.mean?.[i]);
    e.lo.push(num(s.min?.[i])); e.hi.push(num(s.max?.[i])); e.last.push(num(s.last?.[i]));
    e.n.push(n === null ? null : n);
    e.sum.push(n && mean !== null ? mean * n : 0);
  }
  return e;
}

/** Appends one live sample (value `y`, null for no reading, quality `q`) at time `t`. */
export function appendStatEntry(e, t, y, q) {
  const v = q === QUALITY.good ? num(y) : null;
  e.ts.push(t); e.lo.push(v); e.hi.push(v); e.last.push(v); e.sum.push(v ?? 0); e.n.push(v === null ? 0 : 1); e.qs.push(q);
}

/** Drops the entries before index `i`. */
export function dropStatEntries(e, i) {
  if (i <= 0) return;
  for (const k of ['ts', 'lo', 'hi', 'last', 'sum', 'n', 'qs']) e[k].splice(0, i);
}

/**
 * The statistics of `e` over entries starting in [from, to]:
 * {last, min, max, mean, count, quality}. A number is null where there is
 * none; `quality` then says why (the newest entry's quality when it was
 * not good, else 'none' when there was no sample), `meanKnown` false when a
 * bucket's count was not given.
 */
export function statsOver(e, from, to) {
  let min = null; let max = null; let sum = 0; let count = 0; let meanKnown = true;
  let newest = -1;
  for (let i = 0; i < e.ts.length; i++) {
    const t = e.ts[i];
    if (t < from) continue;
    if (t > to) break;
    newest = i;
    if (e.lo[i] !== null && (min === null || e.lo[i] < min)) min = e.lo[i];
    if (e.hi[i] !== null && (max === null || e.hi[i] > max)) max = e.hi[i];
    if (e.n[i] === null) { if (e.hi[i] !== null || e.qs[i] === QUALITY.good) meanKnown = false; continue; }
    sum += e.sum[i];
    count += e.n[i];
  }
  if (newest < 0) return { last: null, min: null, max: null, mean: null, count: 0, meanKnown: true, quality: 'none' };
  const q = e.qs[newest];
  const last = q === QUALITY.good ? e.last[newest] : null;
  return {
    last, min, max, count, meanKnown,
    mean: meanKnown && count > 0 ? sum / count : null,
    // What the legend says where a number is missing.
    quality: q !== QUALITY.good ? q : (min === null ? 'none' : QUALITY.good),
  };
}
