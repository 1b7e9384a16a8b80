// The dashboard's grid: the items of every page (blocks, and any other kind
// registered here) and where they stand. Wider than a phone, every item
// stands at the host's place (x, y, w, h in GRID_COLUMNS columns that scale
// with the width), in the normal view and in edit mode alike: the view is a
// CSS grid with each item in its cells, edit mode the grid layout library
// (loaded only then) with the same cells and insets. On a phone one column
// in reading order (rows, then columns). The places always come from the
// host: a drag or resize, with every neighbour it pushed aside, ends in one
// request, and the grid follows the answer.

/** Columns of the host's layout grid. */
export const GRID_COLUMNS = 4;
/** Row height and gap of the grid, in pixels (style.css uses the same). */
export const ROW_PX = 230;
export const GAP_PX = 12;
/** Below this window width one column is shown (a phone). */
export const ONE_COLUMN_BELOW_PX = 701;
/** Most rows one item spans (the host's limit). */
export const MAX_ROWS = 8;
const LIBRARY_JS = '/vendor/gridstack/gridstack-all.js';
const LIBRARY_CSS = '/vendor/gridstack/gridstack.min.css';

/**
 * Item kinds the grid can hold, by the name their records carry. A kind is
 * `create(record, app)` → an item with `element`, `layout` ({x, y, w, h,
 * page}), `update(record)`, `destroy()` and `setInputEnabled(on)`.
 */
const ITEM_KINDS = new Map();
export function registerItemKind(kind, create) { ITEM_KINDS.set(kind, create); }
export function itemKind(kind) { return ITEM_KINDS.get(kind); }

/**
 * Places an item's element as layout `l` says: its spans and cell in the
 * grid's CSS. Returns its order in the normal view's flow (rows, then
 * columns; an item without a row comes last).
 */
export function placeElement(element, l) {
  element.style.setProperty('--span-w', String(Number.isInteger(l.w) && l.w > 1 ? Math.min(l.w, GRID_COLUMNS) : 1));
  element.style.setProperty('--span-h', String(Number.isInteger(l.h) && l.h > 1 ? Math.min(l.h, MAX_ROWS) : 1));
  element.style.setProperty('--x', String((Number.isInteger(l.x) ? l.x : 0) + 1));
  element.style.setProperty('--y', String((Number.isInteger(l.y) ? l.y : 0) + 1));
  return order(l);
}

let libraryLoad = null;
/** Loads the layout library once (a script and its style sheet); resolves to its constructor. */
function loadLibrary() {
  if (globalThis.GridStack) return Promise.resolve(globalThis.GridStack);
  libraryLoad ??= new Promise((resolve, reject) => {
    const css = document.createElement('link');
    css.rel = 'stylesheet';
    css.href = LIBRARY_CSS;
    document.head.append(css);
    const s = document.createElement('script');
    s.src = LIBRARY_JS;
    s.onload = () => (globalThis.GridStack ? resolve(globalThis.GridStack) : reject(new Error('no layout library')));
    s.onerror = () => { libraryLoad = null; s.remove(); reject(new Error('the layout library could not be loaded')); };
    document.head.append(s);
  });
  return libraryLoad;
}

export class GridView {
  /**
   * `onArrange([{ item, layout }])` hears a finished drag or resize: the new
   * x, y, w, h of every item it moved (the one dragged and the neighbours it
   * pushed aside); it sends one request, the host's answer moves them.
   */
  /**
   * @param {HTMLElement} element
   * @param {{ onArrange?: (moves: object[]) => void, onError?: (text: string) => void }} [hooks]
   */
  constructor(element, { onArrange = () => {}, onError = () => {} } = {}) {
    this.element = element;
    this.onArrange = onArrange;
    this.onError = onError;
    this.items = new Set();
    this.editing = false;
    this.stack = null;        // the layout library's grid, in edit mode only
    this.wrappers = new Map(); // item → its wrapper in edit mode
    this.page = '';
  }

  add(item) {
    this.items.add(item);
    this.element.appendChild(item.element);
  }

  remove(item) {
    this.items.delete(item);
    const w = this.wrappers.get(item);
    if (w && this.stack) this.stack.removeWidget(w, false, false);
    this.unwrap(item);
    item.destroy();
  }

  /** Normal-view order: the model's rows, then columns; the CSS grid reflows it to the width. */
  sort() {
    const list = [...this.items].sort((a, c) => (a.order ?? order(a.layout)) - (c.order ?? order(c.layout)) || (a.handle ?? 0) - (c.handle ?? 0));
    list.forEach((it, i) => { it.element.style.order = String(i); });
  }

  /** Shows the items of `page` (all of them when there are no pages), hides the rest. */
  showPage(page) {
    this.page = page;
    for (const it of this.items) {
      const here = !page || !it.layout?.page || it.layout.page === page;
      if (it.element.hidden === here) it.element.hidden = !here;
    }
    this.syncEditLayout();
  }

  /** Edit mode on or off. Resolves once the edit layout is in place (or could not be made). */
  async setEditing(on) {
    this.editing = on;
    this.element.classList.toggle('editing', on);
    if (!on) { this.leaveEditLayout(); return false; }
    if (!this.narrow && typeof matchMedia === 'function') {
      this.narrow = matchMedia(`(max-width: ${ONE_COLUMN_BELOW_PX - 1}px)`);
      this.narrow.addEventListener('change', () => { if (this.editing) this.applyEditLayout(); });
    }
    return this.applyEditLayout();
  }

