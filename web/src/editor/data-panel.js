// The Data panel, for engineers in edit mode: the model's signals,
// parameters and variables (name, role, unit, where the value comes from),
// its Modbus devices and its alarm definitions, each added, changed and
// removed in a form. What it lists is the host's model file (GET
// /api/model-file), read again whenever the host sends a new dashboard; every
// change is an edit request through the editor, so it joins the one undo
// history, and a form closes only when the host has taken it. A refusal
// names the member it is about and is shown under that field.

import { el } from '../ui/dom.js';
import { setUnavailable } from '../ui/unavailable.js';
import { hostFetch } from '../core/http.js';

const MODBUS_MEMBERS = ['device', 'table', 'address', 'type', 'scale', 'offset'];
/** A signal's kinds and their members, as the model file spells them. */
export const SIGNAL_KINDS = {
  lag: ['input', 'timeConstant'],
  sine: ['amplitude', 'frequency', 'offset', 'phase'],
  threshold: ['input', 'threshold'],
  linear: ['input', 'gain', 'offset'],
  mqtt: ['topic', 'field', 'staleAfter'],
  modbus: MODBUS_MEMBERS,
};
/** A parameter's or variable's sources. */
export const VALUE_KINDS = { plain: [], mqtt: ['topic'], modbus: [...MODBUS_MEMBERS, 'write'] };
const KIND_TEXT = {
  lag: 'Lag (formula)', sine: 'Sine (formula)', threshold: 'Threshold (formula)', linear: 'Linear (formula)',
  mqtt: 'MQTT topic', modbus: 'Modbus register', plain: 'Plain value',
};
const LABELS = {
  input: 'Input (a number or a value\'s name)', timeConstant: 'Time constant (s, or a name)', amplitude: 'Amplitude', frequency: 'Frequency (Hz)',
  offset: 'Offset', phase: 'Phase (degrees)', threshold: 'Threshold', gain: 'Gain', topic: 'Topic', field: 'Field of a JSON payload (empty: the payload is the number)',
  staleAfter: 'Stale after (s; empty: never)', device: 'Device', table: 'Table', address: 'Address (0 to 65535)', type: 'Type', scale: 'Scale',
  write: 'Changes are written to the device', initial: 'Initial value', unit: 'Unit (empty: none)',
};
const CHOICES = {
  table: ['coil', 'discrete', 'input', 'holding'],
  type: ['bool', 'int16', 'uint16', 'int32', 'uint32', 'float32', 'float64'],
  byteOrder: ['big', 'little'], wordOrder: ['big', 'little'],
};
/** Members that are names or numbers: a text that is no number is a name. */
const OPERANDS = new Set(['input', 'timeConstant', 'amplitude', 'frequency', 'offset', 'phase', 'threshold', 'gain']);
const TEXTS = new Set(['topic', 'field', 'device', 'table', 'type', 'name', 'host', 'protocol', 'byteOrder', 'wordOrder', 'message', 'signal', 'unit']);
const DEVICE_MEMBERS = ['host', 'port', 'unitId', 'pollMs', 'timeoutMs', 'byteOrder', 'wordOrder'];
const DEVICE_LABELS = { host: 'Host (name or IP address)', port: 'Port (default 502)', unitId: 'Unit id (0 to 255, default 1)', pollMs: 'Poll every (ms, default 1000)', timeoutMs: 'Time-out (ms, default 1000)', byteOrder: 'Byte order', wordOrder: 'Word order' };
const ALARM_LIMITS = ['highHigh', 'high', 'low', 'lowLow'];
const ALARM_LABELS = { highHigh: 'High-high limit', high: 'High limit', low: 'Low limit', lowLow: 'Low-low limit', deadband: 'Deadband', onDelay: 'On delay (s)', offDelay: 'Off delay (s)', message: 'Message', signal: 'Watches', priority: 'Priority', condition: 'A logical condition: active while the value is not 0', onBadQuality: 'An input that is not good raises the alarm' };

/** A field's text as the model file wants it: a number when it reads as one, else the text ('' : left out). */
export function fieldValue(member, text) {
  const t = String(text ?? '').trim();
  if (t === '') return undefined;
  if (TEXTS.has(member)) return t;
  const n = Number(t);
  if (Number.isFinite(n)) return n;
  // A name (an operand), or text the host will refuse under its field.
  return t;
}

