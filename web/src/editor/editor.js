// Edit mode: building the dashboard in the page. Every edit is a request to
// the host (an edit command, see actions.js); the page changes only when the
// host's answer arrives, so two browsers always show the same dashboard.
// Blocks move and resize by dragging in the grid (grid.js) or with their
// arrange buttons (keyboard and touch).
// One undo history, in the order the host took them, for every edit made
// here: layout and page edits, the inspector's, and an import (the host
// keeps the dashboard it replaced). Undo and redo replay the inverse
// requests (the last 50 edits).

import { GRID_COLUMNS, firstFreePlace } from '../layout/grid.js';
import { EDIT, addBlockArgument } from '../core/wire.js';
import { TrendFields } from '../trends/trend-editor.js';
import { ItemFields, ITEM_KINDS } from '../items/item-fields.js';
import { uploadImage } from '../items/image-upload.js';
import { SeveralAtOnce } from './several.js';
import { freeName } from './clipboard.js';
import { labelsFrom, withStateLabels } from './lamp-labels.js';
import { el } from '../ui/dom.js';
import { setUnavailable } from '../ui/unavailable.js';
import { DataPanel } from './data-panel.js';
import { hostFetch } from '../core/http.js';

const UNDO_LIMIT = 50;
const TYPE_NAMES = {
  CustomWebBlock: { CircularGauge: 'Circular gauge', LinearGauge: 'Linear gauge', Lamp: 'Lamp' },
  CustomTuningWebBlock: { CircularGauge: 'Knob', LinearGauge: 'Slider', Switch: 'Switch', RotarySwitch: 'Rotary switch', Button: 'Push button' },
  CustomStandaloneWebBlock: { Button: 'Callback button' },
};
const KIND_NAMES = { CustomWebBlock: 'Display', CustomTuningWebBlock: 'Control', CustomStandaloneWebBlock: 'Standalone', CustomGaugeWebBlock: 'Custom gauge' };

/** The add dialog's choice for a trend panel. */
const TREND_KIND = 'trend';

/** What add_item needs to make `def` again: its name, kind, settings and place. */
function itemRecord(def) { return JSON.parse(JSON.stringify(def)); }

/** An item's settings as set_item takes them (all but its name, kind and place). */
function itemSettings(def) { const { name, kind, layout, ...rest } = itemRecord(def); return rest; }

/** What add_trend needs to make `def` again. */
function trendRecord(def) {
  return { name: def.name, title: def.title, series: [...def.series], window: def.window, layout: { ...def.layout } };
}

export class Editor {
  constructor(app) {
    this.app = app;
    this.editing = false;
    this.undoStack = [];
    this.redoStack = [];
    this.pending = new Map();  // request id → { entry, direction }
    this.unsaved = false;
    this.toggle = document.getElementById('edit-mode');
    this.bar = document.getElementById('edit-bar');
    this.pageTools = document.querySelector('#pages .page-tools');
    this.toggle?.addEventListener('click', () => this.setEditing(!this.editing));
    addEventListener('beforeunload', (e) => { if (this.unsaved) { e.preventDefault(); e.returnValue = ''; } });
    addEventListener('keydown', (e) => {
      if (!this.editing || !(e.ctrlKey || e.metaKey) || /** @type {Element} */ (e.target).closest?.('input, select, textarea')) return;
      if (e.key === 'z' && !e.shiftKey) { e.preventDefault(); this.undo(); }
      if (e.key === 'y' || (e.key === 'z' && e.shiftKey)) { e.preventDefault(); this.redo(); }
    });
    // Several items at once: chosen by click, copied, pasted, moved and removed together.
    this.several = new SeveralAtOnce(this);
    this.buildBar();
    this.updateToggle();
  }

  /** The role may build the dashboard (always when access control is off). */
  get allowed() { return this.app.access?.may?.build !== false && (this.app.view ?? 'full') === 'full'; }

  updateToggle() {
    if (!this.toggle) return;
    this.toggle.hidden = !this.allowed;
    this.toggle.setAttribute('aria-pressed', String(this.editing));
    this.toggle.textContent = this.editing ? 'Done editing' : 'Edit dashboard';
  }

