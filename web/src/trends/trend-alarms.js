// Where alarms on a trend panel's series were raised in its shown range,
// from the alarm journal (GET /api/alarms/journal?from=&to=&limit=, newest
// first, paged with `before`). Only raises of alarms whose signal the panel
// plots are marked; which signal an alarm watches the page knows from the
// alarm states (an alarm since removed from the model is not marked).

/** Pages asked for at most per range: 5000 raises is more than a plot can show apart. */
const MAX_PAGES = 5;
const PAGE = 1000;

/**
 * The marks among journal rows `entries`: [{time, alarm, message, value,
 * priority, signal}] in ascending time, for alarms whose signal (signalOf(name))
 * is one of `series`, raised within [from, to].
 */
export function raisedMarks(entries, series, signalOf, from = -Infinity, to = Infinity) {
  const plotted = new Set(series);
  const marks = [];
  for (const row of Array.isArray(entries) ? entries : []) {
    if (!row || row.event !== 'raised' || typeof row.time !== 'number' || row.time < from || row.time > to) continue;
    const signal = signalOf(row.alarm);
    if (!plotted.has(signal)) continue;
    marks.push({ time: row.time, alarm: String(row.alarm), message: String(row.message ?? ''), value: String(row.value ?? ''), priority: row.priority, signal });
  }
  return marks.sort((a, b) => a.time - b.time);
}

/**
 * The journal's rows over [from, to] (Unix ms), every page up to MAX_PAGES;
 * [] when the host keeps no journal (404). Throws on another refusal.
 */
export async function fetchJournalRange(from, to, { fetchImpl = globalThis.fetch } = {}) {
  const rows = [];
  let before = '';
  for (let page = 0; page < MAX_PAGES; page++) {
    const q = `from=${Math.floor(from)}&to=${Math.ceil(to)}&limit=${PAGE}${before ? `&before=${encodeURIComponent(before)}` : ''}`;
    const r = await fetchImpl(`/api/alarms/journal?${q}`, { headers: { Accept: 'application/json' } });
    if (r.status === 404) return [];
    if (!r.ok) throw new Error(`the alarm journal answered HTTP ${r.status}`);
    const body = await r.json();
    if (Array.isArray(body.entries)) rows.push(...body.entries);
    if (!body.next) break;
    before = body.next;
  }
  return rows;
}
