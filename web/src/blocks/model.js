// The configuration document as the front end understands it: which kind of
// block it describes, its component records, how messages from the block
// change it, and the cached values reported back. No DOM here.

import {
  toNumber, sanitizeRange, parseColor, colorHex, unitColor, numberText, parseTickInterval,
  scaleCachedValues, normaliseBands,
} from './scale.js';

/** Members a sender may attach to a document; never part of what is drawn or stored. */
export const TRANSIENT_KEYS = ['msgId', 'isDialogUpdate', 'silentUpdate'];

/** Block kinds, with the custom type name the block derives for each. */
export const KINDS = {
  circularGauge: { customType: 'Circular Gauge', family: 'circular', control: false },
  knob: { customType: 'Knob', family: 'circular', control: true },
  horizontalGauge: { customType: 'Horizontal Gauge', family: 'linear', control: false, orientation: 'horizontal' },
  verticalGauge: { customType: 'Vertical Gauge', family: 'linear', control: false, orientation: 'vertical' },
  horizontalSlider: { customType: 'Horizontal Slider', family: 'linear', control: true, orientation: 'horizontal' },
  verticalSlider: { customType: 'Vertical Slider', family: 'linear', control: true, orientation: 'vertical' },
  switch: { customType: 'Switch', family: 'switch', control: true },
  rotarySwitch: { customType: 'Switch', family: 'rotary', control: true },
  pushButton: { customType: 'Push Button', family: 'button', control: true },
  callbackButton: { customType: 'Callback Button', family: 'button', control: true },
  lamp: { customType: 'Lamp', family: 'lamp', control: false },
  customGauge: { customType: '', family: 'customGauge', control: false },
  unknown: { customType: '', family: 'unknown', control: false },
};

/** Labels the inspector shows for each kind. */
export const KIND_LABELS = {
  circularGauge: 'Circular gauge', knob: 'Knob', horizontalGauge: 'Horizontal gauge', verticalGauge: 'Vertical gauge',
  horizontalSlider: 'Horizontal slider', verticalSlider: 'Vertical slider', switch: 'Switch',
  rotarySwitch: 'Rotary switch', pushButton: 'Push button', callbackButton: 'Callback button', lamp: 'Lamp',
};

/** Component record that holds each family's own settings. */
export const FAMILY_COMPONENT = {
  circular: 'CircularScaleComponent', linear: 'LinearScaleComponent', switch: 'SwitchComponent',
  rotary: 'RotarySwitchComponent', button: 'ButtonComponent', lamp: 'LampComponent',
};

const isObj = (x) => x !== null && typeof x === 'object' && !Array.isArray(x);
const str = (x) => (typeof x === 'string' ? x : x === undefined || x === null ? '' : String(x));
/// A setting that switches something on: true, 1, '1', 'true' or 'on'.
export const truthy = (x) => x === true || x === 1 || x === '1' || x === 'true' || x === 'on';
/// A transparency setting from 0 to 1; 1 when it is not a number.
export const opacityOf = (x) => { const n = toNumber(x); return Number.isFinite(n) ? Math.min(1, Math.max(0, n)) : 1; };

/** Parses a JSON text; null for anything that is not valid JSON. */
export function parseJson(text) {
  if (typeof text !== 'string') return text === undefined ? null : text;
  try { return JSON.parse(text); } catch { return null; }
}

/** Parses a configuration document text: a JSON object, or null. Transient members are dropped. */
export function parseDocument(text) {
  const doc = typeof text === 'string' ? parseJson(text) : text;
  if (!isObj(doc)) return null;
  const copy = structuredClone(doc);
  for (const k of TRANSIENT_KEYS) delete copy[k];
  return copy;
}

/** Deterministic text of a value (sorted members) to compare documents. */
export function canonical(x) {
  if (Array.isArray(x)) return '[' + x.map(canonical).join(',') + ']';
  if (isObj(x)) return '{' + Object.keys(x).sort().map((k) => JSON.stringify(k) + ':' + canonical(x[k])).join(',') + '}';
  return JSON.stringify(x);
}