  /**
   * Edit mode on or off. The arrange tools appear once the grid is laid out
   * at the host's places; the returned promise resolves then.
   */
  async setEditing(on) {
    if (on && !this.allowed) return;
    this.editing = on;
    document.body.dataset.editing = String(on);
    if (this.bar) this.bar.hidden = !on;
    for (const b of this.app.blocks.values()) b.setInputEnabled(!on);
    for (const t of this.app.trends?.values() ?? []) t.setInputEnabled(!on);  // trend panels
    for (const t of this.app.items?.values() ?? []) t.setInputEnabled(!on);
    this.updateToggle();
    this.app.renderTabs();
    if (!on) this.hostChanged();
    await this.app.gridView.setEditing(on);
    if (this.editing === on) this.hostChanged();
  }

  /** Kinds the loaded library offers (the host's greeting). */
  get kinds() { return this.app.store.kinds; }

  /** Names the model offers for bindings (read only when the add form opens: the normal view pays nothing). */
  get state() { return this.app.store.names; }

  // ---- requests --------------------------------------------------------------

  /** Sends an edit; `undo` is the request that takes it back. */
  request(command, args, undo, direction = 'do', entry = null, onRefused = null) {
    const e = entry || { redo: [command, args], undo };
    const id = this.app.actions.edit(command, args, (text, info) => { this.refused(id, text, info); onRefused?.(text, info); });
    if (!id) { this.say(this.app.connected ? 'Not allowed.' : 'Not connected to the host: nothing was changed.'); return false; }
    this.pending.set(id, { entry: e, direction, command });
    this.say('');
    return id;
  }

  refused(id, text, info) {
    const p = this.pending.get(id);
    this.pending.delete(id);
    // set_layouts answers with a sentence of its own ("Not moved: ...").
    const said = p?.command === EDIT.setLayouts ? text : `Refused: ${text}`;
    this.say(info?.lost ? 'The connection was lost; the edit may not have been made.' : said);
    // A block dropped somewhere the host refused goes back to its place.
    this.app.gridView.settle();
  }

  onEdited(msg) {
    if (this.several.answered(msg.id)) return;
    const p = this.pending.get(msg.id);
    if (!p) return;
    this.pending.delete(msg.id);
    // The host took it: no refusal can come.
    this.app.actions.answered(msg.id);
    this.app.gridView.settle();
    this.unsaved = true;
    // An alarm definition edit brings no new hello: the Data panel reads the model again now.
    this.dataPanel?.hostChanged();
    if (p.direction === 'undo') this.redoStack.push(p.entry);
    else {
      this.undoStack.push(p.entry);
      if (this.undoStack.length > UNDO_LIMIT) this.undoStack.shift();
      if (p.direction === 'do') this.redoStack = [];
    }
    this.updateUndo();
  }

  onSaved() { this.unsaved = false; }

  /** An edit the host took outside request() (an inspector edit, an import): onto the undo history. */
  remember(entry) {
    this.undoStack.push(entry);
    if (this.undoStack.length > UNDO_LIMIT) this.undoStack.shift();
    this.redoStack = [];
    this.unsaved = true;
    this.updateUndo();
  }

  undo() {
    const e = this.undoStack.pop();
    if (!e) return;
    if (!this.replay(e, 'undo')) this.undoStack.push(e);
    this.updateUndo();
  }

  redo() {
    const e = this.redoStack.pop();
    if (!e) return;
    if (!this.replay(e, 'redo')) this.redoStack.push(e);
    this.updateUndo();
  }

  /**
   * Sends `e`'s undo or redo. An edit that is no edit command (the
   * inspector's) replays itself: `e.replay(direction, done)` calls
   * done(ok, text) when the host has answered.
   */
  replay(e, direction) {
    if (!e.replay) {
      const [command, args] = direction === 'undo' ? e.undo : e.redo;
      return !!this.request(command, args, null, direction, e);
    }
    return e.replay(direction, (ok, text) => {
      if (ok) (direction === 'undo' ? this.redoStack : this.undoStack).push(e);
      else { (direction === 'undo' ? this.undoStack : this.redoStack).push(e); this.say(text); }
      this.unsaved = true;
      this.updateUndo();
    });
  }

