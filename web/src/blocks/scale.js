// Scale arithmetic shared by every gauge, knob and slider. No DOM here, so it
// runs unchanged under node's test runner.

/** Most intervals a scale may have; keeps tick counts bounded for any input. */
export const MAX_INTERVALS = 150;

/** Smallest font size (px) any drawing may use, whatever the block's size. */
export const MIN_FONT_PX = 10;

const finite = (x) => typeof x === 'number' && Number.isFinite(x);

/** Reads a number from a number or a numeric text; anything else gives NaN. */
export function toNumber(v) {
  if (typeof v === 'number') return v;
  if (typeof v === 'string' && v.trim() !== '') return Number(v.trim());
  if (typeof v === 'boolean') return v ? 1 : 0;
  return NaN;
}

/**
 * A usable range from whatever the document holds: non-finite ends fall back
 * to 0..100, equal ends are kept (the scale is then degenerate but drawable).
 * `reversed` tells that min was above max; lo/hi are always ordered.
 */
export function sanitizeRange(min, max) {
  let a = toNumber(min);
  let b = toNumber(max);
  if (!finite(a) && !finite(b)) { a = 0; b = 100; }
  else if (!finite(a)) a = Math.min(0, b);
  else if (!finite(b)) b = Math.max(a, a + 100);
  return { min: a, max: b, lo: Math.min(a, b), hi: Math.max(a, b), reversed: a > b };
}

/** A 1-2-5 step of about range/targetCount. */
export function niceStep(range, targetCount) {
  const n = Math.max(1, targetCount);
  if (!(range > 0) || !finite(range)) return 1;
  const raw = range / n;
  const mag = Math.pow(10, Math.floor(Math.log10(raw)));
  const f = raw / mag;
  const m = f <= 1 ? 1 : f <= 2 ? 2 : f <= 2.5 ? 2.5 : f <= 5 ? 5 : 10;
  return m * mag;
}

/** Decimals needed to print multiples of `step` exactly (at most 10). */
export function stepDecimals(step) {
  if (!(step > 0) || !finite(step)) return 0;
  for (let d = 0; d <= 10; d++) {
    const s = step * Math.pow(10, d);
    if (Math.abs(s - Math.round(s)) < 1e-9 * Math.max(1, s)) return d;
  }
  return 10;
}

/** Rounds away binary noise (0.30000000000000004 → 0.3) at the step's precision. */
function clean(v, decimals) {
  const r = Number(v.toFixed(Math.min(decimals + 2, 15)));
  return Object.is(r, -0) ? 0 : r;
}

/** Reads a tick interval: a positive number, or null for automatic ("auto", -1, text, zero). */
export function parseTickInterval(t) {
  if (t === 'auto' || t === null || t === undefined) return null;
  const n = toNumber(t);
  return finite(n) && n > 0 ? n : null;
}

/**
 * Major and minor ticks for a range drawn along `lengthPx` pixels.
 * A fixed interval is honoured when it gives at most MAX_INTERVALS intervals;
 * otherwise (or when automatic) the step is chosen so that major ticks are
 * at least `minSpacingPx` apart. Minor ticks appear only when they stay at
 * least `minMinorSpacingPx` apart.
 * @param {{ min: number, max: number, tickInterval?: string | number, lengthPx?: number, minSpacingPx?: number, minMinorSpacingPx?: number, log?: boolean }} range
 */
export function computeTicks({ min, max, tickInterval = 'auto', lengthPx = 200, minSpacingPx = 28,
  minMinorSpacingPx = 5, log = false }) {
  const r = sanitizeRange(min, max);
  const range = r.hi - r.lo;
  if (range === 0) return { major: [r.lo], minor: [], step: 0, decimals: 0, auto: true, log: false };
  if (log && r.lo > 0) return logTicks(r, lengthPx, minSpacingPx);
  const fixed = parseTickInterval(tickInterval);
  let step;
  let auto = true;
  if (fixed !== null && range / fixed <= MAX_INTERVALS) { step = fixed; auto = false; }
  else {
    const target = Math.max(1, Math.min(10, Math.floor(Math.max(0, lengthPx) / Math.max(1, minSpacingPx))));
    step = niceStep(range, target);
  }
  const decimals = stepDecimals(step);
  const major = [];
  // Fixed intervals count from the scale's minimum; automatic ones from round multiples.
  const start = auto ? Math.ceil(r.lo / step - 1e-9) * step : r.lo;
  for (let i = 0; i <= MAX_INTERVALS + 1; i++) {
    const v = start + i * step;
    if (v > r.hi + step * 1e-9) break;
    major.push(clean(v, decimals));
  }
  let minor = [];
  const pxPerUnit = lengthPx / range;
  const mant = Math.round(step / Math.pow(10, Math.floor(Math.log10(step))) * 10) / 10;
  for (const sub of mant === 2 ? [4, 2] : [5, 2]) {
    const ms = step / sub;
    if (ms * pxPerUnit < minMinorSpacingPx) continue;
    const md = stepDecimals(ms);
    const first = Math.ceil((r.lo - start) / ms - 1e-9);
    for (let i = first; ; i++) {
      const v = start + i * ms;
      if (v > r.hi + ms * 1e-9 || minor.length > MAX_INTERVALS * 5) break;
      if (i % sub !== 0) minor.push(clean(v, md));
    }
    break;
  }
  return { major, minor, step, decimals, auto, log: false };
}

