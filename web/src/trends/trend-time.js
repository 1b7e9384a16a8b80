// Wall-clock times of the trend panels (Unix milliseconds, the host's clock)
// as people read them: the time axis' labels, the cursor's time and the
// CSV's readable column. Local time of this browser; no DOM.

export const SECOND_MS = 1000;
export const MINUTE_MS = 60 * SECOND_MS;
export const HOUR_MS = 60 * MINUTE_MS;
export const DAY_MS = 24 * HOUR_MS;

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const pad = (n, w = 2) => String(n).padStart(w, '0');

/** "2 Jan": the local date, short. */
export function dateText(ms) {
  const d = new Date(ms);
  return `${d.getDate()} ${MONTHS[d.getMonth()]}`;
}

/** Local clock time with `decimals` (0..3) of a second; `seconds` false leaves them out ("14:05"). */
export function clockText(ms, { seconds = true, decimals = 0 } = {}) {
  const d = new Date(ms);
  let t = `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  if (!seconds) return t;
  t += `:${pad(d.getSeconds())}`;
  if (decimals > 0) t += `.${pad(d.getMilliseconds(), 3).slice(0, decimals)}`;
  return t;
}

/**
 * One label of the time axis at `ms`, for ticks `stepMs` apart on a range
 * `spanMs` wide: the clock time to the precision the step needs ("14:05",
 * "14:05:30", "14:05:30.2"), and the date before it when the range spans more
 * than a day ("2 Jan 14:00"; ticks a day or more apart: the date alone).
 */
export function axisLabel(ms, stepMs, spanMs) {
  if (!Number.isFinite(ms)) return '';
  const step = Number.isFinite(stepMs) && stepMs > 0 ? stepMs : SECOND_MS;
  if (spanMs > DAY_MS) return step >= DAY_MS ? dateText(ms) : `${dateText(ms)} ${clockText(ms, { seconds: step < MINUTE_MS })}`;
  if (step >= MINUTE_MS) return clockText(ms, { seconds: false });
  if (step >= SECOND_MS) return clockText(ms);
  return clockText(ms, { decimals: step >= 100 ? 1 : step >= 10 ? 2 : 3 });
}

/** The cursor's time in the legend: the clock to a tenth of a second (finer on a short range), the date on a range over a day. */
export function cursorLabel(ms, spanMs) {
  if (!Number.isFinite(ms)) return '—';
  const t = clockText(ms, { decimals: spanMs < 2 * SECOND_MS ? 3 : 1 });
  return spanMs > DAY_MS ? `${dateText(ms)} ${t}` : t;
}

/** ISO 8601 local time with its offset from UTC: "2027-01-01T04:30:07.123+01:00" (reads back as the same instant). */
export function localIsoText(ms) {
  const d = new Date(ms);
  const off = -d.getTimezoneOffset();
  const sign = off >= 0 ? '+' : '-';
  const a = Math.abs(off);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}` +
    `.${pad(d.getMilliseconds(), 3)}${sign}${pad(Math.floor(a / 60))}:${pad(a % 60)}`;
}

/** A compact local time for file names: "20270101-043007". */
export function fileTimeText(ms) {
  const d = new Date(ms);
  return `${d.getFullYear()}${pad(d.getMonth() + 1)}${pad(d.getDate())}-${pad(d.getHours())}${pad(d.getMinutes())}${pad(d.getSeconds())}`;
}
