// The dashboard page: connects to the host, keeps one Block per block of the
// model and routes every message to it.

import { createTransport, WireLog } from './transport.js';
import { Block } from './block.js';
import { FrameLoop, VisibilityTracker } from './loop.js';
import { Inspector } from './inspector.js';
import { AlarmPanel } from './alarms.js';
import { Editor } from './editor.js';
// Trend panels live in the grid beside the blocks (trend-panel.js).
import { syncTrends } from './trend-panel.js';

/** No frame for this long (the host sends its model every 100 ms) and every block shows no data. */
export const STALE_AFTER_MS = 1000;
const STALE_CHECK_MS = 200;

export class App {
  constructor({ grid, status, title, errors, inspectorRoot }) {
    Object.assign(this, { grid, statusEl: status, titleEl: title, errorsEl: errors });
    this.blocks = new Map();
    this.trends = new Map();  // trend panels by name
    this.byInstance = new Map();
    this.loop = new FrameLoop();
    this.visibility = new VisibilityTracker(this.loop);
    this.log = new WireLog();
    this.inspector = inspectorRoot ? new Inspector(inspectorRoot, this) : null;
    this.messages = 0;
    // Connected = the socket is open and the host has greeted us on it.
    this.linkOpen = false;
    this.greeted = false;
    this.lastFrameAt = -Infinity;
    this.staleSignals = new Set();
    this.requests = new Map();
    this.nextId = 1;
    // The dashboard's pages (tabs) as the host has them, and the one shown.
    this.pages = [];
    this.currentPage = pageFromUrl();
    this.editor = null;
    this.transport = createTransport({ onMessage: (m) => this.onMessage(m), onStatus: (s) => this.setStatus(s), log: this.log });
    this.staleTimer = setInterval(() => this.checkStale(), STALE_CHECK_MS);
  }

  get connected() { return this.linkOpen && this.greeted; }

  /**
   * Sends a frame now, or refuses (returns 0) while not connected: nothing is
   * ever queued for later. Writes carry an id, so a refusal of the host finds
   * its block (`onRefused(message)`). Returns the id.
   */
  send(obj, { onRefused } = {}) {
    // A request the role may not make is not sent; the user is told why (access.js).
    const refusal = this.access?.refusal(obj);
    if (refusal) {
      if (!this.access.isSilent(obj)) this.showError(refusal);
      return 0;
    }
    if (!this.connected) return 0;
    const id = this.nextId++;
    if (!this.transport.send({ ...obj, id })) return 0;
    if (onRefused) {
      this.requests.set(id, onRefused);
      // Only the newest few wait for an answer; the host answers at once or not at all.
      if (this.requests.size > 256) this.requests.delete(this.requests.keys().next().value);
    }
    return id;
  }

  select(block) { this.inspector?.open(block); }
  observeVisibility(block) { this.visibility.observe(block); }

  setStatus(s) {
    this.linkOpen = s === 'open';
    // A new socket must be greeted again before anything is shown as live or sent.
    this.greeted = false;
    if (s !== 'open') {
      this.staleSignals.clear();
      // Writes still waiting for an answer can no longer get one (said first, while they are known).
      const waiting = [...this.requests.values()];
      this.requests.clear();
      for (const cb of waiting) cb('', { lost: true });
      for (const b of this.blocks.values()) b.connectionLost();
    }
    this.showStatus();
    this.checkStale();
    this.alarms?.schedule();
  }

  showStatus() {
    const save = document.getElementById('save');
    if (save) {
      save.setAttribute('aria-disabled', String(!this.connected));
      save.title = this.connected ? '' : 'Not connected to the host';
    }
    if (!this.statusEl) return;
    const s = this.connected ? 'open' : this.linkOpen ? 'connecting' : this.everOpen ? 'closed' : 'connecting';
    this.statusEl.textContent = s === 'open' ? 'Connected' : s === 'connecting' ? 'Connecting…' : 'Disconnected: controls are off until the host is back';
    this.statusEl.dataset.state = s;
  }

  showError(text) {
    if (!this.errorsEl) return;
    this.errorsEl.textContent = text;
    clearTimeout(this.errorTimer);
    this.errorTimer = setTimeout(() => { this.errorsEl.textContent = ''; }, 6000);
  }