/** The model file's values as rows: {name, role, kind, unit, def} where def is what add_value takes. */
export function valueRows(file) {
  const units = file.units || {};
  const subscribe = file.mqtt?.subscribe || {};
  const rows = [];
  for (const s of file.signals || []) {
    const def = { role: 'signal', ...s };
    if (units[s.name]) def.unit = units[s.name];
    rows.push({ name: s.name, role: 'signal', kind: s.kind, unit: units[s.name] || '', def });
  }
  for (const [role, section] of [['parameter', file.parameters], ['variable', file.variables]]) {
    for (const [name, v] of Object.entries(section || {})) {
      let def;
      if (v && typeof v === 'object') def = { role, name, ...v };
      else if (subscribe[name] !== undefined) def = { role, name, kind: 'mqtt', topic: subscribe[name], initial: v };
      else def = { role, name, kind: 'plain', initial: v };
      if (units[name]) def.unit = units[name];
      rows.push({ name, role, kind: def.kind, unit: units[name] || '', def });
    }
  }
  return rows;
}

/** Where a value comes from, in a few words. */
function sourceText(def) {
  if (def.kind === 'mqtt') return `topic ${def.topic}`;
  if (def.kind === 'modbus') return `${def.device} ${def.table} ${def.address} (${def.type})`;
  if (def.kind === 'plain') return `set in the page or by a script (now ${def.initial ?? 0})`;
  const ins = SIGNAL_KINDS[def.kind] || [];
  return ins.filter((m) => def[m] !== undefined).map((m) => `${m} ${def[m]}`).join(', ');
}

let seq = 0;

/** One labelled field with its refusal under it. */
function field(label, input, member) {
  const id = `data-${member}-${++seq}`;
  input.id = id;
  input.dataset.member = member;
  const err = el('p', { class: 'field-error', id: `${id}-error` });
  input.setAttribute('aria-describedby', err.id);
  const wrap = el('div', { class: input.type === 'checkbox' ? 'field check' : 'field' }, el('label', { for: id, text: label }), input, err);
  return wrap;
}

function textInput(value, attrs = {}) {
  const i = el('input', { type: 'text', ...attrs });
  if (value !== undefined && value !== null) i.value = String(value);
  return i;
}

function choice(options, value) {
  const s = el('select', {});
  for (const o of options) {
    const [v, t] = Array.isArray(o) ? o : [o, o];
    s.append(el('option', { value: v, text: t }));
  }
  if (value !== undefined) s.value = String(value);
  return s;
}

export class DataPanel {
  constructor(app) {
    this.app = app;
    this.file = null;
    this.dialog = el('dialog', { id: 'data-panel', class: 'data-panel', 'aria-labelledby': 'data-title' });
    this.status = el('p', { id: 'data-status', role: 'status' });
    this.values = el('tbody', { id: 'data-values' });
    this.devices = el('tbody', { id: 'data-devices' });
    this.alarms = el('tbody', { id: 'data-alarms' });
    this.formArea = el('div', { id: 'data-form-area' });
    const table = (caption, heads, body) => el('table', { class: 'data-table' }, el('caption', { text: caption }),
      el('thead', {}, el('tr', {}, ...heads.map((h) => el('th', { scope: 'col', text: h })))), body);
    this.dialog.append(
      el('div', { class: 'data-head' }, el('h2', { id: 'data-title', text: 'Data' }),
        el('button', { type: 'button', id: 'data-close', text: 'Close', onclick: () => this.dialog.close() })),
      this.status, this.formArea,
      el('section', { 'aria-labelledby': 'data-values-title' }, el('h3', { id: 'data-values-title', text: 'Signals, parameters and variables' }),
        el('button', { type: 'button', id: 'data-add-value', text: 'Add value', onclick: () => this.openValueForm(null) }),
        table('Values of the model', ['Name', 'Role', 'Source', 'Where from', 'Unit', 'Actions'], this.values)),
      el('section', { 'aria-labelledby': 'data-devices-title' }, el('h3', { id: 'data-devices-title', text: 'Modbus devices' }),
        el('button', { type: 'button', id: 'data-add-device', text: 'Add device', onclick: () => this.openDeviceForm(null) }),
        table('Devices the host polls', ['Name', 'Address', 'Unit id', 'Poll', 'Actions'], this.devices)),
      el('section', { 'aria-labelledby': 'data-alarms-title' }, el('h3', { id: 'data-alarms-title', text: 'Alarm definitions' }),
        el('button', { type: 'button', id: 'data-add-alarm', text: 'Add alarm', onclick: () => this.openAlarmForm(null) }),
        table('Alarms the host watches', ['Name', 'Watches', 'Limits', 'Priority', 'Message', 'Actions'], this.alarms)),
    );
    document.body.append(this.dialog);
  }

