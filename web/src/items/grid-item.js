// A grid item beside the blocks and trend panels: a text, a big value, an
// image, a table of values or a button to another page, as the host's
// "items" describe them. Same small interface as a Block: element,
// update(def), setInputEnabled, destroy; values and tables take every model
// message (onModel) and show no data when the host goes silent (tick).

import { placeElement } from '../layout/grid.js';
import { el } from '../ui/dom.js';
import { formattedText } from './item-text.js';
import { readingOf, levelOf, numberText, timeText } from './item-values.js';

/** No model message for this long and a value or table shows no data instead of its last reading. */
export const ITEM_STALE_MS = 1000;

const KIND_WORDS = { text: 'Text', value: 'Value', image: 'Image', table: 'Table', nav: 'Page button' };

export class GridItem {
  constructor(def, app) {
    this.app = app;
    this.isItem = true;
    this.handle = Number.MAX_SAFE_INTEGER;  // after blocks of the same place, when sorting
    this.lastMessageAt = -Infinity;
    this.element = el('section', { class: 'block grid-item' });
    this.update(def);
  }

  get name() { return this.def.name; }
  get kind() { return this.def.kind; }
  get label() { return this.def.title || this.def.name; }
  get layout() { return this.def.layout; }

  /** An item record from the host's hello; the body is built again when it changed. */
  update(def) {
    const key = JSON.stringify({ ...def, layout: undefined });
    this.def = { ...def, layout: def.layout || {} };
    this.order = placeElement(this.element, this.def.layout);
    if (key === this.key) return false;
    this.key = key;
    const e = this.element;
    e.dataset.item = def.name;
    e.dataset.kind = def.kind;
    e.className = `block grid-item item-${String(def.kind).replace(/[^a-z]/g, '')}`;
    e.setAttribute('aria-label', `${KIND_WORDS[def.kind] || 'Item'} ${this.label}`);
    const settings = el('button', { type: 'button', class: 'edit item-settings', text: 'Settings', 'aria-label': `Settings of ${this.label}`, onclick: () => this.app.editor?.openItemSettings?.(this) });
    const head = el('header', {}, el('h2', { text: def.kind === 'nav' ? '' : def.title || '' }), settings);
    head.hidden = false;
    e.replaceChildren(head, this.makeBody());
    this.draw();
    return true;
  }

  makeBody() {
    const d = this.def;
    switch (d.kind) {
      case 'text': return el('div', { class: 'item-text' }, ...formattedText(d.text));
      case 'value': {
        this.valueEl = el('span', { class: 'item-number' });
        this.unitEl = el('span', { class: 'item-unit' });
        this.qualityEl = el('span', { class: 'item-quality' });
        return el('div', { class: 'item-value', role: 'status' }, el('span', { class: 'item-name', text: d.value }),
          el('p', { class: 'item-reading' }, this.valueEl, ' ', this.unitEl), this.qualityEl);
      }
      case 'image': {
        const img = el('img', { src: `/api/image?name=${encodeURIComponent(d.image || '')}`, alt: d.alt || '', loading: 'lazy', decoding: 'async' });
        img.addEventListener('error', () => img.replaceWith(el('p', { class: 'item-missing', text: 'Image not found on the host.' })));
        return el('div', { class: 'item-image' }, img);
      }
      case 'table': {
        this.cells = new Map();
        const rows = (d.rows || []).map((n) => {
          const c = { value: el('td', { class: 'num' }), unit: el('td'), quality: el('td'), time: el('td') };
          this.cells.set(n, c);
          return el('tr', {}, el('th', { scope: 'row', text: n }), c.value, c.unit, c.quality, c.time);
        });
        const head = el('tr', {}, ...['Name', 'Value', 'Unit', 'Quality', 'Time'].map((t) => el('th', { scope: 'col', text: t })));
        return el('div', { class: 'item-table' }, el('table', {}, el('thead', {}, head), el('tbody', {}, ...rows)));
      }
      case 'nav': {
        const go = el('button', { type: 'button', class: 'item-go primary', text: d.title || `Go to ${d.target}`,
          onclick: () => { if (!this.app.editor?.editing) location.hash = `page=${encodeURIComponent(d.target)}`; } });
        return el('div', { class: 'item-nav' }, go);
      }
      default: return el('p', { class: 'item-missing', text: `This page does not know items of kind ${d.kind}.` });
    }
  }

  /** A model message: values and tables read their names from it. */
  onModel(msg) {
    this.lastMessageAt = performance.now();
    this.message = msg;
    this.draw();
  }

  /** The timer's beat: a value left without model messages shows no data. */
  tick(now = performance.now()) {
    const silent = !this.app.connected || now - this.lastMessageAt > ITEM_STALE_MS;
    if (silent !== this.silent) { this.silent = silent; this.draw(); }
  }

  unitOf(name) { return this.app.store?.units?.[name] || ''; }

  /** A reading, or none while the host is silent: a value is never shown as fresh when it is not. */
  reading(name) {
    if (this.silent || !this.message) return { value: null, quality: this.app.connected ? 'waiting' : 'no host', time: null };
    return readingOf(this.message, name);
  }

  draw() {
    const d = this.def;
    if (d.kind === 'value' && this.valueEl) {
      const r = this.reading(d.value);
      const good = r.quality === 'good';
      this.valueEl.textContent = numberText(r.value);
      this.unitEl.textContent = d.unit || this.unitOf(d.value);
      this.qualityEl.textContent = good ? '' : `No data · ${r.quality}`;
      this.element.dataset.quality = r.quality;
      this.element.dataset.level = good ? levelOf(r.value, d.thresholds) || 'normal' : '';
      this.element.classList.toggle('no-data', !good);
    }
    if (d.kind === 'table' && this.cells) {
      let bad = 0;
      for (const [n, c] of this.cells) {
        const r = this.reading(n);
        const good = r.quality === 'good';
        bad += good ? 0 : 1;
        c.value.textContent = numberText(r.value);
        c.unit.textContent = this.unitOf(n);
        c.quality.textContent = r.quality;
        c.quality.dataset.quality = r.quality;
        c.time.textContent = good ? timeText(r.time) : '—';
      }
      this.element.dataset.quality = bad ? 'not-good' : 'good';
    }
  }

  setInputEnabled(on) {
    this.inputEnabled = on;
    this.element.classList.toggle('input-off', !on);
  }

  destroy() { this.element.remove(); }
}

/**
 * Brings the page's items in line with the host's list (the hello's
 * "items"): new ones made, changed ones updated, the others removed.
 */
export function syncItems(app, list, make = (def) => new GridItem(def, app)) {
  app.items ??= new Map();
  const defs = Array.isArray(list) ? list.filter((t) => t && typeof t.name === 'string' && typeof t.kind === 'string') : [];
  const seen = new Set();
  for (const def of defs) {
    seen.add(def.name);
    const have = app.items.get(def.name);
    if (have) { have.update(def); continue; }
    const p = make(def);
    app.items.set(def.name, p);
    app.gridView.add(p);
    if (app.editor?.editing) p.setInputEnabled(false);
  }
  for (const [name, p] of app.items) if (!seen.has(name)) { app.items.delete(name); app.gridView.remove(p); }
}
