// The fields of a grid item in edit mode, by its kind: a text's title and
// text, a value's name, unit and levels, an image's file and description,
// a table's rows, a page button's label and page. Each shows the host's
// refusal under it. Used by the add dialog and by an item's settings form.

import { el } from '../ui/dom.js';

/** The add dialog's choices beside the blocks and the trend panel: [kind, label]. */
export const ITEM_KINDS = [['text', 'Text'], ['value', 'Big value'], ['image', 'Image'], ['table', 'Table of values'], ['nav', 'Page button']];

/** Which field a refusal of the host is about ("item.rows[1]: ..." → "rows"); '' for none. */
export function refusedItemField(text) {
  const m = /\bitem\.(title|text|value|unit|thresholds|image|alt|rows|target|layout|name|kind)\b/.exec(String(text));
  return m ? m[1] : '';
}

/** The levels a value item's two fields give: warning at, alarm at (either may be empty). */
export function thresholdsOf(warning, alarm) {
  const out = [];
  const w = warning.trim() === '' ? NaN : Number(warning);
  const a = alarm.trim() === '' ? NaN : Number(alarm);
  if (Number.isFinite(w)) out.push({ at: w, level: 'warning' });
  if (Number.isFinite(a)) out.push({ at: a, level: 'alarm' });
  return out;
}

export class ItemFields {
  /**
   * `prefix` keeps the ids of two forms apart; `upload(file)` stores an image and resolves to its name.
   * @param {string} prefix
   * @param {{ upload?: (file: File) => Promise<string> }} [opts]
   */
  constructor(prefix, { upload } = {}) {
    this.prefix = prefix;
    this.upload = upload;
    this.errors = {};
    const id = (f) => `${prefix}-${f}`;
    const error = (f) => (this.errors[f] = el('p', { class: 'field-error', id: `${id(f)}-error`, role: 'alert' }));
    const field = (f, label, input) => {
      input.id = id(f);
      input.setAttribute('aria-describedby', `${id(f)}-error`);
      const l = el('label', { class: `item-field field-${f}` }, `${label} `, input);
      return el('div', { class: `item-field-box box-${f}` }, l, error(f));
    };
    this.inputs = {
      title: el('input', { maxlength: '200' }),
      text: el('textarea', { rows: '4', maxlength: '4000', placeholder: 'Paragraphs; **bold**, *italic*' }),
      value: el('select'),
      unit: el('input', { maxlength: '32', placeholder: 'the model’s unit' }),
      warning: el('input', { type: 'number', step: 'any' }),
      alarm: el('input', { type: 'number', step: 'any' }),
      file: el('input', { type: 'file', accept: 'image/png,image/jpeg,image/webp' }),
      alt: el('input', { maxlength: '200' }),
      target: el('select'),
    };
    this.rowsBox = el('fieldset', { id: id('rows'), class: 'trend-series', 'aria-describedby': `${id('rows')}-error` }, el('legend', { text: 'Rows (1 to 20)' }));
    this.boxes = {
      title: field('title', 'Item title', this.inputs.title),
      text: field('text', 'Text', this.inputs.text),
      value: field('value', 'Value of', this.inputs.value),
      unit: field('unit', 'Unit (optional)', this.inputs.unit),
      thresholds: el('div', { class: 'item-field-box box-thresholds' },
        el('label', {}, 'Warning at ', this.inputs.warning), el('label', {}, ' Alarm at ', this.inputs.alarm), error('thresholds')),
      image: field('image', 'Image file', this.inputs.file),
      alt: field('alt', 'Description', this.inputs.alt),
      rows: el('div', { class: 'item-field-box box-rows' }, this.rowsBox, error('rows')),
      target: field('target', 'Goes to page', this.inputs.target),
    };
    this.inputs.warning.id = id('warning'); this.inputs.alarm.id = id('alarm');
    this.inputs.file.addEventListener('change', () => this.uploadChosen());
    this.element = el('div', { class: 'item-fields' }, ...Object.values(this.boxes), error('general'));
    this.image = '';
  }

  /** The fields of `kind`, filled from `def` and offering `names` ({signals, parameters, variables}) and `pages`. */
  fill(kind, names, pages, def = {}) {
    this.kind = kind;
    const shown = { text: ['title', 'text'], value: ['title', 'value', 'unit', 'thresholds'], image: ['title', 'image', 'alt'], table: ['title', 'rows'], nav: ['title', 'target'] }[kind] || [];
    for (const [f, box] of Object.entries(this.boxes)) box.hidden = !shown.includes(f);
    this.boxes.title.querySelector('label').firstChild.textContent = kind === 'nav' ? 'Button text ' : 'Item title ';
    const all = [...(names.signals || []), ...(names.parameters || []), ...(names.variables || [])];
    this.inputs.value.replaceChildren(...all.map((n) => el('option', { value: n, text: n })));
    if (def.value) this.inputs.value.value = def.value;
    const chosen = new Set(def.rows || []);
    this.rowsBox.replaceChildren(this.rowsBox.querySelector('legend'), ...all.map((n) =>
      el('label', { class: 'trend-pick' }, el('input', { type: 'checkbox', value: n, ...(chosen.has(n) ? { checked: '' } : {}) }), ` ${n}`)));
    this.inputs.target.replaceChildren(...pages.map((p) => el('option', { value: p, text: p })));
    if (def.target) this.inputs.target.value = def.target;
    this.inputs.title.value = def.title || '';
    this.inputs.text.value = def.text || '';
    this.inputs.unit.value = def.unit || '';
    const at = (level) => def.thresholds?.find((t) => t.level === level)?.at;
    this.inputs.warning.value = at('warning') ?? '';
    this.inputs.alarm.value = at('alarm') ?? '';
    this.inputs.alt.value = def.alt || '';
    this.inputs.file.value = '';
    this.image = def.image || '';
    this.clear();
  }

  async uploadChosen() {
    const f = this.inputs.file.files?.[0];
    if (!f || !this.upload) return;
    this.clear();
    this.uploading = this.upload(f).then((name) => { this.image = name; }, (err) => { this.image = ''; this.errors.image.textContent = err.message; });
    await this.uploading;
  }

  /** The settings of the kind shown, as the host takes them (add_item's and set_item's members). */
  values() {
    const i = this.inputs;
    const title = i.title.value.trim();
    switch (this.kind) {
      case 'text': return { title, text: i.text.value };
      case 'value': {
        const v = { title, value: i.value.value, thresholds: thresholdsOf(String(i.warning.value), String(i.alarm.value)) };
        v.unit = i.unit.value.trim();
        return v;
      }
      case 'image': return { title, image: this.image, alt: i.alt.value.trim() };
      case 'table': return { title, rows: [...this.rowsBox.querySelectorAll('input:checked')].map((x) => x.value) };
      case 'nav': return { title, target: i.target.value };
      default: return {};
    }
  }

  clear() { for (const e of Object.values(this.errors)) e.textContent = ''; }

  /** Shows the host's refusal under the field it names. */
  showRefusal(text) {
    const f = refusedItemField(text);
    (this.errors[f] || this.errors.general).textContent = text;
  }

  focus() { (this.kind === 'text' ? this.inputs.text : this.kind === 'value' ? this.inputs.value : this.inputs.title).focus(); }
}
