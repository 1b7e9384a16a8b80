// The compact wire (docs/wire-format.md#compact), taken apart on the page:
// the host sends the names and the publications' texts once, then per frame
// only what changed; this puts back the messages the rest of the page reads
// ("model" with every value and stamp, "publish" with the block's text), so
// nothing past the transport knows the difference.
//
// One per connection: its tables are the greeting's, a new socket starts anew.

const QUALITIES = new Set(['good', 'stale', 'waiting', 'bad']);
const REASON_MAX = 200;

/** Ascending indices from runs [first, count, first, count, ...] (bounded by `limit`). */
export function fromRuns(runs, limit) {
  const out = [];
  if (!Array.isArray(runs)) return out;
  for (let r = 0; r + 1 < runs.length; r += 2) {
    const first = runs[r], count = runs[r + 1];
    if (!Number.isInteger(first) || !Number.isInteger(count) || first < 0 || count < 0) continue;
    for (let i = first; i < first + count && i < limit; i++) out.push(i);
  }
  return out;
}

export class CompactWire {
  constructor() {
    this.groups = { signals: [], parameters: [], variables: [] };
    this.names = [];      // index → name (signals, parameters, variables)
    this.values = [];     // index → number or null
    this.stamps = [];     // index → {quality, follows, time, reason}
    this.at = 0;          // the newest state's reference time (ms)
    this.keys = [];       // key → {channel, head, tail}
  }

  /** One frame from the host, with its compact messages put back; any other frame as it came. */
  expand(frame) {
    if (!frame || frame.type !== 'batch' || !Array.isArray(frame.messages)) return frame;
    const messages = [];
    for (const m of frame.messages) {
      switch (m?.type) {
        case 'names': this.takeNames(m); break;
        case 'state': { const model = this.takeState(m); if (model) messages.push(model); break; }
        case 'keys': this.takeKeys(m); break;
        case 'values': this.takeValues(m, messages); break;
        default: messages.push(m);
      }
    }
    return { ...frame, messages };
  }

  takeNames(m) {
    const list = (a) => (Array.isArray(a) ? a.map(String) : []);
    this.groups = { signals: list(m.signals), parameters: list(m.parameters), variables: list(m.variables) };
    this.names = [...this.groups.signals, ...this.groups.parameters, ...this.groups.variables];
    this.values = this.names.map(() => null);
    this.stamps = this.names.map(() => ({ quality: 'waiting', follows: false, time: null, reason: '' }));
  }

  /** A state message applied; the whole model message as the plain wire sends it. */
  takeState(m) {
    const at = typeof m.at === 'number' && Number.isFinite(m.at) ? m.at : 0;
    this.at = at;
    const n = this.names.length;
    const changed = fromRuns(m.i, n);
    const v = Array.isArray(m.v) ? m.v : [];
    changed.forEach((index, k) => { const x = v[k]; this.values[index] = typeof x === 'number' && Number.isFinite(x) ? x : null; });
    for (const q of Array.isArray(m.q) ? m.q : []) {
      if (!Array.isArray(q) || !Number.isInteger(q[0]) || q[0] < 0 || q[0] >= n) continue;
      const quality = QUALITIES.has(q[1]) ? q[1] : String(q[1]);
      const off = q[2];
      const follows = off === 0;
      const time = typeof off === 'number' && Number.isFinite(off) && !follows ? at - off : null;
      const reason = typeof q[3] === 'string' ? q[3].slice(0, REASON_MAX) : '';
      this.stamps[q[0]] = { quality, follows, time, reason };
    }
    const model = { type: 'model', time: m.time, now: m.now, parameters: {}, variables: {}, signals: {}, quality: {} };
    let index = 0;
    for (const group of ['signals', 'parameters', 'variables']) {
      const into = model[group];
      for (const name of this.groups[group]) {
        into[name] = this.values[index];
        const s = this.stamps[index];
        const time = s.follows ? at || null : s.time;
        const entry = { quality: s.quality, time: s.quality === 'waiting' ? null : time };
        if (s.quality === 'bad' || (s.quality === 'stale' && s.reason)) entry.reason = s.reason;
        model.quality[name] = entry;
        index++;
      }
    }
    return model;
  }

  takeKeys(m) {
    const from = Number.isInteger(m.from) && m.from >= 0 ? m.from : this.keys.length;
    const list = Array.isArray(m.keys) ? m.keys : [];
    list.forEach((k, i) => {
      if (Array.isArray(k) && k.length === 3) this.keys[from + i] = { channel: String(k[0]), head: String(k[1]), tail: String(k[2]) };
    });
  }

  /** Each changed number as the block's publication, its text as the block wrote it. */
  takeValues(m, messages) {
    const keys = fromRuns(m.k, this.keys.length);
    const v = Array.isArray(m.v) ? m.v : [];
    keys.forEach((key, k) => {
      const entry = this.keys[key];
      const x = v[k];
      if (!entry || typeof x !== 'number') return;
      messages.push({ type: 'publish', channel: entry.channel, text: entry.head + JSON.stringify(x) + entry.tail });
    });
  }
}
