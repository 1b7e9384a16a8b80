// The custom gauge block's settings: one text per key, as the block sends
// them. No DOM here.

import { toNumber, sanitizeRange, parseTickInterval, parseColor, normaliseBands } from './scale.js';
import { parseJson, imageSource } from './model.js';

/** The gauge's keys with their default texts, in the block's order. */
export const GAUGE_KEYS = [
  ['gaugeValue', '0'], ['gaugeCenterOffsetX', '0'], ['gaugeCenterOffsetY', '0'], ['needleImageBase64', ''],
  ['needleXLoc', '0.45'], ['needleYLoc', '0.45'], ['needleHeight', '0.125'], ['needleWidth', '0.125'],
  ['needleInitialRotation', '0'], ['backgroundImageBase64', ''], ['gaugeMin', '0'], ['gaugeMax', '100'],
  ['gaugeArcDefined', 'false'], ['gaugeArcRadius', '0.125'], ['gaugeArcStrokeWidth', '0.05'],
  ['gaugeArcColor', '#9ec0f7'], ['gaugeArcRotation', '0'], ['gaugeArcRatio', '1'], ['gaugeArcTransparency', '1'],
  ['valueArcTransparency', '1'], ['valueArcColor', '#002d77'], ['gaugeTickVisible', 'true'],
  ['gaugeTickTransparency', '1'], ['gaugeTickColor', '#6D6E70'], ['gaugeTickInterval', 'auto'], ['scaleColors', ''],
  ['fixedAspectRatio', 'off'], ['isLinearGauge', 'false'], ['gaugeTrackLeft', '0.35'], ['gaugeTrackTop', '0.35'],
  ['gaugeTrackHeight', '0.1'], ['gaugeTrackWidth', '0.3'], ['gaugeTrackRotation', '0'],
];

export const GAUGE_KEY_SET = new Set(GAUGE_KEYS.map(([k]) => k));
const DEFAULTS = Object.fromEntries(GAUGE_KEYS);

/** The 33 texts from a block's serialised properties; missing keys take their "…Default" entry, then the table's. */
export function gaugeTexts(props = {}) {
  const out = {};
  for (const [k, d] of GAUGE_KEYS) {
    const v = props[k] ?? props[k + 'Default'];
    out[k] = v === undefined || v === null ? d : String(v);
  }
  return out;
}

const num = (t, d) => { const n = toNumber(t); return Number.isFinite(n) ? n : d; };
const flag = (t) => String(t).trim().toLowerCase() === 'true' || String(t).trim() === '1' || String(t).trim().toLowerCase() === 'on';

/** Typed settings for drawing, from the 33 texts. Unreadable texts fall back to the defaults. */
export function gaugeSettings(texts) {
  const t = { ...DEFAULTS, ...texts };
  const r = sanitizeRange(num(t.gaugeMin, 0), num(t.gaugeMax, 100));
  const bandsJson = parseJson(t.scaleColors);
  return {
    value: num(t.gaugeValue, NaN),
    centerOffset: [num(t.gaugeCenterOffsetX, 0), num(t.gaugeCenterOffsetY, 0)],
    needleImage: imageSource(t.needleImageBase64),
    needleBox: [num(t.needleXLoc, 0.45), num(t.needleYLoc, 0.45), Math.max(0, num(t.needleWidth, 0.125)), Math.max(0, num(t.needleHeight, 0.125))],
    needleInitialRotation: num(t.needleInitialRotation, 0),
    backgroundImage: imageSource(t.backgroundImageBase64),
    min: r.min, max: r.max,
    tickInterval: parseTickInterval(t.gaugeTickInterval) ?? 'auto',
    arcDefined: flag(t.gaugeArcDefined),
    arcRadius: Math.max(0, num(t.gaugeArcRadius, 0.125)),
    arcStrokeWidth: Math.max(0, num(t.gaugeArcStrokeWidth, 0.05)),
    arcColor: parseColor(t.gaugeArcColor, [158, 192, 247]),
    arcRotation: num(t.gaugeArcRotation, 0),
    arcRatio: Math.min(360 / 270, Math.max(0.05, num(t.gaugeArcRatio, 1))),
    arcOpacity: Math.min(1, Math.max(0, num(t.gaugeArcTransparency, 1))),
    valueArcOpacity: Math.min(1, Math.max(0, num(t.valueArcTransparency, 1))),
    valueArcColor: parseColor(t.valueArcColor, [0, 45, 119]),
    tickVisible: flag(t.gaugeTickVisible),
    tickOpacity: Math.min(1, Math.max(0, num(t.gaugeTickTransparency, 1))),
    tickColor: parseColor(t.gaugeTickColor, [109, 110, 112]),
    bands: normaliseBands(Array.isArray(bandsJson) || (bandsJson && typeof bandsJson === 'object') ? bandsJson : [], r.min, r.max),
    fixedAspectRatio: String(t.fixedAspectRatio).toLowerCase() === 'on',
    linear: flag(t.isLinearGauge),
    track: [num(t.gaugeTrackLeft, 0.35), num(t.gaugeTrackTop, 0.35), Math.max(0, num(t.gaugeTrackWidth, 0.3)), Math.max(0, num(t.gaugeTrackHeight, 0.1))],
    trackRotation: num(t.gaugeTrackRotation, 0),
  };
}
