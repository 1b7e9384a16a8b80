// The inspector: edits the selected block's kind, orientation, limits,
// colours, bands, states and button settings through form fields, or its
// whole configuration as JSON text. Changes go to the host as "Configuration".

import {
  KIND_LABELS, KINDS, kindOf, documentForKind, component, effectiveComponent, scaleComponentName, FAMILY_COMPONENT,
  parseJson, normaliseStates, bandsToDoc,
} from '../blocks/model.js';
import { GAUGE_KEYS, GAUGE_KEY_SET } from '../blocks/gauge-model.js';
import { parseColor, colorHex, toNumber, normaliseBands, unitColor, parseTickInterval, sanitizeRange, numberText } from '../blocks/scale.js';
import { displayOf, setDisplay, MAX_DECIMALS, MAX_SIGNIFICANT } from '../blocks/display.js';
import { bindingField } from './inspector-binding.js';

/** Kinds that can work with a binding: displays show a signal, controls set a parameter or variable. */
export function kindsFor(bindingKind) {
  if (bindingKind === 'signal') return ['circularGauge', 'horizontalGauge', 'verticalGauge', 'lamp'];
  if (bindingKind === 'parameter' || bindingKind === 'variable') return ['knob', 'horizontalSlider', 'verticalSlider', 'switch', 'rotarySwitch', 'pushButton'];
  return ['callbackButton'];
}

