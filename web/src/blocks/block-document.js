// A block's document and the host's messages about it: the configuration
// the host holds, edits waiting for the host, a custom gauge's keys and the
// cached values the block reports. Mixed into Block (block.js).
//
// The host is the only writer of a block's document. A message from the
// block (a "Limits", "States" or "Configuration" param, a block record) is
// drawn here and reported back as cached values (the library's getters read
// them), but never sent back as a "Configuration": with N browsers open that
// would be N identical writes. Only the user's own edit (editDocument) sends
// a document.

import { parseDocument, canonical, kindOf, applyMessage, applyLegacySettings, cachedValues, statesOf, usesEnum } from './model.js';
import { GAUGE_KEY_SET } from './gauge-model.js';
import { toNumber, parseColor } from './scale.js';
import { css } from '../widgets/svg.js';

/** How long an edited configuration waits for the host to take it. */
export const CONFIG_CONFIRM_MS = 3000;

export function safeJson(text) { try { return JSON.parse(text); } catch { return null; } }

export class BlockDocument {
  // ---- document and messages ----------------------------------------------

  /** Takes a new document; returns true when it differed. Legacy settings are applied to the drawing. */
  adoptDocument(doc, { force = false } = {}) {
    if (!doc) return false;
    if (!force && this.doc && canonical(doc) === canonical(this.doc)) return false;
    this.doc = doc;
    applyLegacySettings(this.doc);
    this.setKind(kindOf(this.doc));
    if (this.title) this.showLabel();
    this.needsBuild = true;
    this.markDirty();
    this.scheduleCachedValues();
    return true;
  }

  /** A named value from the block. Unknown names and malformed texts change nothing. */
  applyParam(name, value) {
    try { this.applyParamUnsafe(name, value); } catch (err) { console.warn('ignored', name, err); }
  }

  applyParamUnsafe(name, value) {
    const text = typeof value === 'string' ? value : value === undefined || value === null ? '' : typeof value === 'object' ? JSON.stringify(value) : String(value);
    if (name === 'Value') {
      const v = toNumber(text);
      if (Number.isFinite(v)) this.setIncoming(v);
      return;
    }
    if (name === 'ForegroundColor') {
      const o = safeJson(text);
      const c = parseColor(o && typeof o === 'object' && !Array.isArray(o) ? o.ForegroundColor : o);
      if (c) { this.fg = css(c); this.needsBuild = true; this.markDirty(); }
      return;
    }
    if (name === 'CustomBackgroundColor') { this.applyBackground(text); return; }
    if (this.isGauge) {
      if (!GAUGE_KEY_SET.has(name)) return;
      if (this.texts[name] === text) return;
      this.texts[name] = text;
      if (name === 'gaugeValue') { const v = toNumber(text); if (Number.isFinite(v) && !Number.isFinite(this.value)) this.setIncoming(v); }
      this.needsBuild = true;
      this.markDirty();
      return;
    }
    if (name === 'Configuration' || name === 'updateConfig') {
      const doc = parseDocument(text);
      if (!doc) return;
      if (name === 'Configuration') this.hostConfirmed(doc);
      // An echo of what is shown changes nothing; a script's update is drawn (the host stores what it stores).
      this.adoptDocument(doc);
      return;
    }
    // Applied to a copy: a refused message must not leave a half-made change behind.
    const copy = structuredClone(this.doc);
    const r = applyMessage(copy, name, value);
    if (!r) return;
    this.doc = copy;
    if (name === 'States' && usesEnum(this.doc)) this.enumStates = typeof value === 'string' ? value : JSON.stringify(value);
    if (r.select !== undefined) {
      const st = statesOf(this.doc)[r.select];
      if (st && this.tuning && !this.tuning.dragging) this.setIncoming(st.value);
      return;
    }
    this.setKind(kindOf(this.doc));
    this.needsBuild = true;
    this.markDirty();
    this.scheduleCachedValues();
  }

  applyBackground(text) {
    const o = typeof text === 'string' ? safeJson(text) : text;
    if (!o || typeof o !== 'object') return;
    const c = parseColor(o.color);
    const show = o.show === true || o.show === 1 || o.show === 'true';
    this.bg = show && c ? css(c) : null;
    this.surface.style.background = this.bg || '';
    if (this.bg) this.surface.style.setProperty('--halo', this.bg); else this.surface.style.removeProperty('--halo');
  }

  /** The host holds `doc` (its greeting, a block record or its echo of a Configuration). */
  hostConfirmed(doc) {
    this.hostDoc = doc;
    const p = this.pendingEdit;
    if (p && canonical(doc) === p.canonical) {
      this.pendingEdit = null;
      clearTimeout(p.timer);
      p.done({ ok: true });
    }
  }

  /**
   * The inspector's edit. Sent to the host and drawn once the host takes it;
   * a refusal (an error, a closed connection, no answer in time) leaves the
   * block on the host's document. `done({ok, error})` hears the outcome.
   * Returns false when it could not be sent at all.
   * @param {(outcome: { ok: boolean, error?: string }) => void} [done]
   */
  editDocument(doc, done = () => {}) {
    const d = parseDocument(doc);
    if (!d || this.isGauge) return false;
    this.cancelPendingEdit();
    const fail = (error) => {
      if (this.pendingEdit !== edit) return;
      this.pendingEdit = null;
      clearTimeout(edit.timer);
      if (this.hostDoc) this.adoptDocument(this.hostDoc, { force: true });
      done({ ok: false, error });
    };
    const edit = { canonical: canonical(d), done, timer: 0 };
    this.pendingEdit = edit;
    const id = this.app.actions.setConfiguration(this.handle, JSON.stringify(d),
      (message, { lost = false } = {}) => fail(lost
        ? `The connection closed before the host took the configuration${this.app.recentError ? ` (${this.app.recentError})` : ''}.`
        : `The host refused the configuration: ${message}`));
    if (!id) { this.pendingEdit = null; return false; }
    edit.timer = setTimeout(() => fail('The host did not take the configuration (no answer within 3 s); the block keeps the host\'s document.'), CONFIG_CONFIRM_MS);
    return true;
  }

  cancelPendingEdit() {
    if (!this.pendingEdit) return;
    clearTimeout(this.pendingEdit.timer);
    this.pendingEdit = null;
  }

  /** The inspector's edit of a custom gauge's keys: each changed key goes to the block. */
  editGaugeTexts(texts) {
    for (const [k, v] of Object.entries(texts)) {
      if (!GAUGE_KEY_SET.has(k) || this.texts[k] === String(v)) continue;
      this.texts[k] = String(v);
      this.app.actions.setGaugeKey(this.handle, k, String(v));
    }
    this.needsBuild = true;
    this.markDirty();
  }

  scheduleCachedValues() { this.cachedDue = true; this.markDirty(); }

  reportCachedValues(force = false) {
    this.cachedDue = false;
    if (this.isGauge || !this.doc) return;
    const text = JSON.stringify(cachedValues(this.doc, { value: this.value }));
    if (!force && text === this.lastCachedText) return;
    this.lastCachedText = text;
    this.app.actions.reportCachedValues(this.handle, text);
  }
}
