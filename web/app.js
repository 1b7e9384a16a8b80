// The dashboard page: connects to the host, keeps one Block per block of the
// model and routes every message to it.

import { createTransport, WireLog } from './transport.js';
import { Block } from './block.js';
import { FrameLoop, VisibilityTracker } from './loop.js';
import { Inspector } from './inspector.js';

export class App {
  constructor({ grid, status, title, errors, inspectorRoot }) {
    Object.assign(this, { grid, statusEl: status, titleEl: title, errorsEl: errors });
    this.blocks = new Map();
    this.byInstance = new Map();
    this.loop = new FrameLoop();
    this.visibility = new VisibilityTracker(this.loop);
    this.log = new WireLog();
    this.inspector = inspectorRoot ? new Inspector(inspectorRoot, this) : null;
    this.messages = 0;
    this.transport = createTransport({ onMessage: (m) => this.onMessage(m), onStatus: (s) => this.setStatus(s), log: this.log });
  }

  send(obj) { this.transport.send(obj); }
  select(block) { this.inspector?.open(block); }
  observeVisibility(block) { this.visibility.observe(block); }

  setStatus(s) {
    if (!this.statusEl) return;
    this.statusEl.textContent = s === 'open' ? 'Connected' : s === 'connecting' ? 'Connecting…' : 'Disconnected';
    this.statusEl.dataset.state = s;
  }

  showError(text) {
    if (!this.errorsEl) return;
    this.errorsEl.textContent = text;
    clearTimeout(this.errorTimer);
    this.errorTimer = setTimeout(() => { this.errorsEl.textContent = ''; }, 6000);
  }

  onMessage(msg) {
    if (msg?.type === 'batch') { this.onBatch(msg.messages); return; }
    this.messages++;
    try {
      switch (msg.type) {
        case 'hello': this.onHello(msg); break;
        case 'param': this.blocks.get(msg.handle)?.applyParam(String(msg.name), msg.value); break;
        case 'publish': this.onPublish(msg); break;
        case 'block': this.onBlock(msg.block); break;
        case 'model': this.onModel(msg); break;
        case 'error': this.lastError = String(msg.message ?? ''); this.showError(this.lastError || 'The host refused a request.'); break;
        case 'saved': this.lastSaved = String(msg.path ?? ''); this.showError(`Model saved to ${this.lastSaved}.`); break;
        default: break;
      }
    } catch (err) {
      console.warn('message ignored', msg?.type, err);
    }
  }

  /**
   * One frame of the host: its messages in order, in one pass. Blocks only
   * mark themselves dirty; drawing waits for the next animation frame.
   */
  onBatch(list) {
    if (!Array.isArray(list)) return;
    this.batches = (this.batches || 0) + 1;
    for (const m of list) if (m && typeof m === 'object' && !Array.isArray(m) && m.type !== 'batch') this.onMessage(m);
  }

  onHello(msg) {
    if (!Array.isArray(msg.blocks)) return;
    this.hellos = (this.hellos || 0) + 1;
    const model = msg.model || {};
    if (this.titleEl && model.name && !this.titleEl.dataset.fixed) this.titleEl.textContent = `Dashboard: ${model.name}`;
    const seen = new Set();
    for (const info of msg.blocks) {
      if (!info || typeof info.handle !== 'number') continue;
      seen.add(info.handle);
      this.onBlock(info);
      // The host may have restarted: report cached values again.
      const b = this.blocks.get(info.handle);
      if (b) { b.lastCachedText = ''; b.scheduleCachedValues(); }
    }
    for (const [h, b] of this.blocks) {
      if (!seen.has(h)) { this.visibility.unobserve(b); b.element.remove(); this.blocks.delete(h); }
    }
    this.reindex();
    document.body.dataset.ready = 'true';
  }

  onBlock(info) {
    if (!info || typeof info.handle !== 'number') return;
    let b = this.blocks.get(info.handle);
    if (b) b.update(info);
    else {
      b = new Block(info, this);
      this.blocks.set(info.handle, b);
      this.grid.appendChild(b.element);
    }
    this.reindex();
    this.inspector?.refresh(b);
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
    if (b && typeof v === 'number' && Number.isFinite(v)) b.setIncoming(v);
  }

  onModel(msg) {
    for (const b of this.blocks.values()) {
      const t = b.bindingTarget;
      if (!t) continue;
      const src = b.bindingKind === 'parameter' ? msg.parameters : b.bindingKind === 'variable' ? msg.variables : b.bindingKind === 'signal' ? msg.signals : null;
      const v = src && typeof src === 'object' ? src[t] : undefined;
      if (typeof v === 'number' && Number.isFinite(v) && v !== b.value) b.setIncoming(v);
    }
  }

  /** Blocks in page order, for tests. */
  list() { return [...this.blocks.values()]; }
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
  document.getElementById('save')?.addEventListener('click', () => app.send({ type: 'save' }));
  globalThis.vxApp = app;
  return app;
}