  /**
   * The edit layout for the window's width: on a phone the plain grid's one
   * column keeps the model's order (the host's four-column places cannot be
   * shown there) and the arrange buttons move blocks; wider, the library.
   */
  async applyEditLayout() {
    if (this.narrow?.matches) { this.leaveEditLayout(); return false; }
    let GridStack;
    try { GridStack = await loadLibrary(); } catch (err) {
      this.onError(`Dragging is not available (${err.message}); the block's arrange buttons still work.`);
      return false;
    }
    if (!this.editing || this.stack || this.narrow?.matches) return !!this.stack;
    this.element.classList.add('grid-stack');
    this.stack = GridStack.init({
      column: GRID_COLUMNS, cellHeight: ROW_PX + GAP_PX, margin: GAP_PX / 2, float: true, animate: false,
      handle: '.block > header', draggable: { cancel: 'button, select, input, textarea, option' },
      resizable: { handles: 'se' }, alwaysShowResizeHandle: true,
    }, this.element);
    this.stack.on('dragstart resizestart', () => { this.busy = true; });
    this.stack.on('dragstop resizestop', () => this.finished());
    this.syncEditLayout();
    return true;
  }

  /**
   * A drag or resize ended: one request for every item now off its host
   * place. The items go back to the host's places at once, marked as
   * waiting, and move when the host's answer (their new layouts) arrives; a
   * refusal leaves them where they were.
   */
  finished() {
    this.busy = false;
    const moved = [];
    for (const [item, w] of this.wrappers) {
      const n = w.gridstackNode;
      if (n && !same(n, item.layout)) moved.push({ item, layout: { x: n.x, y: n.y, w: n.w, h: n.h } });
    }
    for (const { item } of moved) item.element.classList.add('arranging');
    if (moved.length) this.onArrange(moved);
    // After the library has finished its own end of the drag (it still holds the widget now).
    clearTimeout(this.syncTimer);
    this.syncTimer = setTimeout(() => this.syncEditLayout({ force: true }), 0);
  }

  /**
   * Puts the edit layout on the host's places: the current page's items as
   * widgets at their layout, the others out of it.
   */
  syncEditLayout({ force = false } = {}) {
    if (!this.stack || this.busy) return;
    const want = [...this.items].filter((it) => !it.element.hidden);
    const wanted = new Set(want);
    let changed = force || want.length !== this.wrappers.size;
    for (const it of want) {
      const n = this.wrappers.get(it)?.gridstackNode;
      if (!n || !same(n, it.layout)) changed = true;
    }
    if (!changed) return;
    this.stack.batchUpdate();
    try {
      // Taken out and put back at the host's places: moving one at a time could push the others.
      this.stack.removeAll(false);
      for (const [it] of [...this.wrappers]) if (!wanted.has(it)) this.unwrap(it);
      for (const it of want) {
        const w = this.wrap(it);
        const l = it.layout;
        this.stack.makeWidget(w, { x: l.x, y: l.y, w: l.w, h: l.h, minW: 1, minH: 1, maxW: GRID_COLUMNS, maxH: MAX_ROWS });
      }
    } finally { this.stack.batchUpdate(false); }
  }

  /** The host answered (a new layout, or a refusal): the item goes where the host has it. */
  settle(item) {
    if (item) item.element.classList.remove('arranging');
    else for (const it of this.items) it.element.classList.remove('arranging');
    this.syncEditLayout({ force: true });
  }

  wrap(item) {
    let w = this.wrappers.get(item);
    if (w) return w;
    w = document.createElement('div');
    w.className = 'grid-stack-item';
    const content = document.createElement('div');
    content.className = 'grid-stack-item-content';
    w.append(content);
    item.element.replaceWith(w);
    content.append(item.element);
    this.wrappers.set(item, w);
    return w;
  }

  unwrap(item) {
    const w = this.wrappers.get(item);
    if (!w) return;
    this.wrappers.delete(item);
    w.replaceWith(item.element);
  }

  leaveEditLayout() {
    clearTimeout(this.syncTimer);
    if (!this.stack) return;
    this.stack.destroy(false);
    this.stack = null;
    this.busy = false;
    for (const it of [...this.wrappers.keys()]) { this.unwrap(it); it.element.classList.remove('arranging'); }
    this.element.classList.remove('grid-stack');
    for (const c of [...this.element.classList]) if (/^gs-|^grid-stack-/.test(c)) this.element.classList.remove(c);
    this.element.removeAttribute('style');
    this.element.removeAttribute('gs-column');
  }

  /** One grid cell in pixels (width and height, gap included). */
  cell() {
    const g = this.element.getBoundingClientRect();
    const cols = this.stack ? this.stack.getColumn() : GRID_COLUMNS;
    return { w: g.width / cols, h: ROW_PX + GAP_PX };
  }
}

/**
 * The first free place for a `w` × `h` item on `page` among `layouts`: the
 * top row first, then left to right.
 */
export function firstFreePlace(layouts, page, w, h) {
  const here = layouts.filter((l) => l.page === page);
  for (let y = 0; y < 200 - h; y++) {
    for (let x = 0; x + w <= GRID_COLUMNS; x++) {
      if (!here.some((o) => x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h)) return { x, y, w, h, page };
    }
  }
  return { x: 0, y: 0, w, h, page };  // a full page: the host refuses it in words
}

function order(l) {
  return (Number.isFinite(l?.y) ? l.y : 1e6) * 1e4 + (Number.isFinite(l?.x) ? l.x : 0);
}
function same(n, l) { return n.x === l.x && n.y === l.y && n.w === l.w && n.h === l.h; }
