// The inspector: edits the selected block's kind, orientation, limits,
// colours, bands, states and button settings through form fields, or its
// whole configuration as JSON text. Changes go to the host as "Configuration".

import {
  KIND_LABELS, KINDS, kindOf, documentForKind, component, effectiveComponent, scaleComponentName, FAMILY_COMPONENT,
  parseJson, normaliseStates, bandsToDoc,
} from './model.js';
import { GAUGE_KEYS, GAUGE_KEY_SET } from './gauge-model.js';
import { parseColor, colorHex, toNumber, normaliseBands, unitColor, parseTickInterval } from './scale.js';

const KNOWN_TYPES = ['LinearGauge', 'CircularGauge', 'Switch', 'RotarySwitch', 'Button', 'Lamp'];

/** Problems of a configuration text, or [] when it can be sent. */
export function validateConfigurationText(text) {
  let doc;
  try { doc = JSON.parse(text); } catch (err) { return [`Not valid JSON: ${err.message}`]; }
  const errs = [];
  if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return ['The configuration must be a JSON object.'];
  if (!KNOWN_TYPES.includes(doc.type)) errs.push(`"type" must be one of ${KNOWN_TYPES.join(', ')}.`);
  if (doc.settings === undefined || doc.settings === null || typeof doc.settings !== 'object' || Array.isArray(doc.settings)) errs.push('"settings" must be an object.');
  else if (typeof doc.settings.BindingType !== 'string') errs.push('"settings"."BindingType" must be a text ("signal", "param" or "standalone").');
  if (doc.components !== undefined) {
    if (!Array.isArray(doc.components)) errs.push('"components" must be an array.');
    else doc.components.forEach((c, i) => {
      if (!c || typeof c !== 'object' || typeof c.name !== 'string' || !c.settings || typeof c.settings !== 'object') errs.push(`Component ${i + 1} needs a text "name" and an object "settings".`);
    });
  }
  if (doc.legacySettings !== undefined && (typeof doc.legacySettings !== 'object' || Array.isArray(doc.legacySettings) || doc.legacySettings === null)) errs.push('"legacySettings" must be an object.');
  return errs;
}

/** Problems of a custom gauge's key text (an object of texts), or []. */
export function validateGaugeText(text) {
  let o;
  try { o = JSON.parse(text); } catch (err) { return [`Not valid JSON: ${err.message}`]; }
  if (!o || typeof o !== 'object' || Array.isArray(o)) return ['The settings must be a JSON object.'];
  const errs = [];
  for (const [k, v] of Object.entries(o)) {
    if (!GAUGE_KEY_SET.has(k)) errs.push(`Unknown key "${k}".`);
    else if (typeof v !== 'string') errs.push(`"${k}" must be a text.`);
  }
  return errs;
}

let seq = 0;
function field(parent, label, input) {
  const id = `insp-${++seq}`;
  const wrap = document.createElement('div');
  wrap.className = 'field';
  const l = document.createElement('label');
  l.htmlFor = id;
  l.textContent = label;
  input.id = id;
  wrap.append(l, input);
  parent.appendChild(wrap);
  return input;
}
function input(type, value, attrs = {}) {
  const i = document.createElement('input');
  i.type = type;
  if (value !== undefined) i.value = String(value);
  for (const [k, v] of Object.entries(attrs)) i.setAttribute(k, v);
  return i;
}
function select(options, value) {
  const s = document.createElement('select');
  for (const [v, t] of options) { const o = document.createElement('option'); o.value = v; o.textContent = t; s.appendChild(o); }
  s.value = value;
  return s;
}
function button(text, onClick, cls = '') {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = text;
  if (cls) b.className = cls;
  b.addEventListener('click', onClick);
  return b;
}
function fieldset(parent, legend) {
  const f = document.createElement('fieldset');
  const l = document.createElement('legend');
  l.textContent = legend;
  f.appendChild(l);
  parent.appendChild(f);
  return f;
}