/** Kind of block a document describes (lenient: missing members do not fail). */
export function kindOf(doc) {
  if (!isObj(doc)) return 'unknown';
  const s = isObj(doc.settings) ? doc.settings : {};
  const signal = s.BindingType === 'signal';
  switch (doc.type) {
    case 'LinearGauge':
      return (s.orientation === 'horizontal' ? 'horizontal' : 'vertical') + (signal ? 'Gauge' : 'Slider');
    case 'CircularGauge': return signal ? 'circularGauge' : 'knob';
    case 'Switch': return s.variant === 'rotarySwitch' ? 'rotarySwitch' : 'switch';
    case 'RotarySwitch': return 'rotarySwitch';
    case 'Button': return s.variant === 'callback' ? 'callbackButton' : 'pushButton';
    case 'Lamp': return 'lamp';
    default: return 'unknown';
  }
}

/** The settings object of a named component, created (with defaults) when `create` is set. */
export function component(doc, name, create = false) {
  if (!isObj(doc)) return null;
  if (!Array.isArray(doc.components)) {
    if (!create) return null;
    doc.components = [];
  }
  let rec = doc.components.find((c) => isObj(c) && c.name === name);
  if (!rec) {
    if (!create) return null;
    rec = { name, settings: structuredClone(COMPONENT_DEFAULTS[name] || {}) };
    doc.components.push(rec);
  }
  if (!isObj(rec.settings)) rec.settings = {};
  return rec.settings;
}

/** Settings of a component merged over its defaults: what the drawing uses. */
export function effectiveComponent(doc, name) {
  return { ...(COMPONENT_DEFAULTS[name] || {}), ...(component(doc, name) || {}) };
}

export const COMPONENT_DEFAULTS = {
  CircularScaleComponent: {
    bounds: { min: 0, max: 100, tickInterval: 'auto' }, direction: 'cw', internalTickHeightScaleFactor: 1,
    flipLimits: 0, innerRadius: 0.75, labelRadius: 0.36,
    labelFont: { font: 'Arial', fontSize: 12 }, labelTransparency: 1, minorTickHeightScaleFactor: 0.2,
    needleOffset: [0.14, 0], needleOrientation: -45, needleRotation: 180, needleSize: { height: 0.13, width: 0.41 },
    outerRadius: 0.9, position: [0.05, 0.05, 0.9, 0.9], scaleAngle: 270, scaleAngleOffset: 135, scaleColors: [],
    scaleColorsSize: 0.2, scalePosition: [0, 0, 1, 1], showLabels: 1, showMinorTicks: 1, showSpanLine: 1,
    showTicks: 1, tickTransparency: 1, valueBarColor: [0, 114, 189],
    valueBarPosition: [0, 0, 1, 1], valueBarSize: 0.2, valueBarTransparency: 1, scaleType: 'linear', showValue: 1,
  },
  LinearScaleComponent: {
    bounds: { min: 0, max: 100, tickInterval: 'auto' }, flipLimits: 0,
    labelFont: { font: 'Arial', fontSize: 12 }, labelTransparency: 1, position: [0.04, 0.04, 0.92, 0.92],
    scaleColors: [], scaleColorsSize: 0.25, showLabels: 1, showMinorTicks: 1, showTicks: 1, showValue: 1,
    tickTransparency: 1, valueBarColor: [0, 114, 189], valueBarTransparency: 1, scaleType: 'linear',
  },
  SwitchComponent: { offValue: 0, onValue: 1, offLabel: 'Off', onLabel: 'On', onColor: [0, 153, 76], offColor: [150, 150, 150] },
  RotarySwitchComponent: {
    states: [{ label: 'Off', value: 0 }, { label: 'Low', value: 1 }, { label: 'High', value: 2 }],
    scaleAngle: 270, scaleAngleOffset: 135, knobColor: [90, 96, 110],
  },
  ButtonComponent: {
    buttonText: 'Press', buttonType: 'momentary', onValue: 1, offValue: 0, pressDelay: 0, repeatInterval: 0,
    clickFcn: '', pressFcn: '', color: [0, 114, 189], textColor: [255, 255, 255], shape: 'rounded',
  },
  LampComponent: {
    states: [{ value: 0, color: [0.6, 0.6, 0.6] }, { value: 1, color: [0, 0.8, 0.2] }],
    defaultColor: [0.85, 0.1, 0.1], shape: 'round', showLabel: 0, label: '',
  },
  BackgroundImageComponent: { image: { size: [0, 0], src: '' }, position: [0, 0, 1, 1], scaleMode: '0' },
  ForegroundImageComponent: { image: { size: [0, 0], src: 'default' }, isForeground: 1, position: [0, 0, 1, 1], scaleMode: '0' },
};