  /**
   * The inspector's edit of block `b` from document `before` to `after`,
   * taken by the host: undone by sending `before` again.
   */
  documentEdited(b, before, after) {
    if (!before) return;
    const name = b.name;
    const send = (doc, done) => {
      const block = [...this.app.blocks.values()].find((x) => x.name === name);
      if (!block) { done(false, `Not undone: there is no block ${name} any more.`); return false; }
      return block.editDocument(doc, ({ ok, error }) => { done(ok, error); this.app.inspector?.refresh(block); });
    };
    this.remember({ replay: (direction, done) => send(direction === 'undo' ? before : after, done) });
  }

  /** A custom gauge's keys changed in the inspector from `before` to `after` (texts by key). */
  gaugeTextsEdited(b, before, after) {
    const name = b.name;
    const send = (texts, done) => {
      const block = [...this.app.blocks.values()].find((x) => x.name === name);
      if (!block) { done(false, `Not undone: there is no block ${name} any more.`); return false; }
      block.editGaugeTexts(texts);
      this.app.inspector?.refresh(block);
      done(true);
      return true;
    };
    this.remember({ replay: (direction, done) => send(direction === 'undo' ? before : after, done) });
  }

  say(text) {
    const out = document.getElementById('edit-error');
    if (out) out.textContent = text;
    if (text) this.app.showError(text);
  }

  updateUndo() {
    const u = document.getElementById('undo'); const r = document.getElementById('redo');
    setUnavailable(u, this.undoStack.length ? '' : 'Nothing to undo.');
    setUnavailable(r, this.redoStack.length ? '' : 'Nothing to redo.');
  }

  // ---- the edits ---------------------------------------------------------------

  addBlockArgumentOf(b) {
    let configuration;
    const doc = b.info.props?.Configuration;
    if (typeof doc === 'string' && doc) { try { configuration = JSON.parse(doc); } catch { /* keep the type's start */ } }
    return addBlockArgument({ name: b.name, kind: b.info.kind, binding: { kind: b.bindingKind, target: b.bindingTarget }, layout: b.layout, configuration });
  }

  removeBlock(b) {
    // Trend panels: removed by their own command, brought back whole by undo.
    if (b.isTrend) { this.request(EDIT.removeTrend, [b.name], [EDIT.addTrend, [trendRecord(b.def)]]); return; }
    if (b.isItem) { this.request(EDIT.removeItem, [b.name], [EDIT.addItem, [itemRecord(b.def)]]); return; }
    this.request(EDIT.removeBlock, [b.name], [EDIT.addBlock, [this.addBlockArgumentOf(b)]]);
  }

  // ---- trend panels -------------------------------------------------------------

  addTrend(panel, onRefused) { return this.request(EDIT.addTrend, [panel], [EDIT.removeTrend, [panel.name]], 'do', null, onRefused); }

  setTrend(panel, settings, onRefused) {
    const d = panel.def;
    return this.request(EDIT.setTrend, [panel.name, settings], [EDIT.setTrend, [panel.name, { title: d.title, series: d.series, window: d.window }]], 'do', null, onRefused);
  }

  /** A panel's settings form, in the panel; it closes when the host has taken the change. */
  openTrendSettings(panel) {
    if (!this.editing) return;
    panel.element.querySelector(':scope > .trend-settings-form')?.remove();
    const fields = new TrendFields(`trend-set-${panel.name.replace(/[^A-Za-z0-9_-]/g, '_')}`);
    fields.fill(this.state, panel.def);
    const form = el('form', { class: 'trend-settings-form', novalidate: '', 'aria-label': `Settings of ${panel.label}` }, fields.element,
      el('button', { type: 'submit', text: 'Apply' }), el('button', { type: 'button', text: 'Cancel', onclick: () => form.remove() }));
    form.addEventListener('submit', (e) => {
      e.preventDefault();
      fields.clear();
      const sent = this.setTrend(panel, fields.values(), (text, info) => { if (!info?.lost) fields.showRefusal(text); });
      if (sent) this.awaitHost(form, sent);
    });
    panel.element.append(form);
    fields.title.focus();
  }

  // ---- texts, values, images, tables, page buttons -----------------------------------

  addItem(item, onRefused) { return this.request(EDIT.addItem, [item], [EDIT.removeItem, [item.name]], 'do', null, onRefused); }