  /**
   * Every frame from the host comes through here: one message, or a batch
   * {"type":"batch","messages":[...]} whose messages are handled in order.
   */
  onMessage(frame) {
    this.lastFrameAt = performance.now();
    const isBatch = frame?.type === 'batch';
    if (isBatch) this.batches = (this.batches || 0) + 1;
    const list = isBatch ? (Array.isArray(frame.messages) ? frame.messages : []) : [frame];
    // Blocks only mark themselves dirty here; drawing waits for the next animation frame.
    for (const msg of list) {
      if (isBatch && (!msg || typeof msg !== 'object' || Array.isArray(msg) || msg.type === 'batch')) continue;
      this.messages++;
      try {
        switch (msg?.type) {
          case 'hello': this.onHello(msg); break;
          case 'param': this.blocks.get(msg.handle)?.applyParam(String(msg.name), msg.value); break;
          case 'publish': this.onPublish(msg); break;
          case 'block': this.onBlock(msg.block); break;
          case 'model': this.onModel(msg); break;
          case 'error': this.onError(msg); break;
          case 'alarms': this.alarms?.apply(msg); break;
          case 'saved': this.lastSaved = String(msg.path ?? ''); this.editor?.onSaved(); this.showError(`Model saved to ${this.lastSaved}.`); break;
          case 'edited': this.editor?.onEdited(msg); break;
          default: break;
        }
      } catch (err) {
        console.warn('message ignored', msg?.type, err);
      }
    }
    if (this.anyStale) this.checkStale();
  }

  /** The host's newest error text when it came within the last two seconds, else ''. */
  get recentError() { return performance.now() - (this.lastErrorAt ?? -Infinity) < 2000 ? this.lastError : ''; }

  onError(msg) {
    this.lastError = String(msg.message ?? '');
    this.lastErrorAt = performance.now();
    // An error without an id refuses a frame the host could not read as a request (too
    // large, say): the host answers in order, so it is the newest one still waiting.
    const id = msg.id ?? [...this.requests.keys()].pop();
    const cb = this.requests.get(id);
    if (cb) { this.requests.delete(id); cb(this.lastError); }
    this.showError(this.lastError || 'The host refused a request.');
  }

  onHello(msg) {
    if (!Array.isArray(msg.blocks)) return;
    this.hellos = (this.hellos || 0) + 1;
    this.greeted = this.linkOpen;
    const model = msg.model || {};
    if (this.titleEl && model.name && !this.titleEl.dataset.fixed) this.titleEl.textContent = `Dashboard: ${model.name}`;
    this.pages = Array.isArray(msg.pages) ? msg.pages.filter((p) => typeof p === 'string') : [];
    const seen = new Set();
    for (const info of msg.blocks) {
      if (!info || typeof info.handle !== 'number') continue;
      seen.add(info.handle);
      // The greeting is the truth: whatever the user did before it is dropped, not sent.
      this.blocks.get(info.handle)?.connectionLost();
      // Sorted and indexed once below, not once per block.
      this.onBlock(info, { greeting: true, batch: true });
      // The host may have restarted: report cached values again.
      const b = this.blocks.get(info.handle);
      if (b) { b.lastCachedText = ''; b.scheduleCachedValues(); b.lastDataAt = performance.now(); }
    }
    for (const [h, b] of this.blocks) {
      if (!seen.has(h)) { b.destroy(); this.blocks.delete(h); this.inspector?.blockRemoved?.(b); }
    }
    syncTrends(this, msg.trends);  // trend panels
    this.sortBlocks();
    this.reindex();
    this.showPage(this.currentPage);
    this.editor?.hostChanged();
    this.everOpen = true;
    this.showStatus();
    this.checkStale();
    this.inspector?.hostChanged();
    document.body.dataset.ready = 'true';
  }

  onBlock(info, { greeting = false, batch = false } = {}) {
    if (!info || typeof info.handle !== 'number') return;
    let b = this.blocks.get(info.handle);
    if (b) b.update(info, { greeting });
    else {
      b = new Block(info, this);
      this.blocks.set(info.handle, b);
      this.grid.appendChild(b.element);
      if (this.editor?.editing) b.setInputEnabled(false);
      if (!batch) this.sortBlocks();
    }
    if (!batch) { this.reindex(); this.showPage(this.currentPage); }
    this.inspector?.refresh(b);
  }