const KIND_DOC = {
  circularGauge: ['CircularGauge', 'signal', null, null],
  knob: ['CircularGauge', 'param', null, null],
  horizontalGauge: ['LinearGauge', 'signal', 'horizontal', null],
  verticalGauge: ['LinearGauge', 'signal', 'vertical', null],
  horizontalSlider: ['LinearGauge', 'param', 'horizontal', null],
  verticalSlider: ['LinearGauge', 'param', 'vertical', null],
  switch: ['Switch', 'param', null, 'toggle'],
  rotarySwitch: ['Switch', 'param', null, 'rotarySwitch'],
  pushButton: ['Button', 'param', null, 'push'],
  callbackButton: ['Button', 'param', null, 'callback'],
  lamp: ['Lamp', 'signal', null, null],
};

/**
 * A document for `kind`. When `from` is given its block-wide settings, images,
 * scale bounds and bands carry over, so changing the kind keeps the range.
 */
export function documentForKind(kind, from = null) {
  const [type, binding, orientation, variant] = KIND_DOC[kind] || KIND_DOC.circularGauge;
  const oldSettings = isObj(from?.settings) ? structuredClone(from.settings) : {};
  delete oldSettings.variant;
  delete oldSettings.orientation;
  const settings = { fixedAspectRatio: 'on', ...oldSettings, BindingType: binding };
  if (orientation) settings.orientation = orientation;
  if (variant) settings.variant = variant;
  if (kind !== 'rotarySwitch') { delete settings.useEnumDataType; delete settings.enumDataType; }
  if (type === 'LinearGauge' || type === 'Button') settings.fixedAspectRatio = 'off';
  const doc = { components: [], settings, type };
  const fam = KINDS[kind].family;
  const main = component(doc, FAMILY_COMPONENT[fam], true);
  const old = from ? scaleOf(from) : null;
  if (old && (fam === 'circular' || fam === 'linear')) {
    main.bounds = { min: old.min, max: old.max, tickInterval: old.tickInterval };
    main.scaleColors = structuredClone(old.bands);
  }
  for (const name of ['BackgroundImageComponent', 'ForegroundImageComponent']) {
    const s = from && component(from, name);
    if (s) doc.components.push({ name, settings: structuredClone(s) });
  }
  if (from && isObj(from.legacySettings)) doc.legacySettings = structuredClone(from.legacySettings);
  return doc;
}

/** The component that carries the scale of a gauge, knob or slider, or null. */
export function scaleComponentName(doc) {
  const fam = KINDS[kindOf(doc)].family;
  return fam === 'circular' || fam === 'linear' ? FAMILY_COMPONENT[fam] : null;
}

/** The scale a document describes: {min, max, tickInterval, bands, log}, or null. */
export function scaleOf(doc) {
  const name = scaleComponentName(doc);
  if (!name) return null;
  const s = effectiveComponent(doc, name);
  const b = isObj(s.bounds) ? s.bounds : {};
  const r = sanitizeRange(b.min ?? 0, b.max ?? 100);
  return {
    min: r.min, max: r.max,
    tickInterval: parseTickInterval(b.tickInterval) === null ? 'auto' : toNumber(b.tickInterval),
    bands: Array.isArray(s.scaleColors) ? s.scaleColors : [],
    log: s.scaleType === 'log' && r.lo > 0,
  };
}

