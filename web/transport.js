// The one way the page talks to the demo host. Everything else sees only
// `send(object)` and an `onMessage(object)` callback, so tests and the
// benchmark can swap in a transport of their own.

/** Every frame the page sent or received, newest last (bounded). Tests read it. */
export class WireLog {
  constructor(limit = 20000) { this.limit = limit; this.sent = []; this.received = 0; }
  noteSent(obj) {
    this.sent.push({ t: performance.now(), msg: obj });
    if (this.sent.length > this.limit) this.sent.splice(0, this.sent.length - this.limit);
  }
  /** Sent tuning events named `event`, optionally for one handle: [{t, value}]. */
  tuning(event, handle) {
    return this.sent.filter((e) => e.msg.type === 'tuning' && e.msg.event === event && (handle === undefined || e.msg.handle === handle))
      .map((e) => ({ t: e.t, value: e.msg.value }));
  }
  clear() { this.sent.length = 0; }
}

/**
 * WebSocket transport with reconnection. `onStatus` hears "connecting",
 * "open" and "closed"; frames that are not JSON objects are dropped.
 */
export class SocketTransport {
  constructor(url, { onMessage, onStatus, log } = {}) {
    this.url = url;
    this.onMessage = onMessage || (() => {});
    this.onStatus = onStatus || (() => {});
    this.log = log || new WireLog();
    this.queue = [];
    this.retryMs = 500;
    this.closed = false;
    this.connect();
  }

  connect() {
    this.onStatus('connecting');
    let ws;
    try { ws = new WebSocket(this.url); } catch { this.retry(); return; }
    this.ws = ws;
    ws.onopen = () => {
      this.retryMs = 500;
      this.onStatus('open');
      for (const text of this.queue.splice(0)) ws.send(text);
    };
    ws.onmessage = (ev) => {
      this.log.received++;
      let msg;
      try { msg = JSON.parse(ev.data); } catch { return; }
      if (msg && typeof msg === 'object' && !Array.isArray(msg)) this.onMessage(msg);
    };
    ws.onclose = () => { this.onStatus('closed'); if (!this.closed) this.retry(); };
    ws.onerror = () => {};
  }

  retry() {
    setTimeout(() => { if (!this.closed) this.connect(); }, this.retryMs);
    this.retryMs = Math.min(5000, this.retryMs * 2);
  }

  send(obj) {
    this.log.noteSent(obj);
    const text = JSON.stringify(obj);
    if (this.ws && this.ws.readyState === WebSocket.OPEN) this.ws.send(text);
    else if (this.queue.length < 1000) this.queue.push(text);
  }

  close() { this.closed = true; this.ws?.close(); }
}

/**
 * In-page transport: what the page sends goes to `onSend`, and `deliver`
 * hands the page a message as if the host had sent it.
 */
export class LocalTransport {
  constructor({ onMessage, onStatus, onSend, log } = {}) {
    this.onMessage = onMessage || (() => {});
    this.onSend = onSend || (() => {});
    this.log = log || new WireLog();
    (onStatus || (() => {}))('open');
  }
  send(obj) { this.log.noteSent(obj); this.onSend(obj); }
  deliver(msg) { this.log.received++; this.onMessage(msg); }
  close() {}
}

/** The page's transport: a factory set by a test or the benchmark wins over the socket. */
export function createTransport(handlers) {
  const factory = globalThis.__vxTransportFactory;
  if (typeof factory === 'function') return factory(handlers);
  const proto = location.protocol === 'https:' ? 'wss:' : 'ws:';
  return new SocketTransport(`${proto}//${location.host}/ws`, handlers);
}