  get editor() { return this.app.editor; }

  /** Opens the panel (the editor's Data button); `then` runs once the lists are read. */
  async open(then) {
    if (!this.dialog.open) this.dialog.showModal();
    await this.reload();
    then?.();
  }

  /** The host sent a new dashboard: the lists follow while the panel is open. */
  hostChanged() { if (this.dialog.open) this.reload(); }

  async reload() {
    const r = await hostFetch('/api/model-file', { fresh: true }).catch(() => null);
    if (!r || !r.ok) { this.status.textContent = r ? `The model cannot be read (HTTP ${r.status}).` : 'The host did not answer.'; return; }
    try { this.file = await r.json(); } catch { this.status.textContent = 'The host sent a model that is not JSON.'; return; }
    this.status.textContent = '';
    this.render();
  }

  /** Every name the model has, by role (the inspector's and the alarm form's choices). */
  get rows() { return this.file ? valueRows(this.file) : []; }

  render() {
    const f = this.file;
    const action = (text, label, fn) => el('button', { type: 'button', class: 'small', text, 'aria-label': label, onclick: fn });
    this.values.replaceChildren(...this.rows.map((row) => el('tr', { 'data-name': row.name },
      el('td', { text: row.name }), el('td', { text: row.role }), el('td', { text: KIND_TEXT[row.kind] || row.kind }),
      el('td', { text: sourceText(row.def) }), el('td', { text: row.unit || '—' }),
      el('td', {}, action('Edit', `Edit ${row.name}`, () => this.openValueForm(row)), action('Remove', `Remove ${row.name}`, () => this.removeValue(row))))));
    const none = (body, columns, text) => { if (!body.children.length) body.append(el('tr', {}, el('td', { colspan: String(columns), class: 'data-none', text }))); };
    none(this.values, 6, 'The model has no values yet.');
    this.devices.replaceChildren(...(f.devices || []).map((d) => el('tr', { 'data-name': d.name },
      el('td', { text: d.name }), el('td', { text: `${d.host}:${d.port ?? 502}` }), el('td', { text: String(d.unitId ?? 1) }),
      el('td', { text: `${d.pollMs ?? 1000} ms` }),
      el('td', {}, action('Edit', `Edit device ${d.name}`, () => this.openDeviceForm(d)), action('Remove', `Remove device ${d.name}`, () => this.removeDevice(d))))));
    this.alarms.replaceChildren(...(f.alarms || []).map((a) => el('tr', { 'data-name': a.name },
      el('td', { text: a.name }), el('td', { text: a.signal }),
      el('td', { text: a.condition ? 'while not 0' : ALARM_LIMITS.filter((k) => a[k] !== undefined).map((k) => `${k} ${a[k]}`).join(', ') }),
      el('td', { text: String(a.priority) }), el('td', { text: a.message }),
      el('td', {}, action('Edit', `Edit alarm ${a.name}`, () => this.openAlarmForm(a)), action('Remove', `Remove alarm ${a.name}`, () => this.removeAlarm(a))))));
    none(this.devices, 5, 'No devices: the model reads nothing over Modbus.');
    none(this.alarms, 6, 'No alarm definitions.');
  }

  // ---- forms ------------------------------------------------------------------