  /** An item's settings form, in the item; it closes when the host has taken the change. */
  openItemSettings(item) {
    if (!this.editing) return;
    item.element.querySelector(':scope > .item-settings-form')?.remove();
    const fields = new ItemFields(`item-set-${item.name.replace(/[^A-Za-z0-9_-]/g, '_')}`, { upload: uploadImage });
    fields.fill(item.kind, this.state, this.app.pages, item.def);
    const form = el('form', { class: 'item-settings-form', novalidate: '', 'aria-label': `Settings of ${item.label}` }, fields.element,
      el('button', { type: 'submit', text: 'Apply' }), el('button', { type: 'button', text: 'Cancel', onclick: () => form.remove() }));
    form.addEventListener('submit', async (e) => {
      e.preventDefault();
      await fields.uploading;
      fields.clear();
      const sent = this.request(EDIT.setItem, [item.name, fields.values()], [EDIT.setItem, [item.name, itemSettings(item.def)]], 'do', null,
        (text, info) => { if (!info?.lost) fields.showRefusal(text); });
      if (sent) this.awaitHost(form, sent);
    });
    item.element.append(form);
    fields.focus();
  }

  /** Removes `form` once the host has answered request `id` with success. */
  awaitHost(form, id) {
    const check = () => { if (!this.pending.has(id)) { if (!form.querySelector('.field-error:not(:empty)')) form.remove(); return; } setTimeout(check, 50); };
    setTimeout(check, 50);
  }

  /**
   * A drag or resize ended: `moves` is every item it moved, the one dragged
   * and the neighbours pushed aside, each with its new place. One request,
   * one undo step putting them all back.
   */
  arranged(moves) {
    const place = (it, l) => ({ [it.isTrend ? 'trend' : it.isItem ? 'item' : 'block']: it.name, x: l.x, y: l.y, w: l.w, h: l.h });
    this.request(EDIT.setLayouts, moves.map(({ item, layout }) => place(item, layout)), [EDIT.setLayouts, moves.map(({ item }) => place(item, item.layout))]);
  }

  /** An arrange button's move or resize (or a move to another page, set_layout's). */
  setLayout(b, change) {
    const next = { ...b.layout, ...change };
    if (next.page === b.layout.page) { delete next.page; this.arranged([{ item: b, layout: next }]); return; }
    this.request(EDIT.setLayout, [b.name, next], [EDIT.setLayout, [b.name, { ...b.layout }]]);
  }

  addBlock(block) { return this.request(EDIT.addBlock, [block], [EDIT.removeBlock, [block.name]]); }

  addPage(name) { this.request(EDIT.addPage, [name], [EDIT.removePage, [name]]); }

  removePage(name) { this.request(EDIT.removePage, [name], [EDIT.addPage, [name, this.app.pages.indexOf(name)]]); }

  /** Binds block `b` to `binding` ({kind, target}); undone by binding it back. */
  rebind(b, binding, onRefused) {
    return this.request('rebind_block', [b.name, binding], ['rebind_block', [b.name, { kind: b.bindingKind, target: b.bindingTarget }]], 'do', null, onRefused);
  }

  renamePage(from, to) { this.request(EDIT.renamePage, [from, to], [EDIT.renamePage, [to, from]]); }

  movePage(name, to) { this.request(EDIT.movePage, [name, to], [EDIT.movePage, [name, this.app.pages.indexOf(name)]]); }

  // ---- what a copy keeps ----------------------------------------------------------

  /** Every item of the dashboard: blocks, trend panels and the other items. */
  allItems() { return [...this.app.blocks.values(), ...this.app.trends.values(), ...this.app.items.values()]; }

  recordOf(it) {
    if (it.isTrend) return { kind: 'trend', arg: trendRecord(it.def) };
    if (it.isItem) return { kind: 'item', arg: itemRecord(it.def) };
    return { kind: 'block', arg: this.addBlockArgumentOf(it) };
  }

  // ---- the chrome ----------------------------------------------------------------