/** Writes scale members that are given (min, max, tickInterval, bands). */
function setScale(doc, patch) {
  const name = scaleComponentName(doc);
  if (!name) return false;
  const s = component(doc, name, true);
  const b = isObj(s.bounds) ? s.bounds : (s.bounds = { min: 0, max: 100, tickInterval: 'auto' });
  const before = canonical(s);
  if ('min' in patch) b.min = patch.min;
  if ('max' in patch) b.max = patch.max;
  if ('tickInterval' in patch) b.tickInterval = patch.tickInterval;
  if ('bands' in patch) s.scaleColors = patch.bands;
  return canonical(s) !== before;
}

/** States shown by a lamp or rotary switch: [{value, label, color:[r,g,b] 0..255 | null}]. */
export function statesOf(doc) {
  const kind = kindOf(doc);
  if (kind === 'rotarySwitch') {
    const s = effectiveComponent(doc, 'RotarySwitchComponent');
    // Until the enumerated type's states arrive, the hand-entered ones show.
    const fromEnum = usesEnum(doc) ? normaliseStates(s.enumStates) : [];
    return fromEnum.length ? fromEnum : normaliseStates(s.states);
  }
  if (kind === 'lamp') return normaliseStates(effectiveComponent(doc, 'LampComponent').states);
  if (kind === 'switch') {
    const s = effectiveComponent(doc, 'SwitchComponent');
    return normaliseStates([{ value: s.offValue, label: s.offLabel, color: s.offColor },
      { value: s.onValue, label: s.onLabel, color: s.onColor }]);
  }
  return [];
}

export function usesEnum(doc) {
  return kindOf(doc) === 'rotarySwitch' && truthy(doc.settings?.useEnumDataType);
}

/** Reads state records in any casing; records without a finite value are dropped. */
export function normaliseStates(list) {
  if (!Array.isArray(list)) return [];
  const out = [];
  for (const st of list) {
    if (typeof st === 'number') { out.push({ value: st, label: numberText(st), color: null }); continue; }
    if (!isObj(st)) continue;
    const v = toNumber(st.value ?? st.Value);
    if (!Number.isFinite(v)) continue;
    const label = st.label ?? st.Label;
    out.push({ value: v, label: label === undefined ? numberText(v) : str(label), color: parseColor(st.color ?? st.Color) });
  }
  return out;
}

/** Index of the state a value selects: exact match first, else the nearest value. */
export function stateIndexFor(states, value) {
  if (!states.length || !Number.isFinite(value)) return -1;
  let best = 0;
  for (let i = 0; i < states.length; i++) {
    if (states[i].value === value) return i;
    if (Math.abs(states[i].value - value) < Math.abs(states[best].value - value)) best = i;
  }
  return best;
}

/** Lamp colour for a value: the colour of the state with that exact value, else the default colour. */
export function lampColor(doc, value) {
  const states = statesOf(doc);
  const st = Number.isFinite(value) ? states.find((s) => s.value === value && s.color) : null;
  if (st) return { color: st.color, state: st };
  return { color: parseColor(effectiveComponent(doc, 'LampComponent').defaultColor, [200, 30, 30]), state: null };
}

/** Button settings with their types settled. */
export function buttonOf(doc) {
  const s = effectiveComponent(doc, 'ButtonComponent');
  const n = (x, d) => (Number.isFinite(toNumber(x)) ? toNumber(x) : d);
  const type = String(s.buttonType || 'momentary').toLowerCase();
  return {
    text: str(s.buttonText), type: type === 'latch' || type === 'toggle' ? 'latch' : 'momentary',
    onValue: n(s.onValue, 1), offValue: n(s.offValue, 0), pressDelay: Math.max(0, n(s.pressDelay, 0)),
    repeatInterval: Math.max(0, n(s.repeatInterval, 0)), clickFcn: str(s.clickFcn), pressFcn: str(s.pressFcn),
    color: parseColor(s.color, [0, 114, 189]), textColor: parseColor(s.textColor, [255, 255, 255]),
    callback: kindOf(doc) === 'callbackButton', rawType: str(s.buttonType),
  };
}