  /**
   * A form in the panel: `fields(form)` fills it, `submit()` answers
   * [command, args, undo] or null. It stays until the host has taken the
   * edit; each refusal is shown under the field it names.
   */
  openForm(title, fill, submit) {
    this.formArea.replaceChildren();
    const general = el('p', { class: 'field-error form-error', role: 'alert' });
    const body = el('div', { class: 'data-fields' });
    const form = el('form', { class: 'data-form', novalidate: '', 'aria-label': title },
      el('h3', { text: title }), body, general,
      el('div', { class: 'actions' }, el('button', { type: 'submit', class: 'primary', text: 'Apply' }),
        el('button', { type: 'button', text: 'Cancel', onclick: () => this.formArea.replaceChildren() })));
    fill(body);
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      for (const p of form.querySelectorAll('.field-error')) p.textContent = '';
      for (const i of form.querySelectorAll('[aria-invalid]')) i.removeAttribute('aria-invalid');
      const request = submit(body);
      if (!request) return;
      const [command, args, undo] = request;
      const id = this.editor.request(command, args, undo, 'do', null, (text, info) => {
        if (info?.lost) { general.textContent = 'The connection was lost; the change may not have been made.'; return; }
        const input = info?.field ? form.querySelector(`[data-member="${CSS.escape(info.field)}"]`) : null;
        if (!input) { general.textContent = info?.text ? `${info.field ? `${info.field}: ` : ''}${info.text}` : text; return; }
        input.setAttribute('aria-invalid', 'true');
        document.getElementById(input.getAttribute('aria-describedby')).textContent = info.text;
        input.focus();
      });
      if (!id) { general.textContent = this.app.connected ? 'Not allowed.' : 'Not connected to the host: nothing was changed.'; return; }
      const check = () => { if (this.editor.pending.has(id)) { setTimeout(check, 50); return; } if (!form.querySelector('.field-error:not(:empty)')) form.remove(); };
      setTimeout(check, 50);
    });
    this.formArea.append(form);
    form.querySelector('input:not([readonly]), select')?.focus();
    return form;
  }

  /** Reads the fields of `body` into an object, leaving empty ones out. */
  read(body) {
    const o = {};
    for (const i of body.querySelectorAll('[data-member]')) {
      if (i.closest('[hidden]')) continue;
      const m = i.dataset.member;
      if (i.type === 'checkbox') { if (i.checked) o[m] = m === 'onBadQuality' ? 'raise' : true; continue; }
      const v = fieldValue(m, i.value);
      if (v !== undefined) o[m] = v;
    }
    return o;
  }

  openValueForm(row) {
    const def = row?.def || { role: 'signal', kind: 'lag' };
    const title = row ? `Edit ${row.role} ${row.name}` : 'Add a signal, parameter or variable';
    this.openForm(title, (body) => {
      const role = choice([['signal', 'Signal (computed or read)'], ['parameter', 'Parameter'], ['variable', 'Variable']], def.role);
      const name = textInput(def.name, { maxlength: '64', autocomplete: 'off' });
      if (row) { name.readOnly = true; setUnavailable(role, 'A value keeps its role: remove it and add it again to change that.'); }
      const kind = choice([], def.kind);
      const members = el('div', { class: 'data-members' });
      body.append(field('Role', role, 'role'), field('Name', name, 'name'), field('Source', kind, 'kind'),
        field(LABELS.unit, textInput(def.unit, { maxlength: '16' }), 'unit'), members);
      const fillKinds = () => {
        const kinds = role.value === 'signal' ? Object.keys(SIGNAL_KINDS) : Object.keys(VALUE_KINDS);
        const keep = kinds.includes(kind.value) ? kind.value : kinds.includes(def.kind) ? def.kind : kinds[0];
        kind.replaceChildren(...kinds.map((k) => el('option', { value: k, text: KIND_TEXT[k] })));
        kind.value = keep;
        fillMembers();
      };
      const fillMembers = () => {
        const list = (role.value === 'signal' ? SIGNAL_KINDS : VALUE_KINDS)[kind.value] || [];
        const fields = [...list, 'initial'].map((m) => {
          const v = def.kind === kind.value ? def[m] : undefined;
          let input;
          if (m === 'write') { input = el('input', { type: 'checkbox' }); input.checked = !!v; } else if (m === 'device') {
            input = choice((this.file?.devices || []).map((d) => d.name), v);
            if (!this.file?.devices?.length) setUnavailable(input, 'The model has no device yet: add one under Modbus devices.');
          } else if (CHOICES[m]) input = choice(CHOICES[m], v ?? CHOICES[m][0]);
          else input = textInput(v, OPERANDS.has(m) ? { list: 'data-names' } : {});
          return field(LABELS[m] || m, input, m);
        });
        members.replaceChildren(...fields, this.namesList());
      };
      if (!row) role.addEventListener('change', fillKinds);
      kind.addEventListener('change', fillMembers);
      fillKinds();
    }, (body) => {
      const v = this.read(body);
      if (row) {
        delete v.role; delete v.name;
        return ['set_value', [row.name, v], ['set_value', [row.name, withoutRole(row.def)]]];
      }
      return ['add_value', [v], ['remove_value', [v.name ?? '']]];
    });
  }

  /** The names a formula's input may take, offered as the field is typed. */
  namesList() {
    return el('datalist', { id: 'data-names' }, ...this.rows.map((r) => el('option', { value: r.name })));
  }

  removeValue(row) {
    this.editor.request('remove_value', [row.name], ['add_value', [row.def]], 'do', null, (text) => { this.status.textContent = text; });
  }

  openDeviceForm(d) {
    this.openForm(d ? `Edit device ${d.name}` : 'Add a Modbus device', (body) => {
      const name = textInput(d?.name, { maxlength: '64', autocomplete: 'off' });
      if (d) name.readOnly = true;
      body.append(field('Name', name, 'name'), field('Protocol', choice(['modbus-tcp'], d?.protocol), 'protocol'),
        ...DEVICE_MEMBERS.map((m) => field(DEVICE_LABELS[m], CHOICES[m] ? choice(CHOICES[m], d?.[m] ?? 'big') : textInput(d?.[m]), m)));
    }, (body) => {
      const v = this.read(body);
      if (d) { delete v.name; return ['set_device', [d.name, v], ['set_device', [d.name, { ...d }]]]; }
      return ['add_device', [v], ['remove_device', [v.name ?? '']]];
    });
  }

  removeDevice(d) {
    this.editor.request('remove_device', [d.name], ['add_device', [{ ...d }]], 'do', null, (text) => { this.status.textContent = text; });
  }

  /** The alarm form; `preset` fills a new alarm's fields (e.g. the value it watches). */
  openAlarmForm(a, preset = {}) {
    const def = a || { priority: 3, ...preset };
    this.openForm(a ? `Edit alarm ${a.name}` : 'Add an alarm', (body) => {
      const name = textInput(def.name, { maxlength: '64', autocomplete: 'off' });
      if (a) name.readOnly = true;
      const signal = choice(this.rows.map((r) => [r.name, `${r.name} (${r.role})`]), def.signal);
      const condition = el('input', { type: 'checkbox' }); condition.checked = !!def.condition;
      const bad = el('input', { type: 'checkbox' }); bad.checked = def.onBadQuality === 'raise';
      body.append(field('Name', name, 'name'), field(ALARM_LABELS.signal, signal, 'signal'),
        ...ALARM_LIMITS.map((k) => field(ALARM_LABELS[k], textInput(def[k], { inputmode: 'decimal' }), k)),
        field(ALARM_LABELS.condition, condition, 'condition'),
        ...['deadband', 'onDelay', 'offDelay'].map((k) => field(ALARM_LABELS[k], textInput(def[k], { inputmode: 'decimal' }), k)),
        field(ALARM_LABELS.priority, choice([['1', '1 (highest)'], ['2', '2'], ['3', '3'], ['4', '4 (lowest)']], def.priority), 'priority'),
        field(ALARM_LABELS.message, textInput(def.message, { maxlength: '200' }), 'message'),
        field(ALARM_LABELS.onBadQuality, bad, 'onBadQuality'));
    }, (body) => {
      const v = this.read(body);
      if (a) { delete v.name; return ['set_alarm', [a.name, v], ['set_alarm', [a.name, { ...a }]]]; }
      return ['add_alarm', [v], ['remove_alarm', [v.name ?? '']]];
    });
  }

  removeAlarm(a) {
    this.editor.request('remove_alarm', [a.name], ['add_alarm', [{ ...a }]], 'do', null, (text) => { this.status.textContent = text; });
  }
}

function withoutRole(def) {
  const o = { ...def };
  delete o.role; delete o.name;
  return o;
}
