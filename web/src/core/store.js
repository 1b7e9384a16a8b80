// The dashboard as the host last described it: pages, block records, the
// newest values with their quality and time, the host's clock, the
// connection and the role. Only
// what the host (or the link to it) says changes it: user input goes to the
// host as a request (actions.js) and comes back here as the host's answer.
//
// A frame is applied in one pass; views hear one list of changes per frame,
// in the order the host sent them, and draw from it.

import { FROM_HOST, messagesOf, publishedValue, stampOf, sessionEnd } from './wire.js';

export class Store {
  constructor() {
    this.model = {};            // the model's name and rate (hello)
    this.pages = [];            // page names in order
    this.kinds = [];            // block kinds the loaded library offers, with their types and bindings
    this.trends = [];           // trend panel definitions (name, title, series, window, layout)
    this.items = [];            // the other grid items' definitions (name, kind, its settings, layout)
    this.records = new Map();   // handle → the host's block record
    this.byInstance = new Map();// a block's instance id → handle (publications name blocks by it)
    this.values = new Map();    // handle → newest value from the block or the model
    this.units = {};            // name → unit text of the model file (hello)
    this.named = new Map();     // signal, parameter or variable name → {value, quality, time, reason}
    this.clockOffset = 0;       // the host's wall clock minus this browser's (ms), from the newest model frame
    this.lastModel = null;      // the newest model frame (parameters, variables, signals)
    this.link = { open: false, greeted: false, everOpen: false, session: 0 };
    this.role = null;           // the session's role and rights (null when access control is off)
    this.lastFrameAt = -Infinity;
    this.counts = { messages: 0, batches: 0, hellos: 0 };
    this.listeners = new Set();
  }

  get connected() { return this.link.open && this.link.greeted; }

  /** `fn(changes)` hears every applied frame and every change of the link. Returns the unsubscriber. */
  subscribe(fn) { this.listeners.add(fn); return () => this.listeners.delete(fn); }

  emit(changes) { for (const fn of this.listeners) fn(changes); }

  /** The link's state ("connecting", "open", "closed"): a new socket must be greeted again. */
  setLink(status) {
    this.link.open = status === 'open';
    this.link.greeted = false;
    if (this.link.open) this.link.session++;
    this.emit([{ kind: 'link', status }]);
  }

  setRole(role) { this.role = role; }

  /**
   * One frame from the host (a message or a batch). Returns the changes in
   * order: { kind: 'hello' | 'block' | 'param' | 'value' | 'model' | 'error' |
   * 'session-ended' | 'alarms' | 'saved' | 'edited', ... }.
   */
  apply(frame, now = performance.now(), wall = Date.now()) {
    this.lastFrameAt = now;
    this.wallAt = wall;
    const { batch, messages } = messagesOf(frame);
    if (batch) this.counts.batches++;
    const changes = [];
    for (const msg of messages) {
      this.counts.messages++;
      try {
        const c = this.applyOne(msg, now);
        if (c) changes.push(c);
      } catch (err) {
        console.warn('message ignored', msg?.type, err);
      }
    }
    if (changes.length) this.emit(changes);
    return changes;
  }

  applyOne(msg, now) {
    switch (msg.type) {
      case FROM_HOST.hello: return this.applyHello(msg);
      case FROM_HOST.block: return this.putRecord(msg.block) ? { kind: 'block', record: msg.block } : null;
      case FROM_HOST.param:
        if (!this.records.has(msg.handle)) return null;
        return { kind: 'param', handle: msg.handle, name: String(msg.name), value: msg.value };
      case FROM_HOST.publish: {
        const p = publishedValue(msg);
        const handle = p ? this.byInstance.get(p.id) : undefined;
        if (handle === undefined) return null;
        this.values.set(handle, p.value);
        return { kind: 'value', handle, value: p.value, at: now };
      }
      case FROM_HOST.model:
        this.lastModel = msg;
        this.takeStamps(msg);
        return { kind: 'model', message: msg, at: now };
      case FROM_HOST.error: {
        // The host's word that the login session is over is no refusal of a request.
        const end = sessionEnd(msg);
        if (end) return { kind: 'session-ended', ...end };
        const change = { kind: 'error', id: msg.id, message: String(msg.message ?? '') };
        // A refused data edit names its field and gives the reason alone.
        if (typeof msg.text === 'string') Object.assign(change, { field: String(msg.field ?? ''), text: msg.text });
        return change;
      }
      case FROM_HOST.alarms: return { kind: 'alarms', message: msg };
      case FROM_HOST.saved: return { kind: 'saved', path: String(msg.path ?? '') };
      case FROM_HOST.edited: return { kind: 'edited', id: msg.id, message: msg };
      default: return null;
    }
  }

