// The dashboard page: the store (what the host said), the views that draw
// from it (the grid of blocks, the page tabs, the header's status) and the
// actions that turn what the user does into requests.

import { createTransport, WireLog } from '../core/transport.js';
import { Block } from '../blocks/block.js';
import { FrameLoop, VisibilityTracker } from './loop.js';
import { Inspector } from '../editor/inspector.js';
import { AlarmPanel } from '../alarms/alarms.js';
import { Editor } from '../editor/editor.js';
import { Store } from '../core/store.js';
import { Actions } from '../core/actions.js';
import { GridView, registerItemKind, itemKind } from '../layout/grid.js';
import { TrendPanel, syncTrends } from '../trends/trend-panel.js';
import { syncItems } from '../items/grid-item.js';
import { valueState } from '../blocks/availability.js';
import { setUnavailable } from '../ui/unavailable.js';
import { viewContext } from './view-context.js';

/** No frame for this long (the host sends its model every 100 ms) and every block shows no data. */
export const STALE_AFTER_MS = 1000;
const STALE_CHECK_MS = 200;

// Blocks are the grid's first item kind; another kind registers itself the same way.
// Items get the views' context (view-context.js), not the app.
registerItemKind('block', (record, app) => new Block(record, app.context));
registerItemKind('trend', (def, app) => new TrendPanel(def, app.context));

export class App {
  /**
   * The page's elements; any but the grid may be missing (a test page).
   * @param {{ grid: HTMLElement, status?: HTMLElement | null, title?: HTMLElement | null, errors?: HTMLElement | null, inspectorRoot?: HTMLElement | null }} elements
   */
  constructor({ grid, status, title, errors, inspectorRoot }) {
    this.grid = grid;
    this.statusEl = status;
    this.titleEl = title;
    this.errorsEl = errors;
    this.store = new Store();
    this.context = viewContext(this);
    this.blocks = new Map();
    this.trends = new Map();  // trend panels by name
    this.items = new Map();   // texts, values, images, tables and page buttons by name
    this.loop = new FrameLoop();
    this.visibility = new VisibilityTracker(this.loop);
    this.log = new WireLog();
    this.gridView = new GridView(grid, {
      onArrange: (moves) => this.editor?.arranged(moves),
      onError: (text) => this.showError(text),
    });
    this.inspector = inspectorRoot ? new Inspector(inspectorRoot, this.context) : null;
    this.actions = new Actions(this);
    // The dashboard's page shown (the host has the pages).
    this.currentPage = pageFromUrl();
    this.editor = null;
    /** @type {AlarmPanel | null} the alarm list and banner, made by start() */
    this.alarms = null;
    this.store.subscribe((changes) => this.draw(changes));
    this.transport = createTransport({ onMessage: (m) => this.onMessage(m), onStatus: (s) => this.store.setLink(s), log: this.log });
    this.staleTimer = setInterval(() => this.checkStale(), STALE_CHECK_MS);
  }

  get connected() { return this.store.connected; }
  get pages() { return this.store.pages; }
  get messages() { return this.store.counts.messages; }
  get batches() { return this.store.counts.batches; }
  get hellos() { return this.store.counts.hellos; }
  get lastFrameAt() { return this.store.lastFrameAt; }
  /** The host's wall clock now (ms): where a trend panel's first window ends. */
  get hostNow() { return this.store.hostNow(); }

  /** Sends a request (see actions.js); 0 when it was not sent. */
  send(obj, opts) { return this.actions.send(obj, opts); }

  select(block) { this.inspector?.open(block); }
  observeVisibility(block) { this.visibility.observe(block); }

  /** Every frame from the host goes into the store; the store tells the views (draw). */
  onMessage(frame) {
    this.store.apply(frame);
    if (this.anyStale) this.checkStale();
  }

  /** The views follow the store's changes, in the order the host sent them. */
  draw(changes) {
    for (const c of changes) {
      try {
        switch (c.kind) {
          case 'link': this.linkChanged(c.status); break;
          case 'hello': this.onHello(c); break;
          case 'block': this.onBlock(c.record); break;
          case 'param': this.blocks.get(c.handle)?.applyParam(c.name, c.value); break;
          case 'value': this.onValue(c); break;
          case 'model': this.onModel(c.message, c.at); break;
          case 'error': this.onError(c); break;
          case 'saved': this.lastSaved = c.path; this.editor?.onSaved(); this.showError(`Model saved to ${this.lastSaved}.`); break;
          case 'edited': this.editor?.onEdited(c.message); break;
          default: break;
        }
      } catch (err) {
        console.warn('change not drawn', c.kind, err);
      }
    }
  }