function logTicks(r, lengthPx, minSpacingPx) {
  const e0 = Math.ceil(Math.log10(r.lo) - 1e-9);
  const e1 = Math.floor(Math.log10(r.hi) + 1e-9);
  const decades = Math.log10(r.hi / r.lo);
  const major = [];
  const everyN = Math.max(1, Math.ceil((e1 - e0 + 1) / Math.max(1, lengthPx / minSpacingPx)));
  for (let e = e0; e <= e1 && major.length <= MAX_INTERVALS; e += everyN) major.push(Number(Math.pow(10, e).toPrecision(12)));
  const minor = [];
  if (lengthPx / Math.max(decades, 1e-9) >= 60) {
    for (let e = e0 - 1; e <= e1; e++) {
      for (let k = 2; k <= 9; k++) {
        const v = Number((k * Math.pow(10, e)).toPrecision(12));
        if (v > r.lo && v < r.hi) minor.push(v);
      }
    }
  }
  return { major, minor, step: 0, decimals: Math.max(0, -e0), auto: true, log: true };
}

/**
 * Text of a tick or value at a fixed number of decimals: no "-0", and never an
 * exponent (a value below the resolution reads 0). Only magnitudes that fixed
 * notation cannot write (1e21 and above) fall back to exponent form.
 */
export function formatValue(v, decimals = 0) {
  if (!finite(v)) return String(v);
  if (Math.abs(v) >= 1e21) return v.toExponential(2).replace('e+', 'e');
  const s = v.toFixed(Math.max(0, Math.min(10, decimals)));
  return /^-0(\.0*)?$/.test(s) ? s.slice(1) : s;
}

/** Shortest text of a number that reads back as the same number (what we report). */
export function numberText(v) {
  return finite(v) ? String(Object.is(v, -0) ? 0 : v) : 'NaN';
}

/** Approximate advance width of a label; digits and signs dominate scale text. */
export function estimateTextWidth(text, fontPx) {
  let w = 0;
  for (const ch of String(text)) w += /[0-9]/.test(ch) ? 0.56 : /[.,:;il1 ]/.test(ch) ? 0.3 : /[-+]/.test(ch) ? 0.58 : /[A-Z]/.test(ch) ? 0.68 : 0.56;
  return w * fontPx;
}

function overlaps(a, b, gap) {
  return Math.abs(a.x - b.x) * 2 < a.w + b.w + 2 * gap && Math.abs(a.y - b.y) * 2 < a.h + b.h + 2 * gap;
}

/**
 * Chooses which tick labels to show so that no two overlap. `boxes` are
 * {x, y, w, h} centred boxes in tick order. Keeps every k-th label (smallest
 * k that works) so spacing stays even, and keeps the last label when it fits.
 * `closed` marks a full-circle scale where the first and last labels meet.
 * Returns the indices to draw.
 */
export function layoutLabels(boxes, { gap = 2, closed = false } = {}) {
  const n = boxes.length;
  if (n === 0) return [];
  for (let k = 1; k <= n; k++) {
    const idx = [];
    for (let i = 0; i < n; i += k) idx.push(i);
    let ok = true;
    for (let j = 1; j < idx.length && ok; j++) ok = !overlaps(boxes[idx[j - 1]], boxes[idx[j]], gap);
    if (ok && closed && idx.length > 1) ok = !overlaps(boxes[idx[0]], boxes[idx[idx.length - 1]], gap);
    if (!ok) continue;
    const last = n - 1;
    if (idx[idx.length - 1] !== last && idx.length > 0) {
      const prev = idx[idx.length - 1];
      const fits = !overlaps(boxes[prev], boxes[last], gap) && !(closed && overlaps(boxes[0], boxes[last], gap));
      if (fits) idx.push(last);
      else if (idx.length > 1 && !overlaps(boxes[idx[idx.length - 2]], boxes[last], gap)
        && !(closed && overlaps(boxes[0], boxes[last], gap))) idx[idx.length - 1] = last;
    }
    return idx;
  }
  return [0];
}