  buildBar() {
    if (!this.bar) return;
    const addButton = el('button', { type: 'button', id: 'add-block', text: 'Add block', onclick: () => this.openAddForm() });
    const undo = el('button', { type: 'button', id: 'undo', text: 'Undo', onclick: () => this.undo() });
    const redo = el('button', { type: 'button', id: 'redo', text: 'Redo', onclick: () => this.redo() });
    this.dataPanel = new DataPanel(this.app);
    const data = el('button', { type: 'button', id: 'data-open', text: 'Data…', onclick: () => this.dataPanel.open() });
    // The host names the file after the model (its Content-Disposition).
    const exportLink = el('a', { id: 'export', class: 'button', href: '/api/model-file', download: '', text: 'Export' });
    // Opened by the Import button: no Tab stop and no name of its own.
    const file = el('input', { type: 'file', id: 'import-file', accept: '.json,application/json', class: 'visually-hidden', tabindex: '-1', 'aria-hidden': 'true' });
    file.addEventListener('change', () => { if (file.files[0]) this.confirmImport(file.files[0]); file.value = ''; });
    const importButton = el('button', { type: 'button', id: 'import', text: 'Import…', onclick: () => file.click() });
    const error = el('p', { id: 'edit-error', class: 'edit-error', role: 'alert' });
    this.form = this.makeAddForm();
    this.importDialog = this.makeImportDialog();
    this.bar.append(addButton, undo, redo, data, ...this.several.buttons(), exportLink, importButton, file, error, this.form, this.importDialog);
    this.several.show();
    this.updateUndo();
    if (this.pageTools) {
      this.pageTools.append(
        el('button', { type: 'button', id: 'page-add', text: '+ Page', onclick: () => { const n = prompt('Name of the new page'); if (n) this.addPage(n.trim()); } }),
        el('button', { type: 'button', id: 'page-rename', text: 'Rename', onclick: () => { const c = this.app.currentPage; const n = prompt('New name of the page', c); if (n && n !== c) this.renamePage(c, n.trim()); } }),
        el('button', { type: 'button', id: 'page-left', 'aria-label': 'Move page left', text: '◀ Move', onclick: () => { const i = this.app.pages.indexOf(this.app.currentPage); if (i > 0) this.movePage(this.app.currentPage, i - 1); } }),
        el('button', { type: 'button', id: 'page-right', 'aria-label': 'Move page right', text: 'Move ▶', onclick: () => { const i = this.app.pages.indexOf(this.app.currentPage); if (i >= 0 && i < this.app.pages.length - 1) this.movePage(this.app.currentPage, i + 1); } }),
        el('button', { type: 'button', id: 'page-remove', text: 'Remove page', onclick: () => this.removePage(this.app.currentPage) }),
      );
    }
  }

  makeAddForm() {
    const form = el('form', { id: 'add-form', class: 'add-form', hidden: '', 'aria-label': 'Add a block' });
    const what = el('select', { id: 'add-what', 'aria-label': 'Kind of block' });
    // Left empty, a new block is named after its kind (tank gauges get a name when one matters).
    const name = el('input', { id: 'add-name', 'aria-label': 'Name', placeholder: 'name (optional)', maxlength: '64' });
    const binding = el('select', { id: 'add-binding', 'aria-label': 'Binding' });
    what.addEventListener('change', () => this.fillBindings());
    // Trend panels: their own fields instead of a binding.
    this.trendFields = new TrendFields('add-trend', { withTitle: true });
    this.trendFields.element.hidden = true;
    this.itemFields = new ItemFields('add-item', { upload: uploadImage });
    this.itemFields.element.hidden = true;
    this.bindingLabel = el('label', {}, 'Bound to ', binding);
    // A lamp's state labels, put on its starting document once the host has the lamp.
    this.labelsInput = el('input', { id: 'add-labels', placeholder: 'Off, On', maxlength: '200' });
    this.labelsLabel = el('label', { hidden: '' }, 'State labels ', this.labelsInput);
    form.append(
      el('label', {}, 'Block ', what), el('label', {}, 'Name ', name), this.bindingLabel, this.labelsLabel, this.trendFields.element, this.itemFields.element,
      el('button', { type: 'submit', text: 'Add' }), el('button', { type: 'button', id: 'add-close', text: 'Close', onclick: () => { form.hidden = true; } }),
    );
    form.addEventListener('submit', (e) => { e.preventDefault(); this.submitAdd(); });
    this.whatSelect = /** @type {HTMLSelectElement} */ (what);
    this.nameInput = /** @type {HTMLInputElement} */ (name);
    this.bindingSelect = /** @type {HTMLSelectElement} */ (binding);
    return form;
  }