export class Inspector {
  constructor(root, app) {
    this.root = root;
    this.app = app;
    this.block = null;
    root.hidden = true;
  }

  open(block) {
    this.block = block;
    this.render();
    this.root.hidden = false;
    this.root.querySelector('select, input, textarea')?.focus();
  }

  close() {
    const b = this.block;
    this.block = null;
    this.root.hidden = true;
    b?.editButton.focus();
  }

  /** The selected block changed on the host side: show its new state. */
  refresh(block) { if (block === this.block && !this.root.hidden && !this.root.contains(document.activeElement)) this.render(); }

  render() {
    const b = this.block;
    const root = this.root;
    root.textContent = '';
    const h = document.createElement('h2');
    h.id = 'inspector-title';
    h.textContent = `Edit ${b.name}`;
    root.appendChild(h);
    const form = document.createElement('form');
    form.setAttribute('aria-labelledby', 'inspector-title');
    form.addEventListener('submit', (e) => { e.preventDefault(); this.applyFields(); });
    root.appendChild(form);
    const binding = document.createElement('output');
    binding.textContent = b.bindingKind === 'none' ? 'not bound (standalone)' : `${b.bindingKind} ${b.bindingTarget}`;
    field(form, 'Binding', binding);
    this.errors = document.createElement('div');
    this.errors.className = 'errors';
    this.errors.setAttribute('role', 'alert');
    if (b.isGauge) this.renderGauge(form);
    else this.renderDocument(form);
    const actions = document.createElement('div');
    actions.className = 'actions';
    const apply = document.createElement('button');
    apply.type = 'submit';
    apply.textContent = 'Apply';
    apply.className = 'primary';
    actions.append(apply, button('Close', () => this.close()));
    form.appendChild(actions);

    const jf = fieldset(root, b.isGauge ? 'All settings (JSON)' : 'Whole configuration (JSON)');
    this.json = document.createElement('textarea');
    this.json.rows = 10;
    this.json.spellcheck = false;
    this.json.value = b.isGauge ? JSON.stringify(b.texts, null, 1) : JSON.stringify(b.doc, null, 1);
    field(jf, 'Configuration text', this.json);
    jf.appendChild(this.errors);
    jf.appendChild(button('Apply JSON', () => this.applyJson()));
    root.onkeydown = (e) => { if (e.key === 'Escape') { e.preventDefault(); this.close(); } };
  }