  /**
   * The host's word on how its model started, in the header until dismissed;
   * the same word again (a reconnect) is not shown twice.
   */
  showNotice(notice) {
    const key = notice ? `${notice.code}:${notice.text}` : '';
    let el = document.getElementById('start-notice');
    if (!notice || key === this.dismissedNotice) { el?.remove(); return; }
    if (el?.dataset.key === key) return;
    el?.remove();
    el = document.createElement('p');
    el.id = 'start-notice';
    el.className = 'start-notice';
    el.setAttribute('role', 'status');
    el.dataset.key = key;
    el.dataset.code = notice.code;
    const text = document.createElement('span');
    text.textContent = notice.text;
    const close = document.createElement('button');
    close.type = 'button';
    close.textContent = 'Dismiss';
    close.addEventListener('click', () => { this.dismissedNotice = key; el.remove(); });
    el.append(text, ' ', close);
    (this.statusEl || document.body.firstElementChild)?.after(el);
  }

  linkChanged(s) {
    if (s !== 'open') {
      // Writes still waiting for an answer can no longer get one (said first, while they are known).
      this.actions.linkLost();
      for (const b of this.blocks.values()) b.connectionLost();
    }
    this.showStatus();
    this.checkStale();
  }

  showStatus() {
    const save = document.getElementById('save');
    setUnavailable(save, this.connected ? '' : 'Not connected to the host.');
    if (!this.statusEl) return;
    const link = this.store.link;
    const s = this.connected ? 'open' : link.open ? 'connecting' : link.everOpen ? 'closed' : 'connecting';
    this.statusEl.textContent = s === 'open' ? 'Connected' : s === 'connecting' ? 'Connecting…' : 'Disconnected: controls are off until the host is back';
    // The header keeps one line: a long state is cut, and said in full on hover.
    this.statusEl.title = this.statusEl.textContent;
    this.statusEl.dataset.state = s;
  }

  showError(text) {
    if (!this.errorsEl) return;
    this.errorsEl.textContent = text;
    clearTimeout(this.errorTimer);
    this.errorTimer = setTimeout(() => { this.errorsEl.textContent = ''; }, 6000);
  }

  /** The host's newest error text when it came within the last two seconds, else ''. */
  get recentError() { return performance.now() - (this.lastErrorAt ?? -Infinity) < 2000 ? this.lastError : ''; }

  onError({ id, message, field, text }) {
    this.lastError = message;
    this.lastErrorAt = performance.now();
    this.actions.refused(id, message, typeof text === 'string' ? { field, text } : {});
    this.showError(this.lastError || 'The host refused a request.');
  }

  /** The greeting: every block record, in one pass; blocks the host no longer has are destroyed. */
  onHello({ records, removed, first }) {
    this.showNotice(this.store.notice);
    const model = this.store.model;
    if (this.titleEl && model.name && !this.titleEl.dataset.fixed && this.titleEl.textContent !== `Dashboard: ${model.name}`) {
      // A narrow header shows the model's name alone.
      const lead = document.createElement('span');
      lead.className = 'title-lead';
      lead.textContent = 'Dashboard: ';
      this.titleEl.replaceChildren(lead, model.name);
    }
    const now = performance.now();
    for (const info of records) {
      // The greeting is the truth: whatever the user did before it is dropped, not sent.
      this.blocks.get(info.handle)?.connectionLost();
      this.placeRecord(info, { greeting: true });
      // The host may have restarted: report cached values again.
      const b = this.blocks.get(info.handle);
      if (b) { b.lastCachedText = ''; b.scheduleCachedValues(); b.lastDataAt = now; }
    }
    for (const h of removed) this.dropBlock(h);
    syncTrends(this, this.store.trends, { greeted: first });
    syncItems(this, this.store.items);
    this.gridView.sort();
    this.showPage(this.currentPage);
    this.editor?.hostChanged();
    this.showStatus();
    this.checkStale();
    this.inspector?.hostChanged();
    this.editor?.dataPanel?.hostChanged();
    document.body.dataset.ready = 'true';
  }

  /** A record of one block (a new block, or one the host changed). */
  onBlock(info) {
    this.placeRecord(info);
    this.gridView.sort();
    this.showPage(this.currentPage);
    this.editor?.hostChanged();
  }

  placeRecord(info, { greeting = false } = {}) {
    let b = this.blocks.get(info.handle);
    if (b) b.update(info, { greeting });
    else {
      b = itemKind('block')(info, this);
      this.blocks.set(info.handle, b);
      this.gridView.add(b);
      if (this.editor?.editing) b.setInputEnabled(false);
    }
    this.inspector?.refresh(b);
    return b;
  }

  dropBlock(handle) {
    const b = this.blocks.get(handle);
    if (!b) return;
    this.blocks.delete(handle);
    this.gridView.remove(b);
  }

  /** The page (tab) shown: a page the host has, else the first. Blocks of other pages are hidden. */
  showPage(name) {
    const page = this.pages.includes(name) ? name : this.pages[0] ?? '';
    this.currentPage = page;
    this.gridView.showPage(page);
    this.editor?.hostChanged();
    this.renderTabs();
    this.showTitle();
    if (page && pageFromUrl() !== page && this.pages.length > 1) history.replaceState(null, '', `#page=${encodeURIComponent(page)}`);
  }

  /** The browser tab says the model and the page shown: "<model> — <page>". */
  showTitle() {
    const model = this.store.model?.name;
    if (!model) return;
    const title = this.currentPage ? `${model} — ${this.currentPage}` : model;
    if (document.title !== title) document.title = title;
  }