  /** The page (tab) shown: a page the host has, else the first. Blocks of other pages are hidden. */
  showPage(name) {
    const page = this.pages.includes(name) ? name : this.pages[0] ?? '';
    this.currentPage = page;
    for (const b of [...this.blocks.values(), ...this.trends.values()]) {
      const here = !page || !b.layout?.page || b.layout.page === page;
      if (b.element.hidden === here) b.element.hidden = !here;
    }
    this.renderTabs();
    if (page && pageFromUrl() !== page && this.pages.length > 1) history.replaceState(null, '', `#page=${encodeURIComponent(page)}`);
  }

  /** The tab bar: shown when there is more than one page, or while editing. */
  renderTabs() {
    const nav = document.getElementById('pages');
    if (!nav) return;
    const show = this.pages.length > 1 || !!this.editor?.editing;
    nav.hidden = !show;
    const list = nav.querySelector('.tab-list');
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

  /** Page order follows the model's layout (row, then column); the grid reflows it to the width. */
  sortBlocks() {
    const list = [...this.blocks.values(), ...this.trends.values()].sort((a, c) => a.order - c.order || a.handle - c.handle);
    list.forEach((b, i) => { b.element.style.order = String(i); });
  }

  reindex() {
    this.byInstance.clear();
    for (const b of this.blocks.values()) if (b.instanceId !== null) this.byInstance.set(b.instanceId, b);
  }

  onPublish(msg) {
    if (msg.channel !== '/vx_hmi') return;
    let o;
    try { o = typeof msg.text === 'string' ? JSON.parse(msg.text) : msg.text; } catch { return; }
    if (!o || o.action !== 'update' || !o.params) return;
    const b = this.byInstance.get(String(o.params.id));
    const v = o.params.value;
    if (b && typeof v === 'number' && Number.isFinite(v) && !b.sourceStale()) { b.setIncoming(v); b.lastDataAt = performance.now(); }
  }

  onModel(msg) {
    // Signals the host marks as stale (their data is old) show no data, like a lost connection.
    if (typeof msg.time === 'number') this.modelTime = msg.time;  // where a trend panel's first window ends
    this.staleSignals = new Set(Array.isArray(msg.stale) ? msg.stale.filter((x) => typeof x === 'string') : []);
    const now = performance.now();
    for (const b of this.blocks.values()) {
      b.onModelFrame(now);
      if (!b.sourceStale()) b.lastDataAt = now;
      const t = b.bindingTarget;
      if (!t || b.sourceStale()) continue;
      const src = b.bindingKind === 'parameter' ? msg.parameters : b.bindingKind === 'variable' ? msg.variables : b.bindingKind === 'signal' ? msg.signals : null;
      const v = src && typeof src === 'object' ? src[t] : undefined;
      if (typeof v === 'number' && Number.isFinite(v) && v !== b.value) b.setIncoming(v);
    }
    this.checkStale();
  }

  /** Puts every block into or out of its no-data state; runs on a timer and on every model frame. */
  checkStale(now = performance.now()) {
    const silent = !this.connected || now - this.lastFrameAt > STALE_AFTER_MS;
    let any = false;
    for (const b of this.blocks.values()) {
      const stale = silent || b.sourceStale();
      b.setStale(stale, now);
      any ||= stale;
    }
    this.anyStale = any;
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
  applyTheme(stored || (matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light'));
  const app = new App({
    grid: document.getElementById('grid'), status: document.getElementById('status'),
    title: document.getElementById('title'), errors: document.getElementById('errors'),
    inspectorRoot: document.getElementById('inspector'),
  });
  document.getElementById('theme-toggle')?.addEventListener('click', () => {
    const next = document.documentElement.dataset.theme === 'dark' ? 'light' : 'dark';
    applyTheme(next);
    try { localStorage.setItem('vx-theme', next); } catch { /* private mode */ }
    for (const b of app.blocks.values()) { b.needsBuild = true; b.markDirty(); }
  });
  document.getElementById('save')?.addEventListener('click', () => {
    if (!app.send({ type: 'save' })) app.showError('Model not saved: not connected to the host.');
  });
  new AlarmPanel(app, { banner: document.getElementById('alarm-banner'), list: document.getElementById('alarms') });
  // A bookmarked or typed address names the page to show.
  addEventListener('hashchange', () => app.showPage(pageFromUrl()));
  app.editor = new Editor(app);
  globalThis.vxApp = app;
  return app;
}