/** A number typed into a field: the number, or NaN for empty and non-numeric text. */
function numberField(inputEl) { return toNumber(inputEl.value); }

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
  // Each field says its own refusal right under it.
  const err = document.createElement('p');
  err.className = 'field-error';
  err.id = `${id}-error`;
  input.setAttribute('aria-describedby', err.id);
  input.errorEl = err;
  wrap.append(l, input, err);
  parent.appendChild(wrap);
  return input;
}
function input(type, value, attrs = {}) {
  const i = document.createElement('input');
  // Numbers are typed as text: the browser would silently drop "abc" from a number field.
  if (type === 'number') { type = 'text'; i.inputMode = 'decimal'; i.dataset.numeric = 'true'; }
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
  /** @param {import('../app/view-context.js').ViewContext} app the views' context, not the app */
  constructor(root, app) {
    this.root = root;
    this.app = app;
    this.block = null;
    /** @type {((e: Event) => void) | undefined} marks the form edited; made with the first form */
    this.onEdit = undefined;
    root.hidden = true;
  }

  open(block) {
    if (this.block && !this.root.hidden && this.dirty && block !== this.block) { this.askDiscard(() => this.open(block)); return; }
    this.block = block;
    this.render();
    this.root.hidden = false;
    // On a phone the inspector sits under the grid: bring it to the user.
    if (globalThis.matchMedia?.('(max-width: 700px)').matches) this.root.scrollIntoView({ block: 'start' });
    this.root.querySelector('select, input, textarea')?.focus({ preventScroll: true });
  }

  /** Closes; with unapplied edits it asks first (`force` skips that). */
  close(force = false) {
    if (!force && this.dirty) { this.askDiscard(() => this.close(true)); return; }
    const b = this.block;
    this.block = null;
    this.dirty = false;
    this.root.hidden = true;
    b?.editButton.focus();
  }

  /** Asks in the inspector whether unapplied edits may go; `then` runs on "Discard". */
  askDiscard(then) {
    this.root.querySelector('.confirm')?.remove();
    const box = document.createElement('div');
    box.className = 'confirm';
    box.setAttribute('role', 'alertdialog');
    box.setAttribute('aria-labelledby', 'inspector-confirm');
    const p = document.createElement('p');
    p.id = 'inspector-confirm';
    p.textContent = `${this.block.label} has changes that are not applied. Discard them?`;
    const actions = document.createElement('div');
    actions.className = 'actions';
    const keep = button('Keep editing', () => { box.remove(); this.root.querySelector('select, input, textarea')?.focus(); });
    actions.append(button('Discard changes', () => { box.remove(); this.dirty = false; then(); }), keep);
    box.append(p, actions);
    this.root.insertBefore(box, this.root.children[1] || null);
    keep.focus();
  }

  /** The selected block changed on the host side: show its new state (unless the user is editing). */
  refresh(block) { if (block === this.block && !this.root.hidden && !this.dirty && !this.applying && !this.root.contains(document.activeElement)) this.render(); }

  /** A new greeting: the inspector's block may be gone or changed. */
  hostChanged() {
    if (!this.block || this.root.hidden) return;
    const now = this.app.blocks.get(this.block.handle);
    const follow = this.followName && [...this.app.blocks.values()].find((x) => x.name === this.followName);
    this.followName = null;
    if (follow) { this.dirty = false; this.block = follow; this.render(); return; }
    if (now !== this.block) { this.dirty = false; this.close(true); return; }
    if (!this.dirty) this.render();
  }

  render() {
    const b = this.block;
    const root = this.root;
    root.textContent = '';
    this.dirty = false;
    const h = document.createElement('h2');
    h.id = 'inspector-title';
    h.textContent = `Edit ${b.label}`;
    root.appendChild(h);
    const form = document.createElement('form');
    form.noValidate = true;
    form.setAttribute('aria-labelledby', 'inspector-title');
    form.addEventListener('submit', (e) => { e.preventDefault(); this.applyFields(); });
    root.addEventListener('input', this.onEdit ??= (e) => { if (/** @type {Element} */ (e.target).closest('form, textarea')) { this.dirty = true; this.lastOutcome = null; } });
    root.addEventListener('change', this.onEdit);
    root.appendChild(form);
    // A rebind installs the model again: the inspector follows the block by its name.
    bindingField(form, b, this.app, field, (name) => { this.followName = name; });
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
    this.outcome = document.createElement('p');
    this.outcome.className = 'applying';
    this.outcome.setAttribute('role', 'status');
    // What the host made of the last apply stays said until the next edit, whatever redraws the form.
    if (this.lastOutcome?.block === b) this.outcome.textContent = this.lastOutcome.text;
    form.appendChild(this.outcome);

    const jf = fieldset(root, b.isGauge ? 'All settings (JSON)' : 'Whole configuration (JSON)');
    this.json = document.createElement('textarea');
    this.json.rows = 10;
    this.json.spellcheck = false;
    this.json.value = b.isGauge ? JSON.stringify(b.texts, null, 1) : JSON.stringify(b.doc, null, 1);
    field(jf, 'Configuration text', this.json);
    this.json.removeAttribute('aria-describedby');
    this.errors.id = 'insp-json-errors';
    this.json.setAttribute('aria-describedby', this.errors.id);
    jf.appendChild(this.errors);
    jf.appendChild(button('Apply JSON', () => this.applyJson()));
    root.onkeydown = (e) => { if (e.key === 'Escape') { e.preventDefault(); this.close(); } };
  }

  renderDocument(form) {
    const b = this.block;
    const doc = b.doc;
    const kind = kindOf(doc);
    this.f = {};
    const offered = kindsFor(b.bindingKind);
    if (kind in KIND_LABELS && !offered.includes(kind)) offered.unshift(kind);
    this.f.kind = field(form, 'Kind', select(offered.map((k) => [k, KIND_LABELS[k]]), kind in KIND_LABELS ? kind : offered[0]));
    this.f.kind.setAttribute('aria-description', `Only kinds that work with ${b.bindingKind === 'none' ? 'a block without a binding' : `a ${b.bindingKind} binding`} are offered.`);
    this.f.kind.addEventListener('change', () => {
      const next = documentForKind(this.f.kind.value, b.doc);
      this.json.value = JSON.stringify(next, null, 1);
    });
    const fam = KINDS[kind].family;
    const disp = displayOf(doc, b.name);
    const ds = fieldset(form, 'Display');
    this.f.label = field(ds, 'Label', input('text', disp.ownLabel, { placeholder: disp.label }));
    if (fam === 'circular' || fam === 'linear') {
      // Empty: the model file's unit of the bound name, shown as the placeholder.
      const modelUnit = b.bindingKind !== 'none' ? this.app.store?.units?.[b.bindingTarget] || '' : '';
      this.f.unit = field(ds, 'Unit', input('text', disp.unit, { placeholder: modelUnit ? `${modelUnit} (the model's)` : 'none' }));
      this.f.format = field(ds, 'Number format', select([['auto', 'Automatic'], ['decimals', 'Fixed decimals'], ['significant', 'Significant digits']],
        disp.decimals !== null ? 'decimals' : disp.significant !== null ? 'significant' : 'auto'));
      this.f.digits = field(ds, 'Digits', input('number', disp.decimals ?? disp.significant ?? '', { placeholder: 'automatic' }));
    }
    if (fam === 'linear') this.f.orientation = field(form, 'Orientation', select([['horizontal', 'Horizontal'], ['vertical', 'Vertical']], KINDS[kind].orientation));
    const scName = scaleComponentName(doc);
    if (scName) {
      const s = effectiveComponent(doc, scName);
      const fs = fieldset(form, 'Scale');
      this.f.min = field(fs, 'Minimum', input('number', s.bounds?.min ?? 0, { step: 'any', required: '' }));
      this.f.max = field(fs, 'Maximum', input('number', s.bounds?.max ?? 100, { step: 'any', required: '' }));
      this.f.tick = field(fs, 'Tick interval ("auto" or a number)', input('text', s.bounds?.tickInterval ?? 'auto'));
      this.f.flip = field(fs, 'Reversed (maximum first)', input('checkbox'));
      this.f.flip.checked = !!toNumber(s.flipLimits);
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
    const read = () => [...table.querySelectorAll('.row')].map((r) => {
      const value = {}; const inputs = {};
      for (const [k, , type] of cols) {
        const el = /** @type {HTMLInputElement} */ (r.querySelector(`[data-col="${k}"]`));
        inputs[k] = el;
        value[k] = type === 'number' ? toNumber(el.value) : type === 'color' ? parseColor(el.value) : el.value;
      }
      return { value, inputs };
    });
    this.f[key] = () => read().map((x) => x.value);
    this.f[`${key.slice(0, -1)}Rows`] = read;
    const add = (row) => {
      const r = document.createElement('div');
      r.className = 'row';
      const n = table.querySelectorAll('.row').length + 1;
      // The row's refusals show right under it.
      const err = document.createElement('p');
      err.className = 'field-error';
      err.id = `insp-${++seq}-error`;
      for (const [k, label, type] of cols) {
        const i = /** @type {HTMLInputElement & { errorEl?: HTMLElement }} */ (input(type, type === 'color' ? colorHex(row[k] || [128, 128, 128]) : row[k] ?? '', type === 'number' ? { step: 'any' } : {}));
        i.dataset.col = k;
        i.setAttribute('aria-label', `${legend} ${n}: ${label}`);
        i.setAttribute('aria-describedby', err.id);
        i.errorEl = err;
        r.appendChild(i);
      }
      r.appendChild(button('Remove', () => { r.remove(); err.remove(); this.dirty = true; }, 'small'));
      /** @type {Element} */ (r.lastChild).setAttribute('aria-label', `Remove ${legend.toLowerCase()} ${n}`);
      table.append(r, err);
    };
    rows.forEach(add);
    fs.appendChild(button(`Add ${key === 'bands' ? 'band' : 'state'}`, () => { add(blank); this.dirty = true; }));
  }

  /**
   * The document the form fields describe, or its refusals: {errs: [{el, text}]}
   * where `el` is the field the refusal belongs to (null: the form as a whole).
   */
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
    const refuse = (el, text) => errs.push({ el, text });
    const num = (el, what) => {
      const v = numberField(el);
      if (!Number.isFinite(v)) refuse(el, el.value.trim() === '' ? `${what}: enter a number.` : `${what}: "${el.value.trim()}" is not a number.`);
      return v;
    };
    // Display settings.
    let decimals = null; let significant = null;
    if (f.format && f.format.value !== 'auto') {
      const d = numberField(f.digits);
      const [lo, hi] = f.format.value === 'decimals' ? [0, MAX_DECIMALS] : [1, MAX_SIGNIFICANT];
      if (!Number.isInteger(d) || d < lo || d > hi) refuse(f.digits, `Digits: a whole number from ${lo} to ${hi}${Number.isFinite(d) || f.digits.value.trim() === '' ? '' : ` ("${f.digits.value.trim()}" is not one)`}.`);
      else if (f.format.value === 'decimals') decimals = d; else significant = d;
    }
    setDisplay(doc, { label: f.label.value, unit: f.unit ? f.unit.value : '', decimals, significant });
    // Fields of the old kind apply only when the kind kept its family.
    const sameFamily = KINDS[kind].family === KINDS[kindOf(b.doc)].family;
    if (f.min && sameFamily) {
      const min = num(f.min, 'Minimum'); const max = num(f.max, 'Maximum');
      if (Number.isFinite(min) && Number.isFinite(max)) {
        if (min === max) refuse(f.max, 'Maximum must differ from the minimum.');
        else if (min > max) refuse(f.max, 'Maximum is below the minimum. To run the scale the other way, keep minimum < maximum and tick "Reversed".');
      }
      const tickText = f.tick.value.trim() || 'auto';
      const tick = parseTickInterval(tickText);
      if (tickText !== 'auto' && tick === null) refuse(f.tick, 'Tick interval must be "auto" or a positive number.');
      const s = component(doc, scaleComponentName(doc), true);
      s.bounds = { ...(s.bounds || {}), min, max, tickInterval: tick === null ? 'auto' : tick };
      s.flipLimits = f.flip.checked ? 1 : 0;
      s.valueBarColor = parseColor(f.valueBarColor.value);
      if (f.tickColorSet) s.tickColor = parseColor(f.tickColor.value);
      if (f.labelColorSet) s.labelColor = parseColor(f.labelColor.value);
      const rows = f.bandRows();
      const bands = [];
      const r = sanitizeRange(min, max);
      rows.forEach(({ inputs, value }, i) => {
        const n = i + 1;
        const lo = num(inputs.min, `Band ${n} from`); const hi = num(inputs.max, `Band ${n} to`);
        if (!Number.isFinite(lo) || !Number.isFinite(hi)) return;
        if (lo >= hi) { refuse(inputs.max, `Band ${n}: "to" must be above "from".`); return; }
        if (Number.isFinite(min) && Number.isFinite(max) && (lo < r.lo || hi > r.hi)) {
          refuse(lo < r.lo ? inputs.min : inputs.max, `Band ${n} (${numberText(lo)} to ${numberText(hi)}) lies outside the scale ${numberText(r.lo)} to ${numberText(r.hi)}.`);
          return;
        }
        bands.push(value);
      });
      s.scaleColors = bandsToDoc(normaliseBands(bands, -Infinity, Infinity));
    }
    if (f.states && sameFamily) {
      const fam = KINDS[kind].family;
      const rows = f.stateRows();
      const values = [];
      rows.forEach(({ inputs }, i) => {
        const v = num(inputs.value, `State ${i + 1} value`);
        if (Number.isFinite(v) && values.includes(v)) refuse(inputs.value, `State ${i + 1}: the value ${numberText(v)} is already used.`);
        values.push(v);
      });
      const s = component(doc, FAMILY_COMPONENT[fam], true);
      s.states = rows.map((x) => x.value).filter((x) => Number.isFinite(x.value)).map((x) => (fam === 'lamp' ? { value: x.value, label: x.label, color: unitColor(x.color || [128, 128, 128]) } : { value: x.value, label: x.label }));
      if (f.defaultColor) s.defaultColor = unitColor(parseColor(f.defaultColor.value));
    }
    if (f.onValue && sameFamily) {
      const s = component(doc, 'SwitchComponent', true);
      Object.assign(s, { onValue: num(f.onValue, 'On value'), offValue: num(f.offValue, 'Off value'), onLabel: f.onLabel.value, offLabel: f.offLabel.value });
      if (Number.isFinite(s.onValue) && s.onValue === s.offValue) refuse(f.onValue, 'On and off values must differ.');
    }
    if (f.buttonText && sameFamily) {
      const s = component(doc, 'ButtonComponent', true);
      const delay = f.pressDelay.value.trim() === '' ? 0 : num(f.pressDelay, 'Press delay');
      const repeat = f.repeatInterval.value.trim() === '' ? 0 : num(f.repeatInterval, 'Repeat interval');
      if (delay < 0) refuse(f.pressDelay, 'Press delay cannot be negative.');
      if (repeat < 0) refuse(f.repeatInterval, 'Repeat interval cannot be negative.');
      Object.assign(s, { buttonText: f.buttonText.value, buttonType: f.buttonType.value, onValue: num(f.onValueB, 'On value'),
        pressDelay: Math.max(0, delay || 0), repeatInterval: Math.max(0, repeat || 0), color: parseColor(f.buttonColor.value) });
    }
    return errs.length ? { errs } : { doc };
  }

  showErrors(el, errs) {
    el.textContent = '';
    for (const e of errs) { const p = document.createElement('p'); p.textContent = typeof e === 'string' ? e : e.text; el.appendChild(p); }
  }

  /** Shows each refusal under its field (the rest in `fallback`), marks the fields, focuses the first. */
  showFieldErrors(errs, fallback) {
    for (const el of this.root.querySelectorAll('[aria-invalid="true"]')) el.removeAttribute('aria-invalid');
    for (const el of this.root.querySelectorAll('.field-error')) el.textContent = '';
    const loose = [];
    for (const e of errs) {
      const target = e.el?.errorEl;
      if (!target) { loose.push(e); continue; }
      e.el.setAttribute('aria-invalid', 'true');
      target.textContent = target.textContent ? `${target.textContent} ${e.text}` : e.text;
    }
    this.showErrors(fallback, loose);
    errs.find((e) => e.el)?.el.focus();
  }

  /** Sends a document and says in the form what the host made of it. */
  sendDocument(doc, errorsEl) {
    const b = this.block;
    if (!this.app.connected) { this.showErrors(errorsEl, ['Not applied: not connected to the host. Nothing was sent; apply again once connected.']); return; }
    this.applying = true;
    this.lastOutcome = null;
    this.outcome.textContent = 'Applying…';
    // What the host held: Undo sends it back.
    const before = b.hostDoc ? structuredClone(b.hostDoc) : null;
    const sent = b.editDocument(doc, ({ ok, error }) => {
      this.applying = false;
      if (ok) this.app.editor?.documentEdited(b, before, structuredClone(b.hostDoc ?? doc));
      if (this.block !== b) return;
      if (ok) { this.lastOutcome = { block: b, text: 'Applied: the host took the configuration.' }; this.render(); return; }
      this.outcome.textContent = '';
      this.showErrors(errorsEl, [error, 'The block shows the host\'s document; your edits are still in the form.']);
    });
    if (!sent) { this.applying = false; this.outcome.textContent = ''; this.showErrors(errorsEl, ['Not applied: not connected to the host. Nothing was sent.']); }
  }

  applyFields() {
    const b = this.block;
    if (b.isGauge) return this.applyGaugeFields();
    const r = this.documentFromFields();
    this.showFieldErrors(r.errs || [], this.errorsFor);
    if (r.errs) return;
    this.sendDocument(r.doc, this.errorsFor);
  }

  applyJson() {
    const b = this.block;
    const text = this.json.value;
    const errs = b.isGauge ? validateGaugeText(text) : validateConfigurationText(text);
    if (errs.length) { this.showErrors(this.errors, errs); this.json.setAttribute('aria-invalid', 'true'); return; }
    this.json.removeAttribute('aria-invalid');
    this.showErrors(this.errors, []);
    if (b.isGauge) { this.editGaugeTexts(b, parseJson(text)); this.render(); return; }
    this.sendDocument(parseJson(text), this.errors);
  }

  /** A custom gauge's keys, changed on the block and put on the undo history. */
  editGaugeTexts(b, texts) {
    const before = {};
    const after = {};
    for (const [k, v] of Object.entries(texts)) if (b.texts[k] !== String(v)) { before[k] = b.texts[k]; after[k] = String(v); }
    b.editGaugeTexts(texts);
    if (Object.keys(after).length) this.app.editor?.gaugeTextsEdited(b, before, after);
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
    const min = numberField(g.gaugeMin); const max = numberField(g.gaugeMax);
    if (!Number.isFinite(min)) errs.push({ el: g.gaugeMin, text: `Minimum: "${g.gaugeMin.value.trim()}" is not a number.` });
    if (!Number.isFinite(max)) errs.push({ el: g.gaugeMax, text: `Maximum: "${g.gaugeMax.value.trim()}" is not a number.` });
    if (Number.isFinite(min) && Number.isFinite(max) && min >= max) errs.push({ el: g.gaugeMax, text: 'Maximum must be above the minimum.' });
    const tick = g.gaugeTickInterval.value.trim() || 'auto';
    if (tick !== 'auto' && parseTickInterval(tick) === null) errs.push({ el: g.gaugeTickInterval, text: 'Tick interval must be "auto" or a positive number.' });
    this.showFieldErrors(errs, this.errorsFor);
    if (errs.length) return;
    if (!this.app.connected) { this.showErrors(this.errorsFor, ['Not applied: not connected to the host. Nothing was sent.']); return; }
    const texts = {};
    for (const [k] of GAUGE_KEYS) if (g[k]) texts[k] = g[k].value;
    texts.gaugeTickInterval = tick;
    this.editGaugeTexts(this.block, texts);
    this.render();
  }
}