/** Position of v along the scale as 0..1 from min to max (clamped). */
export function valueToFraction(v, min, max, { log = false } = {}) {
  const x = toNumber(v);
  const r = sanitizeRange(min, max);
  if (!finite(x) || r.min === r.max) return 0;
  let f;
  if (log && r.lo > 0) {
    const c = Math.min(r.hi, Math.max(r.lo, x));
    f = Math.log(c / r.min) / Math.log(r.max / r.min);
  } else f = (x - r.min) / (r.max - r.min);
  return Math.min(1, Math.max(0, f));
}

/** Inverse of valueToFraction. */
export function fractionToValue(f, min, max, { log = false } = {}) {
  const r = sanitizeRange(min, max);
  const c = Math.min(1, Math.max(0, toNumber(f) || 0));
  if (log && r.lo > 0) return r.min * Math.pow(r.max / r.min, c);
  return r.min + c * (r.max - r.min);
}

/**
 * Circular geometry from a scale component: angles are degrees clockwise from
 * the positive x axis (screen coordinates, y down). `offset` is where the
 * scale starts, `sweep` how far it runs, `direction` "cw" or "ccw".
 */
export function circularGeometry({ scaleAngle = 270, scaleAngleOffset = 135, direction = 'cw', flipLimits = 0 } = {}) {
  let sweep = toNumber(scaleAngle);
  if (!finite(sweep) || sweep <= 0) sweep = 270;
  sweep = Math.min(360, sweep);
  let offset = toNumber(scaleAngleOffset);
  if (!finite(offset)) offset = 135;
  const sign = direction === 'ccw' ? -1 : 1;
  return { start: offset, sweep, sign, flip: !!toNumber(flipLimits), closed: sweep >= 360 };
}

/** Angle (degrees) at which value v sits. */
export function valueToAngle(v, min, max, geom, opts) {
  let f = valueToFraction(v, min, max, opts);
  if (geom.flip) f = 1 - f;
  return geom.start + geom.sign * f * geom.sweep;
}

const mod360 = (a) => ((a % 360) + 360) % 360;

/**
 * Value under a pointer angle. Angles outside the sweep snap to the nearer
 * end, so dragging through the gap at the bottom of a knob never jumps.
 */
export function angleToValue(angle, min, max, geom, opts) {
  const rel = mod360((angle - geom.start) * geom.sign);
  let f;
  if (rel <= geom.sweep) f = rel / geom.sweep;
  else f = (rel - geom.sweep) < (360 - rel) ? 1 : 0;
  if (geom.flip) f = 1 - f;
  return fractionToValue(f, min, max, opts);
}

/** Pixel position of v on a track from `start` to `end` (either may be larger). */
export function valueToPosition(v, min, max, start, end, opts) {
  return start + valueToFraction(v, min, max, opts) * (end - start);
}

/** Value at pixel p on a track from `start` to `end`. */
export function positionToValue(p, min, max, start, end, opts) {
  if (end === start) return sanitizeRange(min, max).min;
  return fractionToValue((p - start) / (end - start), min, max, opts);
}

/** Keeps v inside the scale. */
export function clampValue(v, min, max) {
  const r = sanitizeRange(min, max);
  return Math.min(r.hi, Math.max(r.lo, v));
}

/** Rounds v to the nearest multiple of step counted from min, without float noise. */
export function snapToStep(v, step, min = 0) {
  if (!(step > 0) || !finite(v)) return v;
  const d = Math.max(stepDecimals(step), stepDecimals(Math.abs(min)) || 0);
  return clean(min + Math.round((v - min) / step) * step, d);
}

/** Keyboard steps of the slider pattern: small, fine (Shift) and page (a tenth of the range) steps. */
export function keySteps(min, max, ticks) {
  const r = sanitizeRange(min, max);
  const range = r.hi - r.lo || 1;
  const small = niceStep(range, 100);
  // A page is a tenth of the range, whatever the ticks.
  void ticks;
  return { small, fine: small / 10, page: range / 10 };
}

