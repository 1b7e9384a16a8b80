// Several items at once in edit mode (blocks, trend panels and the other
// items): chosen by click (Shift or Ctrl + click adds one, each item's
// Select button by keyboard), copied, pasted onto the page shown (any page),
// duplicated, moved together with the arrow keys as one set_layouts and
// removed together. A paste, a duplicate and a removal of several are one
// undo step: the host takes them as one edit each, in order, and what it
// refused is left out of the step.

import { GRID_COLUMNS } from '../layout/grid.js';
import { EDIT } from '../core/wire.js';
import { el } from '../ui/dom.js';
import { setUnavailable } from '../ui/unavailable.js';
import { Selection } from './selection.js';
import { MAKE, pasteRequests, shiftedPlaces } from './clipboard.js';

export class SeveralAtOnce {
  /** `editor` sends the requests and keeps the undo history. */
  constructor(editor) {
    this.editor = editor;
    this.app = editor.app;
    this.selection = new Selection(() => this.show());
    this.batchWait = new Map();  // request id → its answer's callback, for edits sent together
    this.clipboard = null;
    this.page = undefined;
    addEventListener('keydown', (e) => this.keys(e));
    this.app.grid?.addEventListener?.('click', (e) => this.click(e));
  }

  /** The edit bar's buttons. */
  buttons() {
    return [
      el('button', { type: 'button', id: 'copy-items', text: 'Copy', title: 'Copy the chosen items (Ctrl+C)', onclick: () => this.copy() }),
      el('button', { type: 'button', id: 'paste-items', text: 'Paste', title: 'Paste onto the page shown (Ctrl+V)', onclick: () => this.paste() }),
      el('button', { type: 'button', id: 'duplicate-items', text: 'Duplicate', title: 'Duplicate the chosen items (Ctrl+D)', onclick: () => this.duplicate() }),
      el('button', { type: 'button', id: 'remove-items', text: 'Remove chosen', title: 'Remove the chosen items (Delete)', onclick: () => this.remove() }),
      el('span', { id: 'chosen-count', class: 'chosen-count', role: 'status' }),
    ];
  }

  /** The host took request `id`: true when it was one of several sent together (answered here). */
  answered(id) {
    const w = this.batchWait.get(id);
    if (!w) return false;
    this.batchWait.delete(id);
    this.app.actions.answered(id);
    this.app.gridView.settle();
    this.editor.unsaved = true;
    w();
    return true;
  }

  /** Another page shown: nothing of it is chosen yet. */
  pageShown(page) {
    if (page === this.page) return;
    this.page = page;
    this.selection.clear();
  }

  /** The chosen items of the page shown. */
  chosen() { return this.selection.of(this.editor.allItems().filter((it) => !it.element.hidden)); }

  copy() {
    const c = this.chosen();
    if (!c.length) { this.editor.say('Choose what to copy first: click it (Shift or Ctrl + click for more).'); return; }
    this.clipboard = c.map((it) => this.editor.recordOf(it));
    this.app.showError(`Copied ${c.length === 1 ? c[0].label : `${c.length} items`}: Paste puts ${c.length === 1 ? 'it' : 'them'} on the page shown.`);
    this.show();
  }

  /** Copies of `records` on the page shown, each at its first free place: one undo step. */
  paste(records = this.clipboard) {
    if (!records?.length) { this.editor.say('Nothing copied yet.'); return; }
    const all = this.editor.allItems();
    const steps = pasteRequests(records, new Set(all.map((it) => it.name)), all.map((it) => it.layout), this.app.currentPage || this.app.pages[0]);
    this.batch(steps.map((s) => ({ redo: [s.command, s.args], undo: s.undo })), (done) => {
      const names = done.map((s) => s.redo[1][0].name);
      if (names.length) { this.selection.names = new Set(names); this.show(); }
    });
  }

  duplicate() { const c = this.chosen(); if (c.length) this.paste(c.map((it) => this.editor.recordOf(it))); }

  remove() {
    const c = this.chosen();
    if (!c.length) return;
    this.batch(c.map((it) => {
      const r = this.editor.recordOf(it);
      return { redo: [MAKE[r.kind][1], [it.name]], undo: [MAKE[r.kind][0], [r.arg]] };
    }));
  }