export function switchOf(doc) {
  const s = effectiveComponent(doc, 'SwitchComponent');
  const n = (x, d) => (Number.isFinite(toNumber(x)) ? toNumber(x) : d);
  return { onValue: n(s.onValue, 1), offValue: n(s.offValue, 0), onLabel: str(s.onLabel), offLabel: str(s.offLabel),
    onColor: parseColor(s.onColor, [0, 153, 76]), offColor: parseColor(s.offColor, [150, 150, 150]) };
}

// Earlier gauge parameters recorded in "legacySettings": their initial texts,
// and for those that have a counterpart in the drawing, how to read and write it.
export const LEGACY_INITIAL = {
  GaugeValue: '0', CenterOffsetX: '0', CenterOffsetY: '0', NeedleImage: '', NeedleXPos: '0.45', NeedleYPos: '0.45',
  NeedleHeight: '0.125', NeedleWidth: '0.125', NeedleInitialRotation: '0', BackgroundImage: '', GaugeMin: '0',
  GaugeMax: '100', GaugeArcDefined: 'true', GaugeArcRadius: '0.125', GaugeArcStrokeWidth: '0.05',
  GaugeArcColor: '#9ec0f7', GaugeArcRotation: '0', GaugeArcRatio: '1', GaugeArcTransparency: '1',
  ValueArcTransparency: '1', ValueArcColor: '#002d77', GaugeTickVisible: 'true', GaugeTickTransparency: '1',
  GaugeTickColor: '#6D6E70', ScaleColorsJSON: '',
};

const hexOr = (c) => { const p = parseColor(c); return p ? colorHex(p) : ''; };
const numOr = (t, d) => (Number.isFinite(toNumber(t)) ? toNumber(t) : d);

/** Legacy keys with a counterpart in a scale component: [read(settings), write(settings, text)]. */
const LEGACY_MAP = {
  GaugeMin: [(s) => numberText(sanitizeRange(s.bounds?.min, s.bounds?.max).min), (s, t) => { if (Number.isFinite(toNumber(t))) s.bounds = { ...s.bounds, min: toNumber(t) }; }],
  GaugeMax: [(s) => numberText(sanitizeRange(s.bounds?.min, s.bounds?.max).max), (s, t) => { if (Number.isFinite(toNumber(t))) s.bounds = { ...s.bounds, max: toNumber(t) }; }],
  GaugeTickVisible: [(s) => (truthy(s.showTicks) ? 'true' : 'false'), (s, t) => { s.showTicks = truthy(String(t).toLowerCase()) ? 1 : 0; }],
  GaugeTickColor: [(s) => hexOr(s.tickColor), (s, t) => { const c = parseColor(t); if (c) s.tickColor = c; }],
  GaugeTickTransparency: [(s) => numberText(numOr(s.tickTransparency, 1)), (s, t) => { s.tickTransparency = numOr(t, 1); }],
  ValueArcColor: [(s) => hexOr(s.valueBarColor), (s, t) => { const c = parseColor(t); if (c) s.valueBarColor = c; }],
  ValueArcTransparency: [(s) => numberText(numOr(s.valueBarTransparency, 1)), (s, t) => { s.valueBarTransparency = numOr(t, 1); }],
  ScaleColorsJSON: [(s) => JSON.stringify((Array.isArray(s.scaleColors) ? normaliseBands(s.scaleColors, -Infinity, Infinity) : [])
    .map((b) => ({ Color: unitColor(b.color), Max: b.max, Min: b.min }))), (s, t) => {
    const v = parseJson(t);
    if (Array.isArray(v) || isObj(v)) s.scaleColors = bandsToDoc(normaliseBands(v, -Infinity, Infinity));
  }],
  NeedleImage: [null, (s, t) => { if (t) s.needleImage = { ...(s.needleImage || {}), src: imageSource(t) }; }],
};