  renderDocument(form) {
    const b = this.block;
    const doc = b.doc;
    const kind = kindOf(doc);
    this.f = {};
    this.f.kind = field(form, 'Kind', select(Object.entries(KIND_LABELS), kind in KIND_LABELS ? kind : 'circularGauge'));
    this.f.kind.addEventListener('change', () => {
      const next = documentForKind(this.f.kind.value, b.doc);
      this.json.value = JSON.stringify(next, null, 1);
    });
    const fam = KINDS[kind].family;
    if (fam === 'linear') this.f.orientation = field(form, 'Orientation', select([['horizontal', 'Horizontal'], ['vertical', 'Vertical']], KINDS[kind].orientation));
    const scName = scaleComponentName(doc);
    if (scName) {
      const s = effectiveComponent(doc, scName);
      const fs = fieldset(form, 'Scale');
      this.f.min = field(fs, 'Minimum', input('number', s.bounds?.min ?? 0, { step: 'any', required: '' }));
      this.f.max = field(fs, 'Maximum', input('number', s.bounds?.max ?? 100, { step: 'any', required: '' }));
      this.f.tick = field(fs, 'Tick interval ("auto" or a number)', input('text', s.bounds?.tickInterval ?? 'auto'));
      const cs = fieldset(form, 'Colours');
      this.f.valueBarColor = field(cs, 'Value bar', input('color', colorHex(parseColor(s.valueBarColor, [0, 114, 189]))));
      this.f.tickColor = field(cs, 'Ticks', input('color', colorHex(parseColor(s.tickColor, [90, 90, 90]))));
      this.f.labelColor = field(cs, 'Labels', input('color', colorHex(parseColor(s.labelColor, [60, 60, 60]))));
      this.f.tickColorSet = !!parseColor(s.tickColor);
      this.f.labelColorSet = !!parseColor(s.labelColor);
      this.f.tickColor.addEventListener('input', () => { this.f.tickColorSet = true; });
      this.f.labelColor.addEventListener('input', () => { this.f.labelColorSet = true; });
      this.renderRows(form, 'Coloured bands', normaliseBands(s.scaleColors, -Infinity, Infinity).map((x) => ({ min: x.min, max: x.max, color: x.color })),
        [['min', 'From', 'number'], ['max', 'To', 'number'], ['color', 'Colour', 'color']], 'bands', { min: 0, max: 10, color: [220, 50, 50] });
    }
    if (fam === 'lamp' || fam === 'rotary') {
      const s = effectiveComponent(doc, FAMILY_COMPONENT[fam]);
      const list = fam === 'rotary' && doc.settings?.useEnumDataType ? [] : normaliseStates(s.states);
      const cols = fam === 'lamp' ? [['value', 'Value', 'number'], ['label', 'Label', 'text'], ['color', 'Colour', 'color']] : [['value', 'Value', 'number'], ['label', 'Label', 'text']];
      if (fam === 'rotary' && doc.settings?.useEnumDataType) {
        const p = document.createElement('p');
        p.textContent = `States come from the enumerated type ${doc.settings.enumDataType || '(none named)'}.`;
        form.appendChild(p);
      } else this.renderRows(form, 'States', list.map((x) => ({ ...x, color: x.color || [128, 128, 128] })), cols, 'states', { value: list.length, label: `State ${list.length + 1}`, color: [0, 160, 60] });
      if (fam === 'lamp') this.f.defaultColor = field(form, 'Default colour', input('color', colorHex(parseColor(s.defaultColor, [200, 30, 30]))));
    }
    if (fam === 'switch') {
      const s = effectiveComponent(doc, 'SwitchComponent');
      const fs = fieldset(form, 'Switch');
      this.f.offValue = field(fs, 'Off value', input('number', s.offValue, { step: 'any' }));
      this.f.onValue = field(fs, 'On value', input('number', s.onValue, { step: 'any' }));
      this.f.offLabel = field(fs, 'Off label', input('text', s.offLabel));
      this.f.onLabel = field(fs, 'On label', input('text', s.onLabel));
    }
    if (fam === 'button') {
      const s = effectiveComponent(doc, 'ButtonComponent');
      const fs = fieldset(form, 'Button');
      this.f.buttonText = field(fs, 'Text', input('text', s.buttonText));
      this.f.buttonType = field(fs, 'Behaviour', select([['momentary', 'Momentary'], ['latch', 'Latch (toggles)']], String(s.buttonType).toLowerCase() === 'latch' ? 'latch' : 'momentary'));
      this.f.onValueB = field(fs, 'On value', input('number', s.onValue, { step: 'any' }));
      this.f.pressDelay = field(fs, 'Press delay (ms)', input('number', s.pressDelay, { min: '0', step: '1' }));
      this.f.repeatInterval = field(fs, 'Repeat interval (ms)', input('number', s.repeatInterval, { min: '0', step: '1' }));
      this.f.buttonColor = field(fs, 'Colour', input('color', colorHex(parseColor(s.color, [0, 114, 189]))));
    }
    form.appendChild(this.errorsFor = document.createElement('div'));
    this.errorsFor.className = 'errors';
    this.errorsFor.setAttribute('role', 'alert');
  }

