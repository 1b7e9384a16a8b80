// The fields of a trend panel in edit mode: its series (picked from the
// model's names), its window and its title, each with the host's refusal
// shown under it. Used by the add dialog and by a panel's settings form.

import { el } from '../ui/dom.js';

/** Which field a refusal of the host is about ("trend.window: ..." → "window"); '' for none. */
export function refusedField(text) {
  const m = /\btrend\.(title|series|window|layout|name)\b/.exec(String(text));
  return m ? m[1] : '';
}

export class TrendFields {
  /** `prefix` keeps the ids of two forms apart; `withTitle` adds the title field. */
  constructor(prefix, { withTitle = true } = {}) {
    this.prefix = prefix;
    this.errors = {};
    const error = (f) => (this.errors[f] = el('p', { class: 'field-error', id: `${prefix}-${f}-error`, role: 'alert' }));
    this.title = el('input', { id: `${prefix}-title`, maxlength: '200', placeholder: 'title (optional)', 'aria-describedby': `${prefix}-title-error` });
    this.window = el('input', { id: `${prefix}-window`, type: 'number', step: 'any', value: '60', title: '10 to 86400 seconds', 'aria-describedby': `${prefix}-window-error` });
    this.seriesBox = el('fieldset', { id: `${prefix}-series`, class: 'trend-series', 'aria-describedby': `${prefix}-series-error` }, el('legend', { text: 'Series (1 to 10)' }));
    this.element = el('div', { class: 'trend-fields' },
      ...(withTitle ? [el('label', {}, 'Title ', this.title), error('title')] : []),
      this.seriesBox, error('series'),
      el('label', {}, 'Window (s) ', this.window), error('window'),
      error('general'));
    if (!withTitle) this.errors.title = this.errors.general;
  }

  /** Offers `names` ({signals, parameters, variables}) and shows `def`'s settings. */
  fill(names, def = {}) {
    const chosen = new Set(def.series || []);
    this.order = [...chosen];
    const boxes = [];
    for (const [kind, list] of [['signal', names.signals], ['parameter', names.parameters], ['variable', names.variables]]) {
      for (const n of list || []) {
        boxes.push(el('label', { class: 'trend-pick' }, el('input', { type: 'checkbox', value: n, 'data-kind': kind, ...(chosen.has(n) ? { checked: '' } : {}) }), ` ${n}`));
      }
    }
    // Names the panel shows that the model no longer has stay visible, so that the refusal makes sense.
    for (const n of chosen) if (!boxes.some((b) => b.querySelector('input').value === n)) boxes.push(el('label', { class: 'trend-pick' }, el('input', { type: 'checkbox', value: n, checked: '' }), ` ${n}`));
    this.seriesBox.replaceChildren(this.seriesBox.querySelector('legend'), ...boxes);
    this.title.value = def.title || '';
    this.window.value = String(def.window ?? 60);
    this.clear();
  }

  /** The settings as the form has them: {title, series, window}. The host judges them. */
  values() {
    // The panel's series keep their order (and colours); newly picked ones follow.
    const checked = [...this.seriesBox.querySelectorAll('input:checked')].map((i) => i.value);
    const series = [...(this.order || []).filter((n) => checked.includes(n)), ...checked.filter((n) => !(this.order || []).includes(n))];
    const w = this.window.value.trim();
    return { title: this.title.value, series, window: w === '' ? NaN : Number(w) };
  }

  clear() { for (const e of Object.values(this.errors)) e.textContent = ''; }

  /** Shows the host's refusal under the field it names. */
  showRefusal(text) {
    this.clear();
    const f = refusedField(text);
    (this.errors[f] || this.errors.general).textContent = String(text).replace(/^\w+ refused: /, '');
  }
}