/** Bands in the document's own form: lower-case members, colours 0..255. */
export function bandsToDoc(bands) {
  return bands.map((b) => ({ min: b.min, max: b.max, color: b.color.slice() }));
}

/** A data URL from a data URL, a URL, or bare Base64 (image type sniffed). */
export function imageSource(text) {
  const t = str(text).trim();
  if (!t || t === 'default') return '';
  if (/^(data:|https?:|\/|\.\/)/.test(t)) return t;
  if (!/^[A-Za-z0-9+/=\s]+$/.test(t)) return '';
  const type = t.startsWith('iVBOR') ? 'png' : t.startsWith('/9j/') ? 'jpeg' : t.startsWith('R0lGOD') ? 'gif' : 'svg+xml';
  return `data:image/${type};base64,${t.replace(/\s+/g, '')}`;
}

/**
 * Applies legacy settings that changed since the front end last applied them
 * (tracked in settings.appliedLegacySettings; an untracked member counts as
 * applied when it still holds its initial text). Returns true when the
 * document changed.
 */
export function applyLegacySettings(doc) {
  if (!isObj(doc) || !isObj(doc.legacySettings)) return false;
  const name = scaleComponentName(doc);
  const settings = isObj(doc.settings) ? doc.settings : (doc.settings = {});
  const applied = isObj(settings.appliedLegacySettings) ? settings.appliedLegacySettings : {};
  let changed = false;
  for (const [key, text] of Object.entries(doc.legacySettings)) {
    const t = str(text);
    const last = key in applied ? applied[key] : LEGACY_INITIAL[key];
    if (t === last) continue;
    applied[key] = t;
    changed = true;
    if (key === 'BackgroundImage') {
      const src = imageSource(t);
      if (src) { const bg = component(doc, 'BackgroundImageComponent', true); bg.image = { ...(bg.image || {}), src }; }
    } else if (name && LEGACY_MAP[key]) LEGACY_MAP[key][1](component(doc, name, true), t);
  }
  if (changed) settings.appliedLegacySettings = applied;
  return changed;
}

/** The 25 legacy texts as the drawing shows them. */
export function legacyCachedValues(doc, value) {
  const out = {};
  const ls = isObj(doc?.legacySettings) ? doc.legacySettings : {};
  const name = scaleComponentName(doc);
  const s = name ? effectiveComponent(doc, name) : null;
  for (const key of Object.keys(LEGACY_INITIAL)) {
    if (s && LEGACY_MAP[key]?.[0]) out[key] = LEGACY_MAP[key][0](s);
    else out[key] = key in ls ? str(ls[key]) : LEGACY_INITIAL[key];
  }
  if (Number.isFinite(value)) out.GaugeValue = numberText(value);
  return out;
}

/**
 * Everything the block reads back from the front end, for this document:
 * scale limits and bands, states and default colour, button settings, the
 * aspect-ratio switch and the earlier gauge's keys.
 */
export function cachedValues(doc, { value = NaN } = {}) {
  const kind = kindOf(doc);
  const fam = KINDS[kind].family;
  const out = { fixedAspectRatio: str(doc?.settings?.fixedAspectRatio ?? 'off') };
  const sc = scaleOf(doc);
  if (sc) {
    Object.assign(out, scaleCachedValues(sc));
    out.ScaleType = sc.log ? 'log' : 'linear';
  }
  if (fam === 'lamp') {
    out.States = statesOf(doc).map((s) => ({ value: s.value, color: unitColor(s.color || [0, 0, 0]) }));
    out.DefaultColor = unitColor(lampColor(doc, NaN).color);
  }
  if (fam === 'rotary' || fam === 'switch') {
    out.States = statesOf(doc).map((s) => (s.color ? { value: s.value, label: s.label, color: unitColor(s.color) } : { value: s.value, label: s.label }));
  }
  if (fam === 'switch') out.OnValue = numberText(switchOf(doc).onValue);
  if (fam === 'button') {
    const b = buttonOf(doc);
    Object.assign(out, {
      ButtonType: b.type, ButtonText: b.text, OnValue: numberText(b.onValue), ClickFcn: b.clickFcn,
      PressFcn: b.pressFcn, PressDelay: numberText(b.pressDelay), RepeatInterval: numberText(b.repeatInterval),
    });
  }
  Object.assign(out, legacyCachedValues(doc, value), sc ? { GaugeMin: out.ScaleMin, GaugeMax: out.ScaleMax } : {});
  return out;
}