  openAddForm() {
    this.whatSelect.replaceChildren(...this.kinds.flatMap((k) => {
      const types = k.types?.length ? k.types : [''];
      return types.map((t) => el('option', { value: JSON.stringify([k.kind, t]), text: `${KIND_NAMES[k.kind] || k.kind}${t ? ` · ${TYPE_NAMES[k.kind]?.[t] || t}` : ''}` }));
    }), el('option', { value: JSON.stringify([TREND_KIND, '']), text: 'Trend panel' }),
    ...ITEM_KINDS.map(([k, text]) => el('option', { value: JSON.stringify(['item', k]), text })));
    this.trendFields.fill(this.state);
    this.fillBindings();
    this.form.hidden = false;
    this.nameInput.focus();
  }

  /** Only bindings that fit the chosen kind: a display shows a signal, a control sets a parameter or variable. */
  fillBindings() {
    let kind = '';
    try { [kind] = JSON.parse(this.whatSelect.value || '[]'); } catch { /* none */ }
    this.trendFields.element.hidden = kind !== TREND_KIND;
    this.bindingLabel.hidden = kind === TREND_KIND || kind === 'item';
    this.itemFields.element.hidden = kind !== 'item';
    this.labelsLabel.hidden = JSON.parse(this.whatSelect.value || '[]')[1] !== 'Lamp';
    if (kind === 'item') this.itemFields.fill(JSON.parse(this.whatSelect.value)[1], this.state, this.app.pages, { target: this.app.pages.find((p) => p !== this.app.currentPage) });
    const fits = this.kinds.find((k) => k.kind === kind)?.bindings || [];
    const options = [];
    for (const bk of fits) {
      if (bk === 'none') { options.push(el('option', { value: JSON.stringify({ kind: 'none' }), text: 'nothing (standalone)' })); continue; }
      const pool = bk === 'signal' ? this.state.signals : bk === 'parameter' ? this.state.parameters : this.state.variables;
      for (const t of pool) options.push(el('option', { value: JSON.stringify({ kind: bk, target: t }), text: `${bk} ${t}` }));
    }
    this.bindingSelect.replaceChildren(...options);
  }

  submitAdd() {
    const [kind, type] = JSON.parse(this.whatSelect.value || '["",""]');
    const binding = JSON.parse(this.bindingSelect.value || '{"kind":"none"}');
    const page = this.app.currentPage || this.app.pages[0];
    // The first free place from the top of the page shown.
    const taken = [...this.app.blocks.values(), ...this.app.trends.values(), ...this.app.items.values()].map((b) => b.layout);
    if (kind === 'item') { this.submitItem(type, taken, page); return; }
    if (kind === TREND_KIND) {
      const panel = { name: this.newName('trend'), ...this.trendFields.values(), layout: firstFreePlace(taken, page, 2, 2) };
      if (!panel.title) delete panel.title;
      this.trendFields.clear();
      if (this.addTrend(panel, (text, info) => { if (!info?.lost) { this.form.hidden = false; this.trendFields.showRefusal(text); } })) this.added();
      return;
    }
    const typeName = TYPE_NAMES[kind]?.[type] || KIND_NAMES[kind] || 'block';
    const block = addBlockArgument({ name: this.newName(typeName), kind, type, binding, layout: firstFreePlace(taken, page, 1, 1) });
    if (!this.addBlock(block)) return;
    const labels = type === 'Lamp' ? labelsFrom(this.labelsInput.value) : [];
    if (labels.length) this.labelsFor = { name: block.name, labels };
    this.labelsInput.value = '';
    this.added();
  }

  /** A lamp added with state labels: once the host has it, its document gets them (an edit of its own, undone like the inspector's). */
  labelNewLamp() {
    const want = this.labelsFor;
    const b = want && [...this.app.blocks.values()].find((x) => x.name === want.name && x.hostDoc);
    if (!b) return;
    this.labelsFor = null;
    const doc = withStateLabels(b.hostDoc, want.labels);
    const before = structuredClone(b.hostDoc);
    if (doc) b.editDocument(doc, ({ ok, error }) => { if (ok) this.documentEdited(b, before, structuredClone(b.hostDoc ?? doc)); else this.say(`The lamp's labels were not taken: ${error}`); });
  }