/** A colour as [r,g,b] 0..255 from [r,g,b] (0..1 or 0..255), "#rgb"/"#rrggbb", "rgb(...)" or a name we know. */
export function parseColor(c, fallback = null) {
  if (Array.isArray(c) && c.length >= 3) {
    const n = c.slice(0, 3).map(toNumber);
    if (!n.every(finite)) return fallback;
    // Either scale is in use: any component above 1 means 0..255.
    const k = n.some((x) => x > 1) ? 1 : 255;
    return n.map((x) => Math.max(0, Math.min(255, Math.round(x * k))));
  }
  if (typeof c === 'string') {
    const s = c.trim().toLowerCase();
    let m = /^#([0-9a-f]{3})$/.exec(s);
    if (m) return [...m[1]].map((h) => parseInt(h + h, 16));
    m = /^#([0-9a-f]{6})([0-9a-f]{2})?$/.exec(s);
    if (m) return [0, 2, 4].map((i) => parseInt(m[1].slice(i, i + 2), 16));
    m = /^rgba?\(\s*([\d.]+)\s*,\s*([\d.]+)\s*,\s*([\d.]+)/.exec(s);
    if (m) return [m[1], m[2], m[3]].map((x) => Math.max(0, Math.min(255, Math.round(Number(x)))));
    if (s.startsWith('[')) { try { return parseColor(JSON.parse(s), fallback); } catch { return fallback; } }
    const named = { red: [255, 0, 0], green: [0, 128, 0], lime: [0, 255, 0], blue: [0, 0, 255], black: [0, 0, 0],
      white: [255, 255, 255], yellow: [255, 255, 0], orange: [255, 165, 0], gray: [128, 128, 128], grey: [128, 128, 128] };
    if (named[s]) return named[s];
  }
  return fallback;
}

/** "#rrggbb" of an [r,g,b] 0..255 colour. */
export function colorHex(rgb) {
  return '#' + rgb.map((x) => Math.max(0, Math.min(255, Math.round(x))).toString(16).padStart(2, '0')).join('');
}

/** Components on the 0..1 scale, as the block reads them back. */
export function unitColor(rgb) {
  return rgb.map((x) => Math.max(0, Math.min(255, x)) / 255);
}

/**
 * Coloured bands from any of the forms in circulation: {min,max,color} or
 * {Min,Max,Color}, colours 0..1, 0..255 or text. Bands are clipped to the
 * range, empty or unreadable ones dropped, and returned sorted by start.
 */
export function normaliseBands(bands, min, max) {
  if (!Array.isArray(bands)) bands = bands && typeof bands === 'object' ? [bands] : [];
  const r = sanitizeRange(min, max);
  const out = [];
  for (const b of bands) {
    if (!b || typeof b !== 'object') continue;
    let lo = toNumber(b.min ?? b.Min);
    let hi = toNumber(b.max ?? b.Max);
    const color = parseColor(b.color ?? b.Color);
    if (!finite(lo) || !finite(hi) || !color) continue;
    if (lo > hi) [lo, hi] = [hi, lo];
    const cl = Math.max(lo, r.lo);
    const ch = Math.min(hi, r.hi);
    if (ch < cl) continue;
    out.push({ min: lo, max: hi, drawMin: cl, drawMax: ch, color });
  }
  return out.sort((a, b) => a.drawMin - b.drawMin);
}

/**
 * Cached values that describe a scale, in the forms the block reads back:
 * texts for the limits and tick interval ("auto" when not fixed), bands with
 * lower-case members and 0..1 colours, and the earlier gauge's limit keys.
 */
export function scaleCachedValues({ min, max, tickInterval, bands }) {
  const fixed = parseTickInterval(tickInterval);
  const r = sanitizeRange(min, max);
  const out = {
    ScaleMin: numberText(r.min),
    ScaleMax: numberText(r.max),
    TickInterval: fixed === null || (r.hi - r.lo) / fixed > MAX_INTERVALS ? 'auto' : numberText(fixed),
    ScaleColors: normaliseBands(bands, r.min, r.max).map((b) => ({ min: b.min, max: b.max, color: unitColor(b.color) })),
  };
  out.GaugeMin = out.ScaleMin;
  out.GaugeMax = out.ScaleMax;
  return out;
}