  /** The greeting is the whole dashboard: records, pages and kinds are replaced, and indexed in one pass. */
  applyHello(msg) {
    if (!Array.isArray(msg.blocks)) return null;
    this.counts.hellos++;
    this.link.greeted = this.link.open;
    this.model = msg.model && typeof msg.model === 'object' ? msg.model : {};
    this.pages = Array.isArray(msg.pages) ? msg.pages.filter((p) => typeof p === 'string') : [];
    this.kinds = Array.isArray(msg.kinds) ? msg.kinds : [];
    this.trends = Array.isArray(msg.trends) ? msg.trends.filter((t) => t && typeof t.name === 'string') : [];
    this.items = Array.isArray(msg.items) ? msg.items.filter((t) => t && typeof t.name === 'string') : [];
    this.units = {};
    if (msg.units && typeof msg.units === 'object') {
      for (const [k, v] of Object.entries(msg.units)) if (typeof v === 'string' && v) this.units[k] = v;
    }
    // How the host's model started (the model file won over kept values), or null.
    const n = msg.notice;
    this.notice = n && typeof n === 'object' && typeof n.code === 'string' && n.code ? { code: n.code, text: String(n.text ?? '') } : null;
    const before = this.records;
    this.records = new Map();
    this.byInstance.clear();
    for (const info of msg.blocks) this.putRecord(info);
    const removed = [];
    for (const h of before.keys()) if (!this.records.has(h)) { removed.push(h); this.values.delete(h); }
    this.link.everOpen = true;
    // The first greeting of a connection: the host may have restarted since the last one.
    const first = this.helloSession !== this.link.session;
    this.helloSession = this.link.session;
    return { kind: 'hello', records: [...this.records.values()], removed, first };
  }

  putRecord(info) {
    if (!info || typeof info.handle !== 'number') return false;
    const old = this.records.get(info.handle);
    const oldId = old?.props?.instanceId;
    if (oldId !== undefined && this.byInstance.get(String(oldId)) === info.handle) this.byInstance.delete(String(oldId));
    this.records.set(info.handle, info);
    const id = info.props?.instanceId;
    if (id !== undefined) this.byInstance.set(String(id), info.handle);
    return true;
  }

  /**
   * Every name's value and stamp from a model message. The map is made anew:
   * a name the host no longer has (another model) is gone. A name the
   * message gives no quality for counts as good as of the message.
   */
  takeStamps(msg) {
    const hostNow = typeof msg.now === 'number' && Number.isFinite(msg.now) ? msg.now : null;
    if (hostNow !== null) this.clockOffset = hostNow - this.wallAt;
    const q = msg.quality && typeof msg.quality === 'object' ? msg.quality : {};
    const named = new Map();
    for (const group of [msg.signals, msg.parameters, msg.variables]) {
      if (!group || typeof group !== 'object') continue;
      for (const [name, v] of Object.entries(group)) {
        const st = stampOf(q[name], hostNow);
        const value = typeof v === 'number' && Number.isFinite(v) ? v : null;
        named.set(name, { value, quality: st.quality, time: st.time, reason: st.reason });
      }
    }
    this.named = named;
  }

  /** A name's newest {value, quality, time, reason}, or undefined when the host has not said. */
  stampOf(name) { return this.named.get(name); }

  /** The host's wall clock now (ms), from this browser's clock and the newest model frame's offset. */
  hostNow(wall = Date.now()) { return wall + this.clockOffset; }

  /** Signal, parameter and variable names of the newest model frame. */
  get names() {
    const m = this.lastModel || {};
    const names = (o) => (o && typeof o === 'object' ? Object.keys(o) : []);
    return { signals: names(m.signals), parameters: names(m.parameters), variables: names(m.variables) };
  }
}