  /** The name typed, else one after `what` ("Linear gauge" → linearGauge, linearGauge2, …) that nothing has. */
  newName(what) {
    const typed = this.nameInput.value.trim();
    if (typed) return typed;
    const base = what.replace(/[^A-Za-z0-9 ]/g, '').split(' ').filter(Boolean).map((w, i) => (i ? w[0].toUpperCase() + w.slice(1) : w.toLowerCase())).join('') || 'block';
    return freeName(base, new Set(this.allItems().map((it) => it.name)));
  }

  /** A new block or item was sent: the dialog stays open for the next one, its name field empty. */
  added() {
    this.nameInput.value = '';
    this.nameInput.focus();
  }

  /** The add dialog's item of `kind`: named after its kind when the name is left empty, at the first free place. */
  async submitItem(kind, taken, page) {
    await this.itemFields.uploading;
    const used = new Set([...this.app.blocks.values(), ...this.app.trends.values(), ...this.app.items.values()].map((b) => b.name));
    let name = this.nameInput.value.trim();
    for (let i = 1; !name; i++) if (!used.has(`${kind}${i}`)) name = `${kind}${i}`;
    const size = { text: [2, 1], value: [1, 1], image: [1, 1], table: [2, 1], nav: [1, 1] }[kind] || [1, 1];
    const item = { name, kind, ...this.itemFields.values(), layout: firstFreePlace(taken, page, ...size) };
    this.itemFields.clear();
    if (this.addItem(item, (text, info) => { if (!info?.lost) { this.form.hidden = false; this.itemFields.showRefusal(text); } })) { this.added(); this.fillBindings(); }
  }

  /** The question an import asks first: what it replaces, and that every browser will see it. */
  makeImportDialog() {
    const d = el('dialog', { id: 'import-dialog', class: 'import-dialog', 'aria-labelledby': 'import-title' });
    const text = el('p', { id: 'import-text' });
    d.append(
      el('h2', { id: 'import-title', text: 'Replace the dashboard?' }), text,
      el('p', { text: 'Every browser showing this dashboard will see the imported one at once. Undo brings the current one back.' }),
      el('div', { class: 'actions' },
        el('button', { type: 'button', id: 'import-confirm', class: 'primary', text: 'Replace the dashboard', onclick: () => { d.close(); if (this.importing) this.importFile(this.importing); } }),
        el('button', { type: 'button', id: 'import-cancel', text: 'Cancel', onclick: () => d.close() })),
    );
    d.addEventListener('close', () => { this.importing = null; });
    this.importText = text;
    return d;
  }

  confirmImport(file) {
    const s = this.app.store;
    const blocks = this.app.blocks.size; const panels = this.app.trends.size;
    const pages = this.app.pages.length;
    const name = s.model?.name || 'this dashboard';
    this.importText.textContent = `${file.name} will replace "${name}": its ${pages} ${pages === 1 ? 'page' : 'pages'}, ${blocks} ${blocks === 1 ? 'block' : 'blocks'}${panels ? ` and ${panels} trend ${panels === 1 ? 'panel' : 'panels'}` : ''}, its signals, parameters and alarms.`;
    this.importing = file;
    this.importDialog.showModal();
    this.importDialog.querySelector('#import-cancel').focus();
  }

  async importFile(file) {
    let text;
    try { text = await file.text(); } catch { this.say('The file could not be read.'); return; }
    const r = await hostFetch('/api/model-file', { method: 'POST', text }).catch(() => null);
    if (!r) { this.say('Not imported: the host did not answer.'); return; }
    const answer = await r.json().catch(() => ({}));
    if (!r.ok) { this.say(answer.error || `Not imported (HTTP ${r.status}).`); return; }
    // The edits before it were of the replaced dashboard: the import is the one step left; the host keeps what it replaced.
    this.undoStack = []; this.redoStack = [];
    this.remember({ redo: [EDIT.undoImport, []], undo: [EDIT.undoImport, []] });
    this.say('');
    this.app.showError(`Imported ${file.name}: ${answer.blocks} blocks. Undo brings the previous dashboard back.`);
  }

