// The page's one way to read history: GET /api/history. Answers the parsed
// JSON, or throws a HistoryError with the host's own reason.

export class HistoryError extends Error {
  constructor(message, status = 0) { super(message); this.status = status; }
}

/**
 * The query's address for `names` over [from, to] (Unix ms, either may be
 * absent; widened to whole milliseconds) with at most `points` per series.
 */
export function historyUrl({ names, from, to, points }) {
  // The commas between names stay commas; each name is encoded on its own.
  const q = [`names=${names.map(encodeURIComponent).join(',')}`];
  if (Number.isFinite(from)) q.push(`from=${Math.floor(from)}`);
  if (Number.isFinite(to)) q.push(`to=${Math.ceil(to)}`);
  if (Number.isFinite(points)) q.push(`points=${Math.round(points)}`);
  return `/api/history?${q.join('&')}`;
}

export async function fetchHistory(query, { signal } = {}) {
  let r;
  try {
    r = await fetch(historyUrl(query), { signal, headers: { Accept: 'application/json' } });
  } catch (err) {
    if (err?.name === 'AbortError') throw err;
    throw new HistoryError('the host did not answer');
  }
  const body = await r.json().catch(() => null);
  if (!r.ok) throw new HistoryError(body?.error || `the host answered HTTP ${r.status}`, r.status);
  if (!body || !Array.isArray(body.series)) throw new HistoryError('the host answered no history');
  return body;
}
