// The CSV of a history answer (/api/history): two time columns (the Unix
// time in milliseconds, exact, and the same instant as ISO 8601 local time
// with its UTC offset, for people), then per series its value column (or a
// min and a max column for a series answered in buckets) and its quality
// column. Rows are the answer's times, in order. A sample whose quality is
// not good has an empty value and its quality written beside it; a series
// without a sample at a row's time leaves both cells empty. Numbers are
// written in their shortest exact form, so the file reads back as the very
// numbers the host answered.

import { qualityAt } from './trend-data.js';
import { localIsoText, fileTimeText } from './trend-time.js';

function cell(v) { return typeof v === 'number' && Number.isFinite(v) ? String(v) : ''; }

function quote(text) { return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text; }

function heading(name, unit, suffix = '') {
  return quote(`${name}${suffix}${unit ? ` (${unit})` : ''}`);
}

export const TIME_HEADINGS = ['time (Unix ms)', 'time (local)'];

/** The CSV text ("\r\n" line ends, a header row first). */
export function csvFromAnswer(answer) {
  const series = Array.isArray(answer?.series) ? answer.series : [];
  const head = [...TIME_HEADINGS];
  // Per series: its value columns, and a time → [values..., quality] lookup.
  const columns = series.map((s) => {
    const times = Array.isArray(s.times) ? s.times : [];
    const q = qualityAt(s.quality, times.length);
    const byTime = new Map();
    const good = (i) => q[i] === 'good';
    if (s.reduced) {
      head.push(heading(s.name, s.unit, ' min'), heading(s.name, s.unit, ' max'), quote(`${s.name} quality`));
      times.forEach((t, i) => byTime.set(t, [good(i) ? s.min?.[i] : null, good(i) ? s.max?.[i] : null, q[i]]));
      return { byTime, width: 2 };
    }
    head.push(heading(s.name, s.unit), quote(`${s.name} quality`));
    times.forEach((t, i) => byTime.set(t, [good(i) ? s.values?.[i] : null, q[i]]));
    return { byTime, width: 1 };
  });
  const all = new Set();
  for (const s of series) for (const t of s.times || []) if (typeof t === 'number' && Number.isFinite(t)) all.add(t);
  const times = [...all].sort((a, b) => a - b);
  const lines = [head.join(',')];
  for (const t of times) {
    const row = [cell(t), localIsoText(t)];
    for (const c of columns) {
      const v = c.byTime.get(t);
      for (let k = 0; k < c.width; k++) row.push(v ? cell(v[k]) : '');
      row.push(v ? v[c.width] : '');
    }
    lines.push(row.join(','));
  }
  return `${lines.join('\r\n')}\r\n`;
}

/** A file name for the export: the panel's name and the range in local time, safe on every system. */
export function csvFileName(panel, from, to) {
  const safe = String(panel).replace(/[^A-Za-z0-9_.-]+/g, '_').slice(0, 64) || 'trend';
  return `${safe}_${fileTimeText(from)}_${fileTimeText(to)}.csv`;
}
