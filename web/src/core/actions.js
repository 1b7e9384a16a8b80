// What the user does, as requests to the host. Nothing here changes the
// store or a view's state: the host's answer does (its echo, a new block
// record, a greeting, or an error that reaches the request's onRefused).

import {
  paramRequest, tuningRequest, saveRequest, editRequest, alarmRequest, alarmDefinitionsRequest,
} from './wire.js';

/** Only the newest requests wait for an answer; the host answers at once or not at all. */
const WAITING_LIMIT = 256;

export class Actions {
  /**
   * `link` gives `connected`, `transport` (send(obj) → bool), `access`
   * (refusal(msg), isSilent(msg), optional) and `showError(text)`.
   */
  constructor(link) {
    this.link = link;
    this.waiting = new Map();   // request id → onRefused(message, { lost })
    this.nextId = 1;
  }

  /**
   * Sends a request now, or refuses (returns 0) while not connected: nothing
   * is ever queued for later. A refusal the role would get is not sent but
   * said. Returns the request's id.
   */
  /** @param {object} obj @param {{ onRefused?: (error: { id: number, message: string }) => void }} [options] */
  send(obj, { onRefused } = {}) {
    const refusal = this.link.access?.refusal(obj);
    if (refusal) {
      if (!this.link.access.isSilent(obj)) this.link.showError(refusal);
      return 0;
    }
    if (!this.link.connected) return 0;
    const id = this.nextId++;
    if (!this.link.transport.send({ ...obj, id })) return 0;
    if (onRefused) {
      this.waiting.set(id, onRefused);
      if (this.waiting.size > WAITING_LIMIT) this.waiting.delete(this.waiting.keys().next().value);
    }
    return id;
  }

  /**
   * The host refused request `id` (an error without an id refuses the newest
   * request still waiting: the host answers in order); `detail` ({field,
   * text}) goes to its callback. Returns true when a request heard it.
   */
  refused(id, message, detail = {}) {
    const key = id ?? [...this.waiting.keys()].pop();
    const cb = this.waiting.get(key);
    if (!cb) return false;
    this.waiting.delete(key);
    // A data edit's refusal names its field and gives the reason alone.
    cb(message, { lost: false, ...detail });
    return true;
  }

  /** The host took request `id`; its refusal can no longer come. */
  answered(id) { this.waiting.delete(id); }

  /** The link closed: every request still waiting hears that it was lost. */
  linkLost() {
    const waiting = [...this.waiting.values()];
    this.waiting.clear();
    for (const cb of waiting) cb('', { lost: true });
  }

  // ---- the requests ---------------------------------------------------------

  save() { return this.send(saveRequest()); }
  edit(command, args, onRefused) { return this.send(editRequest(command, args), { onRefused }); }
  /** A control's event with its value (as the text the host parses). */
  tune(handle, event, valueText, onRefused) { return this.send(tuningRequest(handle, event, valueText), { onRefused }); }
  setConfiguration(handle, docText, onRefused) { return this.send(paramRequest(handle, 'Configuration', docText), { onRefused }); }
  setGaugeKey(handle, key, text) { return this.send(paramRequest(handle, key, text)); }
  reportCachedValues(handle, text) { return this.send(paramRequest(handle, 'cachedValues', text)); }
  selectState(handle, index, onRefused) { return this.send(paramRequest(handle, 'SelectedStateIndex', String(index)), { onRefused }); }
  alarm(action, names, extra, onRefused) { return this.send(alarmRequest(action, names, extra), { onRefused }); }
  alarmDefinitions(alarms, onRefused) { return this.send(alarmDefinitionsRequest(alarms), { onRefused }); }
}