  /** Moves the chosen items by dx, dy cells: one set_layouts, one undo step. */
  move(dx, dy) {
    const c = this.chosen();
    const key = (it) => (it.isTrend ? 'trend' : it.isItem ? 'item' : 'block');
    const next = shiftedPlaces(c, dx, dy, key, GRID_COLUMNS);
    if (next) this.editor.request(EDIT.setLayouts, next, [EDIT.setLayouts, shiftedPlaces(c, 0, 0, key, GRID_COLUMNS)]);
  }

  /**
   * Sends `steps` ({redo, undo} requests) together as one undo step: undo
   * sends their undos in the reverse order. A step the host refused is left
   * out of it. `then(done)` hears the steps the host took.
   * @param {(done: { redo: any[], undo: any }[]) => void} [then]
   */
  batch(steps, then = () => {}) {
    const answers = new Array(steps.length);
    const sent = this.sendAll(steps.map((s) => s.redo), answers, () => {
      const done = steps.filter((_, i) => answers[i] === true);
      const refused = answers.find((a) => a !== true);
      if (refused) this.editor.say(`Refused: ${refused}`);
      if (!done.length) return;
      this.editor.remember({ replay: (direction, finish) => {
        const list = direction === 'undo' ? done.map((s) => s.undo).reverse() : done.map((s) => s.redo);
        const replies = new Array(list.length);
        return this.sendAll(list, replies, () => { const r = replies.find((a) => a !== true); finish(!r, r ? `Refused: ${r}` : ''); });
      } });
      then(done);
    });
    if (!sent) this.editor.say(this.app.connected ? 'Not allowed.' : 'Not connected to the host: nothing was changed.');
  }

  /** Sends every [command, args] of `list`; `answers[i]` becomes true or the refusal; `finish()` once all are answered. */
  sendAll(list, answers, finish) {
    let left = list.length;
    const one = (i, answer) => { answers[i] = answer; if (--left === 0) finish(); };
    for (let i = 0; i < list.length; i++) {
      const [command, args] = list[i];
      const id = this.app.actions.edit(command, args, (text, info) => one(i, info?.lost ? 'the connection was lost' : text));
      if (!id) { for (let j = i; j < list.length; j++) answers[j] = 'not sent'; left -= list.length - i; if (left === 0) finish(); return i > 0; }
      this.batchWait.set(id, () => one(i, true));
    }
    if (!list.length) finish();
    return true;
  }

  /** The keys of several at once, in edit mode, outside the forms. */
  keys(e) {
    if (!this.editor.editing || e.target.closest?.('input, select, textarea, dialog, form')) return;
    const mod = e.ctrlKey || e.metaKey;
    const arrows = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (mod && e.key === 'c' && this.selection.size) this.copy();
    else if (mod && e.key === 'v' && this.clipboard?.length) this.paste();
    else if (mod && e.key === 'd' && this.selection.size) this.duplicate();
    else if ((e.key === 'Delete' || e.key === 'Backspace') && this.selection.size) this.remove();
    else if (!mod && arrows[e.key] && this.selection.size) this.move(...arrows[e.key]);
    else if (e.key === 'Escape' && this.selection.size) this.selection.clear();
    else return;
    e.preventDefault();
  }

  /** A click on an item (not on its controls) chooses it; Shift or Ctrl + click adds or takes it away. */
  click(e) {
    if (!this.editor.editing || e.target.closest?.('button, select, input, textarea, a, form, label')) return;
    const section = e.target.closest?.('section.block');
    const it = section && this.editor.allItems().find((x) => x.element === section);
    const more = e.shiftKey || e.ctrlKey || e.metaKey;
    if (!it) { if (!more) this.selection.clear(); return; }
    if (more) this.selection.toggle(it.name); else this.selection.only(it.name);
  }

  /** Marks the chosen items and says how many on the bar. */
  show() {
    for (const it of this.editor.allItems()) {
      const on = this.selection.has(it.name);
      it.element.classList.toggle('chosen', on);
      it.element.querySelector(':scope > .block-tools .choose')?.setAttribute('aria-pressed', String(on));
    }
    const n = this.chosen().length;
    const count = document.getElementById('chosen-count');
    if (count) count.textContent = n ? `${n} chosen` : '';
    for (const id of ['copy-items', 'duplicate-items', 'remove-items']) setUnavailable(document.getElementById(id), n ? '' : 'Choose items first: click one, Shift or Ctrl + click for more.');
    setUnavailable(document.getElementById('paste-items'), this.clipboard?.length ? '' : 'Copy something first.');
  }
}