  renderRows(form, legend, rows, cols, key, blank) {
    const fs = fieldset(form, legend);
    const table = document.createElement('div');
    table.className = 'rows';
    fs.appendChild(table);
    this.f[key] = () => [...table.querySelectorAll('.row')].map((r) => {
      const o = {};
      for (const [k, , type] of cols) {
        const v = r.querySelector(`[data-col="${k}"]`).value;
        o[k] = type === 'number' ? toNumber(v) : type === 'color' ? parseColor(v) : v;
      }
      return o;
    });
    const add = (row) => {
      const r = document.createElement('div');
      r.className = 'row';
      const n = table.children.length + 1;
      for (const [k, label, type] of cols) {
        const i = input(type, type === 'color' ? colorHex(row[k] || [128, 128, 128]) : row[k] ?? '', type === 'number' ? { step: 'any' } : {});
        i.dataset.col = k;
        i.setAttribute('aria-label', `${legend} ${n}: ${label}`);
        r.appendChild(i);
      }
      r.appendChild(button('Remove', () => r.remove(), 'small'));
      r.lastChild.setAttribute('aria-label', `Remove ${legend.toLowerCase()} ${n}`);
      table.appendChild(r);
    };
    rows.forEach(add);
    fs.appendChild(button(`Add ${key === 'bands' ? 'band' : 'state'}`, () => add(blank)));
  }

  /** The document the form fields describe, or a list of problems. */
  documentFromFields() {
    const b = this.block;
    const f = this.f;
    let kind = f.kind.value;
    if (f.orientation && KINDS[kind].family === 'linear') {
      const ctl = KINDS[kind].control;
      kind = (f.orientation.value === 'horizontal' ? 'horizontal' : 'vertical') + (ctl ? 'Slider' : 'Gauge');
    }
    const doc = kind === kindOf(b.doc) ? structuredClone(b.doc) : documentForKind(kind, b.doc);
    const errs = [];
    // Fields of the old kind apply only when the kind kept its family.
    const sameFamily = KINDS[kind].family === KINDS[kindOf(b.doc)].family;
    if (f.min && sameFamily) {
      const min = toNumber(f.min.value); const max = toNumber(f.max.value);
      if (!Number.isFinite(min) || !Number.isFinite(max)) errs.push('Minimum and maximum must be numbers.');
      else if (min === max) errs.push('Minimum and maximum must differ.');
      const tickText = f.tick.value.trim() || 'auto';
      const tick = parseTickInterval(tickText);
      if (tickText !== 'auto' && tick === null) errs.push('Tick interval must be "auto" or a positive number.');
      const s = component(doc, scaleComponentName(doc), true);
      s.bounds = { ...(s.bounds || {}), min, max, tickInterval: tick === null ? 'auto' : tick };
      s.valueBarColor = parseColor(f.valueBarColor.value);
      if (f.tickColorSet) s.tickColor = parseColor(f.tickColor.value);
      if (f.labelColorSet) s.labelColor = parseColor(f.labelColor.value);
      const bands = f.bands();
      if (bands.some((x) => !Number.isFinite(x.min) || !Number.isFinite(x.max))) errs.push('Every band needs numeric ends.');
      s.scaleColors = bandsToDoc(normaliseBands(bands, -Infinity, Infinity));
    }
    if (f.states && sameFamily) {
      const fam = KINDS[kind].family;
      const rows = f.states();
      if (rows.some((x) => !Number.isFinite(x.value))) errs.push('Every state needs a numeric value.');
      const s = component(doc, FAMILY_COMPONENT[fam], true);
      s.states = rows.filter((x) => Number.isFinite(x.value)).map((x) => (fam === 'lamp' ? { value: x.value, label: x.label, color: unitColor(x.color || [128, 128, 128]) } : { value: x.value, label: x.label }));
      if (f.defaultColor) s.defaultColor = unitColor(parseColor(f.defaultColor.value));
    }
    if (f.onValue && sameFamily) {
      const s = component(doc, 'SwitchComponent', true);
      Object.assign(s, { onValue: toNumber(f.onValue.value), offValue: toNumber(f.offValue.value), onLabel: f.onLabel.value, offLabel: f.offLabel.value });
      if (!Number.isFinite(s.onValue) || !Number.isFinite(s.offValue) || s.onValue === s.offValue) errs.push('On and off values must be different numbers.');
    }
    if (f.buttonText && sameFamily) {
      const s = component(doc, 'ButtonComponent', true);
      Object.assign(s, { buttonText: f.buttonText.value, buttonType: f.buttonType.value, onValue: toNumber(f.onValueB.value),
        pressDelay: Math.max(0, toNumber(f.pressDelay.value) || 0), repeatInterval: Math.max(0, toNumber(f.repeatInterval.value) || 0),
        color: parseColor(f.buttonColor.value) });
      if (!Number.isFinite(s.onValue)) errs.push('The on value must be a number.');
    }
    return errs.length ? { errs } : { doc };
  }