  /** The host sent a new dashboard: per-block tools follow it. */
  hostChanged() {
    this.showEmptyPage();
    this.labelNewLamp();
    this.several.pageShown(this.app.currentPage);
    for (const b of [...this.app.blocks.values(), ...this.app.trends.values(), ...this.app.items.values()]) {
      let tools = b.element.querySelector(':scope > .block-tools');
      // Tools only where they can be used: editing, and on the page shown.
      if (!this.editing || b.element.hidden) { tools?.remove(); continue; }
      if (!tools) { tools = this.makeTools(b); b.element.append(tools); }
      const select = tools.querySelector('select');
      const key = JSON.stringify([this.app.pages, b.layout.page]);
      if (select.dataset.key !== key) {
        select.dataset.key = key;
        select.replaceChildren(...this.app.pages.map((p) => el('option', { value: p, text: p })));
        select.value = b.layout.page;
      }
    }
    this.several.show();
  }

  /** Edit mode on a page with nothing on it: the grid shows, and a note says where to add. */
  showEmptyPage() {
    const grid = this.app.grid;
    if (!grid) return;
    const page = this.app.currentPage;
    const empty = this.editing && ![...this.app.blocks.values(), ...this.app.trends.values(), ...this.app.items.values()].some((b) => !b.element.hidden);
    let note = document.getElementById('empty-page');
    if (!empty) { note?.remove(); return; }
    if (!note) {
      note = el('div', { id: 'empty-page', class: 'empty-page' },
        el('p', { class: 'empty-text' }),
        el('button', { type: 'button', class: 'primary', text: 'Add block', onclick: () => this.openAddForm() }));
    }
    note.querySelector('.empty-text').textContent = `Page ${page || ''} is empty. Add a block or a trend panel: it goes to the top left of the grid, and you drag it from there.`;
    // The layout library makes widgets of its .grid-stack-item children only: the note stays a plain child.
    if (note.parentElement !== grid) grid.prepend(note);
  }

  makeTools(b) {
    const label = () => b.label;
    const btn = (cls, text, name, change) => el('button', {
      type: 'button', class: cls, text, title: name, 'aria-label': `${name}: ${label()}`,
      onclick: () => { const l = b.layout; const c = change(l); if (c) this.setLayout(b, c); },
    });
    const select = el('select', { class: 'tool-page', 'aria-label': `Page of ${label()}` });
    select.addEventListener('change', () => this.setLayout(b, { page: select.value, y: 0 }));
    return el('div', { class: 'block-tools', role: 'group', 'aria-label': `Arrange ${label()}` },
      btn('move-left', '← Left', 'Move left', (l) => l.x > 0 && { x: l.x - 1 }),
      btn('move-right', 'Right →', 'Move right', (l) => l.x + l.w < GRID_COLUMNS && { x: l.x + 1 }),
      btn('move-up', '↑ Up', 'Move up', (l) => l.y > 0 && { y: l.y - 1 }),
      btn('move-down', '↓ Down', 'Move down', (l) => ({ y: l.y + 1 })),
      btn('narrower', 'Narrower', 'Narrower', (l) => l.w > 1 && { w: l.w - 1 }),
      btn('wider', 'Wider', 'Wider', (l) => l.x + l.w < GRID_COLUMNS && { w: l.w + 1 }),
      btn('shorter', 'Shorter', 'Shorter', (l) => l.h > 1 && { h: l.h - 1 }),
      btn('taller', 'Taller', 'Taller', (l) => l.h < 8 && { h: l.h + 1 }),
      select,
      el('button', { type: 'button', class: 'choose', text: 'Select', 'aria-pressed': String(this.several.selection.has(b.name)), 'aria-label': `Select ${label()}`, onclick: () => this.several.selection.toggle(b.name) }),
      el('button', { type: 'button', class: 'remove', text: 'Remove', 'aria-label': `Remove ${label()}`, onclick: () => this.removeBlock(b) }),
    );
  }

  /** Grid cell size (width, height) in pixels, gaps included. */
  cell() { return this.app.gridView.cell(); }
}

