// The one way the page talks to the demo host. Everything else sees only
// `send(object)` and an `onMessage(object)` callback, so tests and the
// benchmark can swap in a transport of their own.
//
// Nothing is ever queued: a frame the page cannot send now is refused
// (send returns false), so a write made while disconnected can never reach
// the model later.

import { CompactWire } from './compact-wire.js';
import { isTuning } from './wire.js';

/** Longest text of a sent member the log keeps (documents are summarised, not kept). */
const LOG_TEXT_LIMIT = 200;

/** Every frame the page sent, newest last (bounded, summarised). Tests read it. */
export class WireLog {
  constructor(limit = 2000) { this.limit = limit; this.sent = []; this.received = 0; }
  noteSent(obj) {
    const msg = {};
    for (const [k, v] of Object.entries(obj)) {
      msg[k] = typeof v === 'string' && v.length > LOG_TEXT_LIMIT ? `${v.slice(0, LOG_TEXT_LIMIT)}… (${v.length} characters)` : v;
    }
    this.sent.push({ t: performance.now(), msg });
    if (this.sent.length > this.limit) this.sent.splice(0, this.sent.length - this.limit);
  }
  /** Sent tuning events named `event`, optionally for one handle: [{t, value}]. */
  tuning(event, handle) {
    return this.sent.filter((e) => isTuning(e.msg, event) && (handle === undefined || e.msg.handle === handle))
      .map((e) => ({ t: e.t, value: e.msg.value }));
  }
  clear() { this.sent.length = 0; }
}

/**
 * Reconnection: the pause doubles from a quarter second to a second and
 * stays there, so that the page is back within about a second of the host
 * answering again; each pause is shortened by up to 40% at random, so that
 * many screens that lost the host together do not knock all at once.
 */
export const RETRY_FIRST_MS = 250;
export const RETRY_MOST_MS = 1000;
export function retryDelay(baseMs, random = Math.random) { return Math.round(baseMs * (1 - 0.4 * random())); }

/**
 * @typedef {object} TransportHandlers
 * @property {(msg: object) => void} [onMessage] every frame from the host (a JSON object)
 * @property {(status: 'connecting' | 'open' | 'closed') => void} [onStatus]
 * @property {WireLog} [log]
 */

/**
 * WebSocket transport with reconnection. `onStatus` hears "connecting",
 * "open" and "closed"; frames that are not JSON objects are dropped, and
 * those of the compact wire are put back into the plain wire's messages.
 */
export class SocketTransport {
  /** @param {string} url @param {TransportHandlers} [handlers] */
  constructor(url, { onMessage, onStatus, log } = {}) {
    this.url = url;
    this.onMessage = onMessage || (() => {});
    this.onStatus = onStatus || (() => {});
    this.log = log || new WireLog();
    this.retryMs = RETRY_FIRST_MS;
    this.closed = false;
    this.connect();
  }

  connect() {
    this.onStatus('connecting');
    let ws;
    try { ws = new WebSocket(this.url); } catch { this.retry(); return; }
    this.ws = ws;
    // The greeting of each socket sends the compact wire's tables anew.
    const compact = new CompactWire();
    ws.onopen = () => { this.retryMs = RETRY_FIRST_MS; this.onStatus('open'); };
    ws.onmessage = (ev) => {
      this.log.received++;
      let msg;
      try { msg = JSON.parse(ev.data); } catch { return; }
      if (msg && typeof msg === 'object' && !Array.isArray(msg)) this.onMessage(compact.expand(msg));
    };
    ws.onclose = () => {
      if (this.ws !== ws) return;
      this.ws = null;
      this.onStatus('closed');
      if (!this.closed) this.retry();
    };
    ws.onerror = () => {};
  }

  retry() {
    setTimeout(() => { if (!this.closed) this.connect(); }, retryDelay(this.retryMs));
    this.retryMs = Math.min(RETRY_MOST_MS, this.retryMs * 2);
  }

  get isOpen() { return !!this.ws && this.ws.readyState === WebSocket.OPEN; }

  /** Sends now, or refuses (false) when the socket is not open. */
  send(obj) {
    if (!this.isOpen) return false;
    this.log.noteSent(obj);
    this.ws.send(JSON.stringify(obj));
    return true;
  }

  close() { this.closed = true; this.ws?.close(); }
}

/**
 * In-page transport: what the page sends goes to `onSend`, and `deliver`
 * hands the page a message as if the host had sent it.
 */
export class LocalTransport {
  /** @param {TransportHandlers & { onSend?: (msg: object) => void }} [handlers] */
  constructor({ onMessage, onStatus, onSend, log } = {}) {
    this.onMessage = onMessage || (() => {});
    this.onSend = onSend || (() => {});
    this.log = log || new WireLog();
    this.isOpen = true;
    (onStatus || (() => {}))('open');
  }
  send(obj) { this.log.noteSent(obj); this.onSend(obj); return true; }
  deliver(msg) { this.log.received++; this.onMessage(msg); }
  close() {}
}

/** The page's transport: a factory set by a test or the benchmark wins over the socket. */
export function createTransport(handlers) {
  const factory = globalThis.__vxTransportFactory;
  if (typeof factory === 'function') return factory(handlers);
  const proto = location.protocol === 'https:' ? 'wss:' : 'ws:';
  // The compact wire, unless the page's address asks for the plain one
  // (?wire=plain: every message readable as scripts read it).
  const plain = new URLSearchParams(location.search).get('wire') === 'plain';
  return new SocketTransport(`${proto}//${location.host}/ws${plain ? '' : '?wire=compact'}`, handlers);
}