const BUTTON_KEYS = { ButtonType: 'buttonType', ButtonText: 'buttonText', OnValue: 'onValue', ClickFcn: 'clickFcn',
  PressFcn: 'pressFcn', PressDelay: 'pressDelay', RepeatInterval: 'repeatInterval' };

/** State list the document stores for its kind (created when missing), or null. */
function stateList(doc) {
  const kind = kindOf(doc);
  if (kind === 'lamp') {
    const s = component(doc, 'LampComponent', true);
    if (!Array.isArray(s.states)) s.states = [];
    return s.states;
  }
  if (kind === 'rotarySwitch') {
    const s = component(doc, 'RotarySwitchComponent', true);
    const key = usesEnum(doc) ? 'enumStates' : 'states';
    if (!Array.isArray(s[key])) s[key] = [];
    return s[key];
  }
  return null;
}

/** A state record in the document's form from a message's record (any casing). */
function stateRecord(x, kind) {
  if (typeof x === 'number' || (typeof x === 'string' && Number.isFinite(toNumber(x)))) x = { value: toNumber(x) };
  const [st] = normaliseStates([x]);
  if (!st) return null;
  const rec = { value: st.value };
  if (kind === 'rotarySwitch' || x.label !== undefined || x.Label !== undefined) rec.label = st.label;
  if (st.color) rec.color = kind === 'lamp' ? unitColor(st.color) : st.color;
  else if (kind === 'lamp') rec.color = [0.5, 0.5, 0.5];
  return rec;
}

/**
 * Applies a named value from the block to the document. Returns
 * {doc: true when the document changed (redraw it), value?: a new value,
 * select?: a state index}; null when the name is not ours or the text is
 * malformed. Never throws.
 */
export function applyMessage(doc, name, value) {
  try { return applyMessageUnsafe(doc, name, value); } catch { return null; }
}