  showErrors(el, errs) {
    el.textContent = '';
    for (const e of errs) { const p = document.createElement('p'); p.textContent = e; el.appendChild(p); }
  }

  applyFields() {
    const b = this.block;
    if (b.isGauge) return this.applyGaugeFields();
    const r = this.documentFromFields();
    if (r.errs) { this.showErrors(this.errorsFor, r.errs); return; }
    this.showErrors(this.errorsFor, []);
    b.editDocument(r.doc);
    this.render();
  }

  applyJson() {
    const b = this.block;
    const text = this.json.value;
    const errs = b.isGauge ? validateGaugeText(text) : validateConfigurationText(text);
    if (errs.length) { this.showErrors(this.errors, errs); this.json.setAttribute('aria-invalid', 'true'); return; }
    this.json.removeAttribute('aria-invalid');
    this.showErrors(this.errors, []);
    if (b.isGauge) b.editGaugeTexts(parseJson(text));
    else b.editDocument(parseJson(text));
    this.render();
  }

  renderGauge(form) {
    const t = this.block.texts;
    this.g = {};
    const fs = fieldset(form, 'Scale');
    this.g.gaugeMin = field(fs, 'Minimum', input('number', t.gaugeMin, { step: 'any', required: '' }));
    this.g.gaugeMax = field(fs, 'Maximum', input('number', t.gaugeMax, { step: 'any', required: '' }));
    this.g.gaugeTickInterval = field(fs, 'Tick interval ("auto" or a number)', input('text', t.gaugeTickInterval));
    this.g.isLinearGauge = field(form, 'Form', select([['false', 'Circular'], ['true', 'Linear']], t.isLinearGauge === 'true' ? 'true' : 'false'));
    const cs = fieldset(form, 'Colours');
    for (const [k, label] of [['valueArcColor', 'Value arc'], ['gaugeArcColor', 'Gauge arc'], ['gaugeTickColor', 'Ticks']]) {
      this.g[k] = field(cs, label, input('color', colorHex(parseColor(t[k], [0, 0, 0]))));
    }
    this.g.gaugeArcDefined = field(cs, 'Draw the gauge arc', select([['true', 'Yes'], ['false', 'No']], t.gaugeArcDefined === 'true' ? 'true' : 'false'));
    form.appendChild(this.errorsFor = document.createElement('div'));
    this.errorsFor.className = 'errors';
    this.errorsFor.setAttribute('role', 'alert');
  }

  applyGaugeFields() {
    const g = this.g;
    const errs = [];
    const min = toNumber(g.gaugeMin.value); const max = toNumber(g.gaugeMax.value);
    if (!Number.isFinite(min) || !Number.isFinite(max)) errs.push('Minimum and maximum must be numbers.');
    const tick = g.gaugeTickInterval.value.trim() || 'auto';
    if (tick !== 'auto' && parseTickInterval(tick) === null) errs.push('Tick interval must be "auto" or a positive number.');
    if (errs.length) { this.showErrors(this.errorsFor, errs); return; }
    const texts = {};
    for (const [k] of GAUGE_KEYS) if (g[k]) texts[k] = g[k].value;
    texts.gaugeTickInterval = tick;
    this.block.editGaugeTexts(texts);
    this.render();
  }
}
