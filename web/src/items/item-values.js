// What a value or table item shows of one name in a model message: the
// number, its quality, its time, and the threshold level it reaches. Pure.

import { stampOf, QUALITY } from '../core/wire.js';

/** The value of `name` in a model message (a signal, parameter or variable), or undefined. */
export function valueIn(msg, name) {
  for (const group of [msg?.signals, msg?.parameters, msg?.variables]) {
    if (group && typeof group === 'object' && Object.prototype.hasOwnProperty.call(group, name)) return group[name];
  }
  return undefined;
}

/**
 * One reading: {value, quality, time}. A name the message lacks is waiting;
 * a value whose quality is not good has no number (it is no reading of now).
 */
export function readingOf(msg, name) {
  const v = valueIn(msg, name);
  const now = typeof msg?.now === 'number' ? msg.now : null;
  if (v === undefined) return { value: null, quality: QUALITY.waiting, time: null };
  const s = stampOf(msg.quality?.[name], now);
  const good = s.quality === QUALITY.good && typeof v === 'number' && Number.isFinite(v);
  return { value: good ? v : null, quality: good ? QUALITY.good : s.quality === QUALITY.good ? QUALITY.bad : s.quality, time: s.time ?? now };
}

/** The level of the highest threshold `v` reaches ('' below all, or without a value). */
export function levelOf(v, thresholds) {
  let level = '';
  if (typeof v !== 'number' || !Array.isArray(thresholds)) return level;
  for (const t of thresholds) if (typeof t?.at === 'number' && v >= t.at) level = String(t.level ?? '');
  return level;
}

/** A number as the items show it: five significant digits. */
export function numberText(v) {
  if (typeof v !== 'number' || !Number.isFinite(v)) return '—';
  const a = Math.abs(v);
  return a !== 0 && (a >= 1e6 || a < 1e-3) ? v.toExponential(3) : String(Number(v.toPrecision(5)));
}

/** A reading's time as the host's local clock text ("14:05:30"). */
export function timeText(ms) {
  if (typeof ms !== 'number' || !Number.isFinite(ms)) return '—';
  return new Date(ms).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', second: '2-digit', hour12: false });
}
