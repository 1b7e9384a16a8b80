// The CSV of a history answer (/api/history): a time column, then one column
// per series, or a min and a max column for a series answered in buckets.
// Rows are the answer's times, in order; a series without a value at a
// time leaves its cell empty. Numbers are written in their shortest exact
// form, so the file reads back as the very numbers the host answered.

function cell(v) { return typeof v === 'number' && Number.isFinite(v) ? String(v) : ''; }

function quote(text) { return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text; }

function heading(name, unit, suffix = '') {
  return quote(`${name}${suffix}${unit ? ` (${unit})` : ''}`);
}

/** The CSV text ("\r\n" line ends, a header row first). */
export function csvFromAnswer(answer) {
  const series = Array.isArray(answer?.series) ? answer.series : [];
  const head = ['time (s)'];
  // Per series: its columns, and a time → values lookup.
  const columns = series.map((s) => {
    const times = Array.isArray(s.times) ? s.times : [];
    const byTime = new Map();
    if (s.reduced) {
      head.push(heading(s.name, s.unit, ' min'), heading(s.name, s.unit, ' max'));
      times.forEach((t, i) => byTime.set(t, [s.min?.[i], s.max?.[i]]));
      return { byTime, width: 2 };
    }
    head.push(heading(s.name, s.unit));
    times.forEach((t, i) => byTime.set(t, [s.values?.[i]]));
    return { byTime, width: 1 };
  });
  const all = new Set();
  for (const s of series) for (const t of s.times || []) if (typeof t === 'number') all.add(t);
  const times = [...all].sort((a, b) => a - b);
  const lines = [head.join(',')];
  for (const t of times) {
    const row = [cell(t)];
    for (const c of columns) {
      const v = c.byTime.get(t);
      for (let k = 0; k < c.width; k++) row.push(v ? cell(v[k]) : '');
    }
    lines.push(row.join(','));
  }
  return `${lines.join('\r\n')}\r\n`;
}

/** A file name for the export: the panel's name and the range, safe on every system. */
export function csvFileName(panel, from, to) {
  const safe = String(panel).replace(/[^A-Za-z0-9_.-]+/g, '_').slice(0, 64) || 'trend';
  return `${safe}_${Math.round(from)}-${Math.round(to)}s.csv`;
}
