// The quality runs of a history answer (/api/history: [[index, Q], ...])
// spread over its samples. Pure; no DOM.

import { QUALITY } from '../core/wire.js';

const QUALITIES = new Set(Object.values(QUALITY));

/**
 * The quality of each of `n` samples from a series' runs ([[index, Q], ...]:
 * samples from index up to the next run's index have quality Q). A series
 * without runs (a host that sends none) is good where it has values; a
 * quality name the page does not know is bad; runs out of order are ignored.
 */
export function qualityAt(runs, n) {
  const out = new Array(n).fill(QUALITY.good);
  if (!Array.isArray(runs)) return out;
  let from = 0;
  let q = QUALITY.good;
  for (const run of runs) {
    if (!Array.isArray(run) || !Number.isInteger(run[0]) || run[0] < from) continue;
    const at = Math.min(run[0], n);
    for (let i = from; i < at; i++) out[i] = q;
    from = at;
    q = QUALITIES.has(run[1]) ? run[1] : QUALITY.bad;
  }
  for (let i = from; i < n; i++) out[i] = q;
  return out;
}