function applyMessageUnsafe(doc, name, value) {
  const kind = kindOf(doc);
  const text = typeof value === 'string' ? value : value === undefined || value === null ? '' : JSON.stringify(value);
  switch (name) {
    case 'Limits': {
      const o = parseJson(text);
      if (!isObj(o)) return null;
      const min = toNumber(o.Min ?? o.min); const max = toNumber(o.Max ?? o.max);
      if (!Number.isFinite(min) || !Number.isFinite(max)) return null;
      const t = toNumber(o.Ticks ?? o.ticks ?? -1);
      return { doc: setScale(doc, { min, max, tickInterval: t > 0 ? t : 'auto' }) };
    }
    case 'ScaleMin': case 'ScaleMax': {
      const n = toNumber(text);
      if (!Number.isFinite(n)) return null;
      return { doc: setScale(doc, name === 'ScaleMin' ? { min: n } : { max: n }) };
    }
    case 'TickInterval': {
      const t = parseTickInterval(text.trim());
      if (t === null && !['auto', '-1', ''].includes(text.trim()) && !(toNumber(text) <= 0)) return null;
      return { doc: setScale(doc, { tickInterval: t === null ? 'auto' : t }) };
    }
    case 'ScaleColors': {
      const v = parseJson(text);
      if (!Array.isArray(v) && !isObj(v)) return null;
      return { doc: setScale(doc, { bands: bandsToDoc(normaliseBands(v, -Infinity, Infinity)) }) };
    }
    case 'ScaleType': {
      const n = scaleComponentName(doc);
      if (!n) return null;
      const s = component(doc, n, true);
      const t = text.trim().toLowerCase() === 'log' ? 'log' : 'linear';
      const changed = s.scaleType !== t; s.scaleType = t;
      return { doc: changed };
    }
    case 'States': {
      const list = stateList(doc);
      const v = parseJson(text);
      if (!list || !Array.isArray(v)) return null;
      const recs = v.map((x) => stateRecord(x, kind)).filter(Boolean);
      const before = canonical(list);
      list.splice(0, list.length, ...recs);
      return { doc: canonical(list) !== before };
    }
    case 'AddState': {
      const list = stateList(doc);
      if (!list) return null;
      const rec = stateRecord(parseJson(text) ?? text, kind);
      if (!rec) return null;
      list.push(rec);
      return { doc: true };
    }
    case 'RemoveState': {
      const list = stateList(doc);
      if (!list) return null;
      const v = parseJson(text);
      let i = typeof v === 'number' ? v : isObj(v) ? toNumber(v.index ?? v.Index) : NaN;
      if (isObj(v) && !Number.isFinite(i) && Number.isFinite(toNumber(v.value ?? v.Value))) {
        i = normaliseStates(list).findIndex((s) => s.value === toNumber(v.value ?? v.Value));
      }
      if (!Number.isInteger(i) || i < 0 || i >= list.length) return null;
      list.splice(i, 1);
      return { doc: true };
    }
    case 'UpdateState': {
      const list = stateList(doc);
      const v = parseJson(text);
      if (!list || !isObj(v)) return null;
      const i = toNumber(v.index ?? v.Index);
      if (!Number.isInteger(i) || i < 0 || i >= list.length) return null;
      const merged = { ...list[i], ...Object.fromEntries(Object.entries(v).filter(([k]) => !/^index$/i.test(k))) };
      const rec = stateRecord(merged, kind);
      if (!rec) return null;
      list[i] = rec;
      return { doc: true };
    }
    case 'DefaultColor': {
      if (kind !== 'lamp') return null;
      const c = parseColor(parseJson(text) ?? text);
      if (!c) return null;
      const s = component(doc, 'LampComponent', true);
      const before = canonical(s.defaultColor);
      s.defaultColor = unitColor(c);
      return { doc: canonical(s.defaultColor) !== before };
    }
    case 'useEnumDataType': case 'enumDataType': {
      if (kind !== 'rotarySwitch') return null;
      const s = isObj(doc.settings) ? doc.settings : (doc.settings = {});
      if (name === 'useEnumDataType') s.useEnumDataType = typeof value === 'boolean' ? value : truthy(text.trim().toLowerCase());
      else s.enumDataType = text;
      // The block stores these members itself; the front end only follows.
      return { doc: false };
    }
    case 'SelectedStateIndex': {
      const i = toNumber(text);
      if (!Number.isInteger(i)) return null;
      return { doc: false, select: i };
    }
    case 'fixedAspectRatio': {
      const s = isObj(doc.settings) ? doc.settings : (doc.settings = {});
      const changed = s.fixedAspectRatio !== text; s.fixedAspectRatio = text;
      return { doc: changed };
    }
    default:
      if (name in BUTTON_KEYS) {
        if (KINDS[kind].family !== 'button' && !(name === 'OnValue' && kind === 'switch')) return null;
        const s = component(doc, kind === 'switch' ? 'SwitchComponent' : 'ButtonComponent', true);
        const key = kind === 'switch' ? 'onValue' : BUTTON_KEYS[name];
        const numeric = ['onValue', 'pressDelay', 'repeatInterval'].includes(key);
        const v = numeric ? toNumber(text) : text;
        if (numeric && !Number.isFinite(v)) return null;
        const changed = s[key] !== v; s[key] = v;
        return { doc: changed };
      }
      if (name in LEGACY_INITIAL) {
        // An earlier gauge key sent by name: record it and apply it like a legacy setting.
        if (!isObj(doc.legacySettings)) doc.legacySettings = { ...LEGACY_INITIAL };
        doc.legacySettings[name] = text;
        applyLegacySettings(doc);
        return { doc: true };
      }
      return null;
  }
}
