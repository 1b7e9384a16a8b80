// The range a trend panel shows, chosen with its range picker: a live range
// (the last N seconds, following the newest data) or an absolute one (from
// and to, fixed). The choice is this browser's, kept per panel name in
// localStorage: another browser, or a viewer, picks its own without
// changing the model. Pure functions apart from the storage pair; no DOM.

/** The picker's live ranges, shortest first. */
export const LIVE_RANGES = [
  { seconds: 300, label: 'Last 5 min' },
  { seconds: 900, label: 'Last 15 min' },
  { seconds: 3600, label: 'Last 1 h' },
  { seconds: 21600, label: 'Last 6 h' },
  { seconds: 86400, label: 'Last 24 h' },
  { seconds: 604800, label: 'Last 7 days' },
  { seconds: 2592000, label: 'Last 30 days' },
];

/** The longest range a panel shows (ms): the longest live range, and a day of margin for a zoom out. */
export const LONGEST_RANGE_MS = 31 * 86400 * 1000;

const KEY_PREFIX = 'vx.trendRange.';

/**
 * The range for datetime-local texts `fromText` and `toText` (local time),
 * {from, to} in Unix ms, or {error} saying what is wrong, in words for the
 * field it names.
 */
export function absoluteRange(fromText, toText) {
  if (!fromText) return { error: 'Give a start time.', field: 'from' };
  if (!toText) return { error: 'Give an end time.', field: 'to' };
  const from = localTimeOf(fromText);
  const to = localTimeOf(toText);
  if (!Number.isFinite(from)) return { error: 'The start is not a date and time.', field: 'from' };
  if (!Number.isFinite(to)) return { error: 'The end is not a date and time.', field: 'to' };
  if (!(from < to)) return { error: 'The start must be before the end.', field: 'to' };
  if (to - from > LONGEST_RANGE_MS) return { error: 'At most 31 days at a time.', field: 'from' };
  return { from, to };
}

/** Unix ms of a datetime-local text ("2027-01-01T14:05" or with seconds), read as local time; NaN when it is none. */
export function localTimeOf(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?$/.exec(String(text));
  if (!m) return NaN;
  const [y, mo, d, h, mi, s = '0', ms = '0'] = m.slice(1);
  const t = new Date(+y, +mo - 1, +d, +h, +mi, +s, +ms.padEnd(3, '0'));
  // new Date rolls 31 Feb over to March: such a text is no date.
  if (t.getFullYear() !== +y || t.getMonth() !== +mo - 1 || t.getDate() !== +d || t.getHours() !== +h || t.getMinutes() !== +mi) return NaN;
  return t.getTime();
}

/** The datetime-local text of Unix ms `t` in local time, to the second. */
export function localInputText(t) {
  const d = new Date(t);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

/** A stored choice as it may be used: {live: seconds} or {from, to}; null for anything else. */
export function checkedChoice(c) {
  if (!c || typeof c !== 'object') return null;
  if (Number.isFinite(c.live) && c.live >= 10 && c.live * 1000 <= LONGEST_RANGE_MS) return { live: c.live };
  if (Number.isFinite(c.from) && Number.isFinite(c.to) && c.from < c.to && c.to - c.from <= LONGEST_RANGE_MS) return { from: c.from, to: c.to };
  return null;
}

/** This browser's choice for panel `name`, or null (the panel's own window). */
export function loadChoice(name, storage = globalThis.localStorage) {
  try { return checkedChoice(JSON.parse(storage?.getItem(KEY_PREFIX + name) ?? 'null')); } catch { return null; }
}

/** Keeps (or with null forgets) this browser's choice for panel `name`. */
export function saveChoice(name, choice, storage = globalThis.localStorage) {
  try {
    const c = checkedChoice(choice);
    if (c) storage?.setItem(KEY_PREFIX + name, JSON.stringify(c));
    else storage?.removeItem(KEY_PREFIX + name);
  } catch { /* storage refused (private mode, full): the choice lasts for this page only */ }
}
