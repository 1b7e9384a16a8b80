// How a block presents itself to the operator: its human label, the unit and
// number format of its values, and text colours that stay readable. The
// settings live in the configuration document's "settings" (so the host
// stores them with the model); no DOM here.

import { toNumber, niceStep, stepDecimals } from './scale.js';

/** Members of a document's "settings" that hold the display settings. */
export const DISPLAY_KEYS = {
  label: 'displayLabel',          // human title; the block's identifier when empty
  unit: 'displayUnit',            // appended to the value text and the accessible value
  decimals: 'displayDecimals',    // fixed decimals, 0..10
  significant: 'displaySignificantDigits', // significant digits at the scale's magnitude, 1..15
};

export const MAX_DECIMALS = 10;
export const MAX_SIGNIFICANT = 15;

const isObj = (x) => x !== null && typeof x === 'object' && !Array.isArray(x);
const intIn = (x, lo, hi) => { const n = typeof x === 'number' || typeof x === 'string' ? toNumber(x) : NaN; return Number.isInteger(n) && n >= lo && n <= hi ? n : null; };

/** "overspeedLamp" → "Overspeed lamp", "engine_temp" → "Engine temp": a readable title from an identifier. */
export function humanise(identifier) {
  const words = String(identifier ?? '').replace(/[_\-.]+/g, ' ').replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/([A-Za-z])([0-9])/g, '$1 $2').trim().split(/\s+/).filter(Boolean);
  if (!words.length) return '';
  return words.map((w, i) => (i === 0 ? w[0].toUpperCase() + w.slice(1) : /^[A-Z0-9]+$/.test(w) && w.length > 1 ? w : w.toLowerCase())).join(' ');
}

/** Display settings of a document (missing or unreadable members give the defaults). */
export function displayOf(doc, name = '') {
  const s = isObj(doc?.settings) ? doc.settings : {};
  const label = typeof s[DISPLAY_KEYS.label] === 'string' ? s[DISPLAY_KEYS.label].trim() : '';
  return {
    label: label || humanise(name) || String(name ?? ''),
    ownLabel: label,
    unit: typeof s[DISPLAY_KEYS.unit] === 'string' ? s[DISPLAY_KEYS.unit].trim() : '',
    decimals: intIn(s[DISPLAY_KEYS.decimals], 0, MAX_DECIMALS),
    significant: intIn(s[DISPLAY_KEYS.significant], 1, MAX_SIGNIFICANT),
  };
}

/** Writes display settings into a document's settings; empty values remove the member. */
export function setDisplay(doc, { label = '', unit = '', decimals = null, significant = null }) {
  if (!isObj(doc.settings)) doc.settings = {};
  const s = doc.settings;
  const put = (k, v) => { if (v === '' || v === null || v === undefined) delete s[k]; else s[k] = v; };
  put(DISPLAY_KEYS.label, label.trim());
  put(DISPLAY_KEYS.unit, unit.trim());
  put(DISPLAY_KEYS.decimals, decimals);
  put(DISPLAY_KEYS.significant, decimals === null ? significant : null);
}

/**
 * Decimals the value text of a scale min..max uses: the document's fixed
 * decimals, else the decimals that give `significant` digits at the scale's
 * magnitude, else those of about a hundredth of the span (one rule for every
 * block: 0..100 and 0..120 show whole numbers, -10..10 one decimal).
 */
export function valueDecimals(min, max, display = {}) {
  if (display.decimals !== null && display.decimals !== undefined) return display.decimals;
  const mag = Math.max(Math.abs(min), Math.abs(max));
  if (display.significant) {
    if (!(mag > 0) || !Number.isFinite(mag)) return Math.min(MAX_DECIMALS, display.significant - 1);
    return Math.max(0, Math.min(MAX_DECIMALS, display.significant - 1 - Math.floor(Math.log10(mag))));
  }
  return Math.min(6, stepDecimals(niceStep(Math.abs(max - min) || 1, 100)));
}

/** Value text with its unit ("42.0 km/h"). */
export function withUnit(text, unit) { return unit ? `${text} ${unit}` : text; }

// ---- contrast -----------------------------------------------------------------

/** Relative luminance of an [r,g,b] 0..255 colour. */
export function luminance(rgb) {
  const lin = (c) => { const s = c / 255; return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; };
  return 0.2126 * lin(rgb[0]) + 0.7152 * lin(rgb[1]) + 0.0722 * lin(rgb[2]);
}

/** Contrast ratio of two colours (1..21). */
export function contrastRatio(a, b) {
  const la = luminance(a); const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** Smallest contrast every text must have against what it is drawn on. */
export const MIN_TEXT_CONTRAST = 4.5;

/**
 * A text colour for `bg`: the requested one when it reads (≥ 4.5:1), else the
 * requested hue moved towards black or white until it does, else `fallback`.
 */
export function readableText(rgb, bg, fallback, min = MIN_TEXT_CONTRAST) {
  if (!bg) return rgb || fallback;
  if (rgb && contrastRatio(rgb, bg) >= min + 0.05) return rgb;
  const base = rgb || fallback;
  if (!base) return fallback;
  const towards = luminance(bg) > 0.18 ? [0, 0, 0] : [255, 255, 255];
  for (let t = 0.1; t <= 1.0001; t += 0.1) {
    const c = base.map((x, i) => Math.round(x + (towards[i] - x) * t));
    if (contrastRatio(c, bg) >= min + 0.05) return c;
  }
  return towards;
}

/** Smallest contrast a value arc, value bar or gauge arc must have against the card. */
export const MIN_GRAPHIC_CONTRAST = 3;

/**
 * A stroke or fill for `bg` that a part of the drawing needs to be seen by
 * ({rgb, opacity}): the requested one when, laid over `bg`, it has 3:1;
 * else fully opaque; else its hue moved towards black or white until it has.
 */
export function readableGraphic(rgb, opacity, bg) {
  const op = Number.isFinite(opacity) ? Math.min(1, Math.max(0, opacity)) : 1;
  if (!bg || !rgb) return { rgb, opacity: op };
  const laid = (c, a) => c.map((x, i) => x * a + bg[i] * (1 - a));
  const enough = (c, a) => contrastRatio(laid(c, a), bg) >= MIN_GRAPHIC_CONTRAST + 0.05;
  if (enough(rgb, op)) return { rgb, opacity: op };
  if (enough(rgb, 1)) return { rgb, opacity: 1 };
  const towards = luminance(bg) > 0.18 ? [0, 0, 0] : [255, 255, 255];
  for (let t = 0.1; t <= 1.0001; t += 0.1) {
    const c = rgb.map((x, i) => Math.round(x + (towards[i] - x) * t));
    if (enough(c, 1)) return { rgb: c, opacity: 1 };
  }
  return { rgb: towards, opacity: 1 };
}

