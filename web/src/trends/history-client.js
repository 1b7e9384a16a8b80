// The page's one way to read history: GET /api/history. Answers the parsed
// JSON, or throws a HistoryError with the host's own reason.

import { hostFetch, bodyOf, refusalOf } from '../core/http.js';

export class HistoryError extends Error {
  constructor(message, status = 0) { super(message); this.status = status; }
}

/**
 * The query's address for `names` over [from, to] (Unix ms, either may be
 * absent; widened to whole milliseconds) with at most `points` per series.
 */
/** @param {{ names: string[], from?: number, to?: number, points?: number }} query */
export function historyUrl({ names, from, to, points }) {
  // The commas between names stay commas; each name is encoded on its own.
  const q = [`names=${names.map(encodeURIComponent).join(',')}`];
  if (Number.isFinite(from)) q.push(`from=${Math.floor(from)}`);
  if (Number.isFinite(to)) q.push(`to=${Math.ceil(to)}`);
  if (Number.isFinite(points)) q.push(`points=${Math.round(points)}`);
  return `/api/history?${q.join('&')}`;
}

/** The same query as CSV from the host (GET /api/history.csv: one row per sample or bucket). */
export function historyCsvUrl(query) { return historyUrl(query).replace('/api/history?', '/api/history.csv?'); }

/** @param {{ names: string[], from?: number, to?: number, points?: number }} query @param {{ signal?: AbortSignal }} [options] */
export async function fetchHistory(query, { signal } = {}) {
  let r;
  try {
    r = await hostFetch(historyUrl(query), { signal });
  } catch (err) {
    if (err?.name === 'AbortError') throw err;
    throw new HistoryError('the host did not answer');
  }
  const body = await bodyOf(r);
  if (!r.ok) throw new HistoryError(refusalOf(r, body), r.status);
  if (!body || !Array.isArray(body.series)) throw new HistoryError('the host answered no history');
  return body;
}