  /** The tab bar: shown when there is more than one page, or while editing. */
  renderTabs() {
    const nav = document.getElementById('pages');
    if (!nav) return;
    const show = this.pages.length > 1 || !!this.editor?.editing;
    nav.hidden = !show;
    const list = /** @type {HTMLElement | null} */ (nav.querySelector('.tab-list'));
    if (!list) return;
    const key = JSON.stringify([this.pages, this.currentPage]);
    if (list.dataset.key === key) return;
    list.dataset.key = key;
    list.replaceChildren(...this.pages.map((p) => {
      const a = document.createElement('a');
      a.href = `#page=${encodeURIComponent(p)}`;
      a.className = 'tab';
      a.setAttribute('role', 'tab');
      a.setAttribute('aria-selected', String(p === this.currentPage));
      a.textContent = p;
      return a;
    }));
  }

  onValue({ handle, value, at }) {
    const b = this.blocks.get(handle);
    if (b && b.sourceGood()) { b.setIncoming(value); b.lastDataAt = at; }
  }

  onModel(msg, now) {
    // A value that is not good (waiting, stale, bad) is no reading of anything now: it is not drawn.
    for (const b of this.blocks.values()) {
      b.onModelFrame(now);
      const t = b.bindingTarget;
      if (!t || b.bindingKind === 'none' || !b.sourceGood()) continue;
      b.lastDataAt = now;
      const src = b.bindingKind === 'parameter' ? msg.parameters : b.bindingKind === 'variable' ? msg.variables : b.bindingKind === 'signal' ? msg.signals : null;
      const v = src && typeof src === 'object' ? src[t] : undefined;
      if (typeof v === 'number' && Number.isFinite(v) && v !== b.value) b.setIncoming(v);
    }
    for (const p of this.trends.values()) p.onModel?.(msg, now);
    for (const p of this.items.values()) p.onModel(msg);
    this.checkStale();
  }

  /**
   * Puts every block into or out of its no-data state (by its value's
   * quality, or for all when the host is silent or gone), and tells the trend
   * panels the time; runs on a timer and on every model frame, so ages count on.
   */
  checkStale(now = performance.now()) {
    const silent = !this.connected || now - this.store.lastFrameAt > STALE_AFTER_MS;
    const hostNow = this.store.hostNow();
    let any = false;
    for (const b of this.blocks.values()) {
      const state = valueState({ silentForMs: silent ? now - b.lastDataAt : NaN, stamp: b.valueStamp(), hostNow });
      b.setValueState(state, now);
      any ||= !state.live;
    }
    for (const p of this.trends.values()) p.tick?.(now);
    for (const p of this.items.values()) p.tick(now);
    this.anyStale = any;
  }

  /** Light or dark; the drawings take their colours again. */
  setTheme(theme) {
    applyTheme(theme);
    for (const b of this.blocks.values()) { b.needsBuild = true; b.markDirty(); }
  }

  /** Blocks in page order, for tests. */
  list() { return [...this.blocks.values()].sort((a, c) => Number(a.element.style.order) - Number(c.element.style.order)); }
}

/** The page the address names (#page=NAME), or ''. */
export function pageFromUrl() {
  const m = /(?:^#|&)page=([^&]*)/.exec(location.hash);
  try { return m ? decodeURIComponent(m[1]) : ''; } catch { return ''; }
}

function applyTheme(theme) {
  document.documentElement.dataset.theme = theme;
  const btn = document.getElementById('theme-toggle');
  if (btn) btn.setAttribute('aria-pressed', String(theme === 'dark'));
}

export function start() {
  const stored = (() => { try { return localStorage.getItem('vx-theme'); } catch { return null; } })();
  // ?theme=dark or ?theme=light: for screens with no theme button (the operator and kiosk views).
  const asked = new URLSearchParams(location.search).get('theme');
  applyTheme(asked === 'dark' || asked === 'light' ? asked : stored || (matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light'));
  const app = new App({
    grid: document.getElementById('grid'), status: document.getElementById('status'),
    title: document.getElementById('title'), errors: document.getElementById('errors'),
    inspectorRoot: document.getElementById('inspector'),
  });
  document.getElementById('theme-toggle')?.addEventListener('click', () => {
    const next = document.documentElement.dataset.theme === 'dark' ? 'light' : 'dark';
    app.setTheme(next);
    try { localStorage.setItem('vx-theme', next); } catch { /* private mode */ }
  });
  document.getElementById('save')?.addEventListener('click', () => {
    if (!app.actions.save()) app.showError('Model not saved: not connected to the host.');
  });
  app.alarms = new AlarmPanel(app.context, { banner: document.getElementById('alarm-banner'), list: document.getElementById('alarms'), headerButton: document.getElementById('alarms-open') });
  // A bookmarked or typed address names the page to show.
  addEventListener('hashchange', () => app.showPage(pageFromUrl()));
  app.editor = new Editor(app);
  globalThis.vxApp = app;
  return app;
}
