// One block on the page: its document, its drawing, its value and how the
// user operates it. Values only mark the block dirty; the frame loop draws.

import {
  parseDocument, canonical, kindOf, KINDS, applyMessage, applyLegacySettings, cachedValues, scaleOf,
  statesOf, switchOf, buttonOf, usesEnum, effectiveComponent,
} from './model.js';
import { GAUGE_KEY_SET, gaugeTexts, gaugeSettings } from './gauge-model.js';
import { toNumber, parseColor, keySteps, snapToStep, clampValue, formatValue, numberText, computeTicks } from './scale.js';
import { TuningSession } from './tuning.js';
import { displayOf, valueDecimals, withUnit, readableText } from './display.js';
import { controlAvailability, ageText } from './availability.js';
import { SVG_NS, css } from './svg.js';
import { CircularWidget } from './circular.js';
import { LinearWidget } from './linear.js';
import { SwitchWidget, RotaryWidget } from './switches.js';
import { ButtonWidget } from './button.js';
import { LampWidget } from './lamp.js';
import { CustomGaugeWidget } from './customgauge.js';

const ARIA_INTERVAL_MS = 200;
/** How long an edited configuration waits for the host to take it. */
export const CONFIG_CONFIRM_MS = 3000;
/** A touch must move this far before it operates a knob or slider (a shorter one may be a scroll). */
export const TOUCH_SLOP_PX = 10;
/** Named values of a block record ("params") the page applies on arrival; never written back. */
const OPERATING_KEYS = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown', 'Home', 'End', ' ', 'Enter'];
const EASE_MS = 70;

function widgetFor(family, svg, surface, dyn) {
  const w = makeWidget(family, svg, surface);
  if (w) w.dyn = dyn;
  return w;
}

function makeWidget(family, svg, surface) {
  switch (family) {
    case 'circular': return new CircularWidget(svg);
    case 'linear': return new LinearWidget(svg);
    case 'switch': return new SwitchWidget(svg);
    case 'rotary': return new RotaryWidget(svg, surface);
    case 'button': return new ButtonWidget(svg);
    case 'lamp': return new LampWidget(svg);
    case 'customGauge': return new CustomGaugeWidget(svg);
    default: return null;
  }
}

const ROLE = { circular: 'meter', linear: 'meter', customGauge: 'meter', lamp: 'img', switch: 'switch', rotary: 'radiogroup', button: 'button', unknown: 'img' };

export class Block {
  /** `app` gives send(obj), loop (frame loop), observeVisibility(block), select(block). */
  constructor(info, app) {
    this.app = app;
    this.handle = info.handle;
    this.value = NaN;     // newest value from the block or the model
    this.target = NaN;    // what the drawing moves towards
    this.display = NaN;   // what is drawn now
    this.visible = true;
    this.needsBuild = true;
    this.needsDraw = true;
    this.lastFrame = 0;
    this.lastAria = -Infinity;
    this.lastText = -Infinity;
    this.ariaKey = '';
    this.size = { w: 0, h: 0 };
    this.fg = null;
    this.bg = null;
    this.pressed = false;
    this.lastCachedText = '';
    this.makeElement();
    this.update(info, { initial: true });
  }

  // ---- element -------------------------------------------------------------

  makeElement() {
    const h = this.handle;
    const sec = document.createElement('section');
    sec.className = 'block';
    sec.dataset.handle = String(h);
    sec.setAttribute('aria-labelledby', `b${h}-name`);
    const head = document.createElement('header');
    const title = document.createElement('h2');
    title.id = `b${h}-name`;
    const meta = document.createElement('span');
    meta.className = 'binding';
    const badge = document.createElement('span');
    badge.className = 'pending-badge';
    badge.id = `b${h}-write`;
    badge.textContent = 'pending';
    badge.hidden = true;
    const edit = document.createElement('button');
    edit.type = 'button';
    edit.className = 'edit';
    edit.textContent = 'Edit';
    edit.addEventListener('click', () => this.app.select(this));
    // The no-data state: over the drawing, with the time since the last data.
    const nodata = document.createElement('div');
    nodata.className = 'nodata';
    nodata.hidden = true;
    const nodataText = document.createElement('span');
    nodata.appendChild(nodataText);
    head.append(title, meta, badge, edit);
    const surface = document.createElement('div');
    surface.className = 'surface';
    surface.setAttribute('aria-labelledby', `b${h}-name`);
    const svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('aria-hidden', 'true');
    svg.setAttribute('focusable', 'false');
    // Moving parts live in a layer of their own, so a needle's motion does not repaint the scale.
    const dyn = document.createElementNS(SVG_NS, 'svg');
    dyn.setAttribute('class', 'dynamic');
    dyn.setAttribute('aria-hidden', 'true');
    dyn.setAttribute('focusable', 'false');
    surface.append(svg, dyn);
    sec.append(head, surface, nodata);
    Object.assign(this, { element: sec, title, meta, badge, editButton: edit, surface, svg, dyn, nodata, nodataText });
    this.stale = false;
    this.lastDataAt = performance.now();
    this.disabledReason = '';
    this.inputEnabled = true;
    this.bindInput();
    this.resizeObserver = new ResizeObserver((entries) => {
      const r = entries[entries.length - 1].contentRect;
      const w = Math.round(r.width); const hh = Math.round(r.height);
      if (w !== this.size.w || hh !== this.size.h) { this.size = { w, h: hh }; this.needsBuild = true; this.markDirty(); }
    });
    this.resizeObserver.observe(surface);
    this.app.observeVisibility?.(this);
  }

  /** Block record from the host (hello or a "block" message). */
  update(info, { initial = false, greeting = false } = {}) {
    this.info = info;
    this.name = String(info.name ?? `Block ${this.handle}`);
    const b = info.binding || {};
    this.bindingKind = b.kind || 'none';
    this.bindingTarget = b.target || '';
    this.meta.textContent = this.bindingKind === 'none' ? 'standalone' : `${this.bindingKind === 'signal' ? 'shows' : 'sets'} ${this.bindingTarget}`;
    // The layout gives the order and the spans; the grid places blocks to fit the width.
    const l = info.layout || {};
    this.order = (Number.isFinite(l.y) ? l.y : 1e6) * 1e4 + (Number.isFinite(l.x) ? l.x : 0);
    this.element.style.setProperty('--span-w', String(Number.isInteger(l.w) && l.w > 1 ? Math.min(l.w, 4) : 1));
    this.element.style.setProperty('--span-h', String(Number.isInteger(l.h) && l.h > 1 ? Math.min(l.h, 4) : 1));
    // Where the editor places it on its page (the normal view flows blocks in this order).
    this.layout = { x: Number.isInteger(l.x) ? l.x : 0, y: Number.isInteger(l.y) ? l.y : 0, w: Number.isInteger(l.w) ? l.w : 1, h: Number.isInteger(l.h) ? l.h : 1, page: typeof l.page === 'string' ? l.page : '' };
    this.element.style.setProperty('--x', String(this.layout.x + 1));
    this.element.style.setProperty('--y', String(this.layout.y + 1));
    this.element.dataset.page = this.layout.page;
    const props = info.props || {};
    this.instanceId = props.instanceId === undefined ? null : String(props.instanceId);
    this.isGauge = info.kind === 'CustomGaugeWebBlock';
    if (props.CustomBackgroundColor !== undefined) this.applyBackground(props.CustomBackgroundColor);
    if (this.isGauge) {
      this.texts = gaugeTexts(props);
      this.setKind('customGauge');
      const gv = toNumber(this.texts.gaugeValue);
      if (initial && Number.isFinite(gv)) this.setIncoming(gv, { jump: true });
    } else {
      const hostDoc = parseDocument(typeof props.Configuration === 'string' ? props.Configuration : '');
      if (hostDoc) this.hostConfirmed(hostDoc);
      const doc = hostDoc || (initial ? null : this.doc);
      this.adoptDocument(doc || parseDocument('{"type":"CircularGauge","settings":{"BindingType":"signal"},"components":[]}'), { force: initial || greeting });
    }
    const v = toNumber(props.Value);
    if (Number.isFinite(v)) this.setIncoming(v, { jump: initial || greeting });
    // What the block sent before this page connected (an enumerated type's states, say).
    this.replaying = true;
    try {
      if (info.params && typeof info.params === 'object') for (const [k, val] of Object.entries(info.params)) this.applyParam(k, val);
      // An enumerated type's states come from the block, not the stored document: keep the last good ones.
      const held = this.isGauge || !usesEnum(this.doc) ? null : effectiveComponent(this.doc, 'RotarySwitchComponent').enumStates;
      if (this.enumStates !== undefined && held !== null && !(Array.isArray(held) && held.length)) this.applyParam('States', this.enumStates);
    } finally { this.replaying = false; }
    this.showLabel();
  }

  /** Display settings (label, unit, format) of the block's document. */
  get displaySettings() { return displayOf(this.isGauge ? null : this.doc, this.name); }

  /** The block's human label: its document's, else its identifier made readable. */
  get label() { return this.displaySettings.label; }

  showLabel() {
    const label = this.label;
    if (this.title.textContent !== label) this.title.textContent = label;
    this.title.title = label === this.name ? '' : `Block ${this.name}`;
    this.editButton.setAttribute('aria-label', `Edit ${label}`);
    this.ariaKey = '';
  }

  setKind(kind) {
    if (kind === this.kind && this.widget) return;
    this.kind = kind;
    this.family = KINDS[kind]?.family || 'unknown';
    this.element.dataset.kind = kind;
    for (const n of this.surface.querySelectorAll('.radio')) n.remove();
    this.widget = widgetFor(this.family, this.svg, this.surface, this.dyn);
    const s = this.surface;
    for (const a of ['role', 'tabindex', 'aria-valuemin', 'aria-valuemax', 'aria-valuenow', 'aria-valuetext', 'aria-orientation', 'aria-checked', 'aria-pressed', 'aria-label', 'aria-disabled', 'title']) s.removeAttribute(a);
    this.element.classList.remove('disabled');
    s.setAttribute('role', this.isControl() && (this.family === 'circular' || this.family === 'linear') ? 'slider' : ROLE[this.family]);
    if (this.isControl() && this.family !== 'rotary') s.tabIndex = 0;
    if (this.family === 'linear' && this.isControl()) s.setAttribute('aria-orientation', KINDS[kind].orientation);
    // Lamps and buttons are named by what they show (a button's name holds its visible text).
    if (this.family === 'lamp' || this.family === 'unknown' || this.family === 'button') s.removeAttribute('aria-labelledby');
    else s.setAttribute('aria-labelledby', `b${this.handle}-name`);
    const awaits = this.bindingKind === 'parameter' || this.bindingKind === 'variable';
    this.tuning = this.isControl() ? new TuningSession({
      send: (event, value) => this.sendTuning(event, value), awaitsConfirmation: awaits && this.family !== 'button',
      tolerance: 1e-6,
    }) : null;
    s.dataset.touch = this.family === 'linear' && KINDS[kind].orientation === 'vertical' ? 'pan-x' : this.family === 'circular' || this.family === 'linear' ? 'pan-y' : 'manipulation';
    s.setAttribute('aria-describedby', `b${this.handle}-write`);
    this.disabledReason = '';
    this.updateAvailability();
    this.ariaKey = '';
  }

  isControl() { return !!KINDS[this.kind]?.control; }

  // ---- document and messages ----------------------------------------------

  /** Takes a new document; returns true when it differed. Legacy settings are applied and persisted. */
  adoptDocument(doc, { force = false, persist = false } = {}) {
    if (!doc) return false;
    if (!force && this.doc && canonical(doc) === canonical(this.doc)) return false;
    this.doc = doc;
    const legacyChanged = applyLegacySettings(this.doc);
    this.setKind(kindOf(this.doc));
    if (this.title) this.showLabel();
    this.needsBuild = true;
    this.markDirty();
    this.scheduleCachedValues();
    if (legacyChanged || persist) this.persist(!persist || legacyChanged);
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
      // An echo of what is shown changes nothing; a script's update is stored through the host.
      this.adoptDocument(doc, { persist: name === 'updateConfig' && !this.replaying });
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
    if (r.doc && !this.replaying) this.persist(true);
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

  /** Sends the document to the host; silent updates are stored without the host's command path. */
  persist(silent) {
    if (!this.doc || this.isGauge) return;
    const doc = silent ? { ...this.doc, silentUpdate: true } : this.doc;
    this.app.send({ type: 'param', handle: this.handle, name: 'Configuration', value: JSON.stringify(doc) });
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
    const id = this.app.send({ type: 'param', handle: this.handle, name: 'Configuration', value: JSON.stringify(d) }, {
      onRefused: (message, { lost = false } = {}) => fail(lost
        ? `The connection closed before the host took the configuration${this.app.recentError ? ` (${this.app.recentError})` : ''}.`
        : `The host refused the configuration: ${message}`),
    });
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
      this.app.send({ type: 'param', handle: this.handle, name: k, value: String(v) });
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
    this.app.send({ type: 'param', handle: this.handle, name: 'cachedValues', value: text });
  }

  // ---- values --------------------------------------------------------------

  /** A value from the block or the model. Controls being operated keep the user's value. */
  setIncoming(v, { jump = false } = {}) {
    this.value = v;
    const shown = this.tuning ? this.tuning.incoming(v, performance.now()) : v;
    if (Object.is(shown, this.target) && !jump) return;
    this.target = shown;
    if (jump || !Number.isFinite(this.display)) this.display = shown;
    this.needsDraw = true;
    this.markDirty();
  }

  /** The value the user set on the control. */
  setLocal(v) {
    this.target = v;
    this.display = v;
    this.needsDraw = true;
    this.markDirty();
  }

  sendTuning(event, value) {
    const id = this.app.send({ type: 'tuning', handle: this.handle, event, value: numberText(value) }, {
      onRefused: (message) => {
        if (!this.tuning) return;
        this.tuning.giveUp();
        this.refusal = message;
        this.setIncoming(this.value, { jump: true });
      },
    });
    if (id && this.family === 'button' && buttonOf(this.doc).callback && event === 'ValueChanged') this.noteCallbackSent();
  }

  /**
   * A model frame arrived. The wire has no success answer, and the host
   * answers a refusal at once, in order: a callback press with no refusal by
   * the time a later model frame comes has been taken.
   */
  onModelFrame(now) {
    if (this.callbackState === 'sent' && now - this.callbackSentAt >= 250) {
      this.callbackState = 'done';
      this.ariaKey = '';
      this.markDirty();
    }
  }

  // ---- connection, staleness and whether controls may be used -------------

  /** The block's data source is marked stale by the host (a signal's data is old). */
  sourceStale() {
    return this.bindingKind === 'signal' && !!this.bindingTarget && this.app.staleSignals?.has(this.bindingTarget);
  }

  /** Shows or clears the no-data state; `now` gives the time since the last data. */
  setStale(stale, now) {
    const age = now - this.lastDataAt;
    if (stale) {
      const text = `No data · last data ${ageText(age)} ago`;
      if (this.nodataText.textContent !== text) this.nodataText.textContent = text;
    }
    if (stale !== this.stale) {
      this.stale = stale;
      if (stale) this.staleSince = now;
      this.nodata.hidden = !stale;
      this.element.classList.toggle('stale', stale);
      this.ariaKey = '';
      this.needsDraw = true;
      this.markDirty();
    } else if (stale) { this.ariaKey = ''; this.markDirty(); }
    this.updateAvailability(age);
  }

  /** Enables or disables the control by the one rule (see availability.js). */
  updateAvailability(staleForMs = 0) {
    if (!this.isControl()) { this.disabledReason = ''; return; }
    const a = controlAvailability({ connected: this.app.connected, stale: this.stale, staleForMs, roleReason: this.app.access?.operateReason() || '' });
    // The age in the reason changes every tick; the control's state only when the kind of reason does.
    const reason = a.enabled ? '' : a.reason;
    const changed = !!reason !== !!this.disabledReason || (reason && reason.split(' ')[0] !== this.disabledReason.split(' ')[0]);
    this.disabledReason = reason;
    if (!changed) return;
    const s = this.surface;
    if (reason) { s.setAttribute('aria-disabled', 'true'); s.title = `${this.label}: ${reason}`; }
    else { s.removeAttribute('aria-disabled'); s.removeAttribute('title'); }
    for (const r of this.widget?.radios || []) r.setAttribute('aria-disabled', reason ? 'true' : 'false');
    this.element.classList.toggle('disabled', !!reason);
    if (reason) this.abortOperation();
  }

  /** Refuses an attempt to operate a disabled control, saying why. Returns true when refused. */
  refuseOperation() {
    if (!this.disabledReason) return false;
    this.app.showError(`${this.label} not changed: ${this.disabledReason}.`);
    return true;
  }

  /** Ends whatever the user was doing with the control without sending it. */
  abortOperation() {
    this.tuning?.connectionLost();
    this.dragId = undefined;
    this.touch = null;
    this.keyActive = false;
    clearTimeout(this.repeatTimer);
    clearTimeout(this.wheelTimer);
    if (this.pressed) { this.pressed = false; this.needsDraw = true; }
    if (this.tuning) this.setIncoming(this.value, { jump: true });
    this.markDirty();
  }

  /** The connection is gone or a new greeting came: nothing the user did is sent later. */
  connectionLost() {
    this.abortOperation();
    this.cancelPendingEdit();
    this.updateAvailability();
  }

  /** A callback button's press went out; it shows "sent" until the host answers. */
  noteCallbackSent() {
    this.callbackState = 'sent';
    this.callbackSentAt = performance.now();
    clearTimeout(this.callbackTimer);
    this.callbackTimer = setTimeout(() => { this.callbackState = ''; this.ariaKey = ''; this.markDirty(); }, 4000);
    this.ariaKey = '';
    this.markDirty();
  }

  markDirty() { this.app.loop?.mark(this); }

  // ---- drawing -------------------------------------------------------------

  /** One animation frame; returns true while the block wants more frames. */
  frame(now) {
    const dt = this.lastFrame ? Math.min(100, now - this.lastFrame) : 16;
    this.lastFrame = now;
    if (this.cachedDue) this.reportCachedValues();
    let more = false;
    if (this.tuning) {
      this.tuning.flush(now);
      if (this.tuning.wantsFlush) more = true;
      if (this.tuning.pending) {
        more = true;
        if (this.tuning.expire(now)) { this.target = this.tuning.shown(); this.needsDraw = true; }
      }
      this.showPending(this.tuning.pending, this.tuning.unconfirmed);
    }
    if (!this.visible || this.size.w < 2 || this.size.h < 2) { this.lastFrame = 0; return more; }
    if (this.needsBuild) this.build();
    // Ease towards the newest target; a new target retargets the same motion.
    if (!Object.is(this.display, this.target)) {
      const eases = this.family === 'circular' || this.family === 'linear' || this.family === 'customGauge';
      if (!eases || !Number.isFinite(this.display) || !Number.isFinite(this.target) || (this.tuning && this.tuning.dragging)) this.display = this.target;
      else {
        const sc = this.scaleRange();
        const next = this.display + (this.target - this.display) * (1 - Math.exp(-dt / EASE_MS));
        this.display = Math.abs(this.target - next) <= Math.abs(sc.max - sc.min) * 1e-4 ? this.target : next;
      }
      this.needsDraw = true;
      if (!Object.is(this.display, this.target)) more = true;
    }
    if (this.needsDraw && this.widget) {
      // Value texts change at most 10 times a second (faster is unreadable and costs layout),
      // except for the last step of a motion and while the user operates the control.
      const busy = this.tuning && (this.tuning.dragging || this.keyActive);
      const text = busy || Object.is(this.display, this.target) || now - this.lastText >= 100;
      if (text) this.lastText = now;
      else more = true;
      this.needsDraw = !text;
      this.widget.render(this.display, { pressed: this.pressed, text });
    }
    // ARIA follows at most five times a second, but always catches up with the last change.
    const ariaStale = !Object.is(this.ariaShown, this.target) || this.ariaKey === '';
    if (ariaStale || this.tuning?.pending !== this.ariaPending) {
      if (now - this.lastAria >= ARIA_INTERVAL_MS || (this.tuning && (this.tuning.dragging || this.keyActive))) this.updateAria(now);
      else more = true;
    }
    return more;
  }

  scaleRange() {
    if (this.isGauge) { const g = gaugeSettings(this.texts); return { min: g.min, max: g.max }; }
    return scaleOf(this.doc) || { min: 0, max: 1 };
  }

  build() {
    this.needsBuild = false;
    const { w, h } = this.size;
    for (const s of [this.svg, this.dyn]) {
      s.setAttribute('viewBox', `0 0 ${w} ${h}`);
      s.setAttribute('width', String(w));
      s.setAttribute('height', String(h));
    }
    this.dyn.textContent = '';
    const fixed = this.isGauge ? gaugeSettings(this.texts).fixedAspectRatio : String(this.doc?.settings?.fixedAspectRatio ?? 'off') === 'on';
    // A rotary switch's labels sit beside the knob and need the block's width.
    const square = this.family === 'circular' || (fixed && this.family !== 'rotary');
    const s = Math.min(w, h);
    const area = square ? { x: (w - s) / 2, y: (h - s) / 2, w: s, h: s } : { x: 0, y: 0, w, h };
    if (!this.widget) {
      this.svg.textContent = '';
      const t = document.createElementNS(SVG_NS, 'text');
      t.setAttribute('x', String(w / 2)); t.setAttribute('y', String(h / 2));
      t.setAttribute('text-anchor', 'middle');
      t.setAttribute('style', 'fill:var(--muted);font-size:12px');
      t.textContent = 'Unsupported block kind';
      this.svg.appendChild(t);
      return;
    }
    this.widget.build({ doc: this.doc, texts: this.texts, area, fg: this.fg, display: this.displaySettings, ink: this.inkFor() });
    this.needsDraw = true;
    this.ariaKey = '';
    this.built = true;
    if (this.family === 'rotary') this.bindRadios();
  }

  /** The write badge: "pending" while a write waits, "not confirmed" (kept) when it never was. */
  /**
   * A text colour function for this block's drawing: the requested colour
   * ([r,g,b], or the block's foreground colour when none) made readable on
   * the block's background in the current theme.
   */
  inkFor() {
    const rootStyle = getComputedStyle(document.documentElement);
    const panel = parseColor(rootStyle.getPropertyValue('--panel').trim(), [255, 255, 255]);
    const themeFg = parseColor(rootStyle.getPropertyValue('--fg').trim(), [0, 0, 0]);
    const bg = parseColor(this.bg, null) || panel;
    const fgRgb = parseColor(this.fg, null);
    return (rgb, on = bg) => {
      const want = rgb || fgRgb;
      if (!want && on === bg && !this.bg) return 'var(--fg)';
      return css(readableText(want || themeFg, on, themeFg));
    };
  }

  showPending(p, unconfirmed = false) {
    const text = p ? 'pending' : unconfirmed ? 'not confirmed' : '';
    if (this.badgeText === text) return;
    this.badgeText = text;
    this.badge.textContent = text;
    this.badge.title = unconfirmed && !p ? `The host did not confirm the last change${this.refusal ? ` (${this.refusal})` : ''}; the control shows the host's value.` : '';
    this.badge.hidden = !text;
    this.element.classList.toggle('pending', p);
    this.element.classList.toggle('unconfirmed', !p && unconfirmed);
    this.ariaKey = '';
  }

  updateAria(now) {
    this.lastAria = now;
    const v = this.tuning && (this.tuning.dragging || this.tuning.pending) ? this.tuning.shown() : this.target;
    this.ariaShown = this.target;
    this.ariaPending = this.tuning?.pending;
    const s = this.surface;
    const f = this.family;
    let key;
    if (f === 'circular' || f === 'linear' || f === 'customGauge') {
      const sc = this.scaleRange();
      const lo = Math.min(sc.min, sc.max); const hi = Math.max(sc.min, sc.max);
      const shown = Number.isFinite(v) ? clampValue(v, lo, hi) : lo;
      const d = this.displaySettings;
      const dec = valueDecimals(sc.min, sc.max, d);
      const text = this.stale ? `no data, last ${ageText(performance.now() - this.lastDataAt)} ago` : Number.isFinite(v) ? withUnit(formatValue(v, dec), d.unit) : 'no value';
      key = `${lo}|${hi}|${shown}|${text}`;
      if (key !== this.ariaKey) {
        s.setAttribute('aria-valuemin', numberText(lo));
        s.setAttribute('aria-valuemax', numberText(hi));
        s.setAttribute('aria-valuenow', numberText(shown));
        s.setAttribute('aria-valuetext', text);
      }
    } else if (f === 'switch') {
      const on = Number.isFinite(v) && v === switchOf(this.doc).onValue;
      key = `${on}|${this.label}`;
      if (key !== this.ariaKey) { s.setAttribute('aria-checked', String(on)); s.setAttribute('aria-label', this.label); s.removeAttribute('aria-labelledby'); }
    } else if (f === 'button') {
      const b = buttonOf(this.doc);
      key = `${b.type}|${v}|${this.pressed}|${b.text}|${this.label}|${this.callbackState}`;
      if (key !== this.ariaKey) {
        const text = b.text || (b.callback ? 'Run' : 'Press');
        s.setAttribute('aria-label', text === this.label ? text : `${text} (${this.label})`);
        this.widget?.showStatus?.(this.callbackState === 'sent' ? 'Sent…' : this.callbackState === 'done' ? 'Done ✓' : '');
        if (b.type === 'latch') s.setAttribute('aria-pressed', String(v === b.onValue));
        else s.removeAttribute('aria-pressed');
      }
    } else if (f === 'lamp') {
      const d = this.stale ? { text: 'no data' } : this.widget?.describe ? this.widget.describe(v) : { text: '' };
      key = `${d.text}|${this.label}`;
      if (key !== this.ariaKey) s.setAttribute('aria-label', `${this.label}: ${d.text}`);
    } else if (f === 'unknown') {
      key = `u|${this.label}`;
      if (key !== this.ariaKey) s.setAttribute('aria-label', `${this.label}: unsupported block kind`);
    } else if (f === 'rotary') {
      key = this.label;
      if (key !== this.ariaKey) { s.setAttribute('aria-label', this.label); s.removeAttribute('aria-labelledby'); }
    } else key = 'none';
    this.ariaKey = key;
  }

  // ---- input ---------------------------------------------------------------

  bindInput() {
    const s = this.surface;
    // While input is off (the dashboard is being edited) the controls do nothing.
    const on = (type, fn, opts) => s.addEventListener(type, (e) => { if (this.inputEnabled) fn(e); }, opts);
    on('pointerdown', (e) => this.onPointerDown(e));
    s.addEventListener('pointermove', (e) => this.onPointerMove(e));
    s.addEventListener('pointerup', (e) => this.onPointerUp(e));
    s.addEventListener('pointercancel', (e) => this.onPointerUp(e, true));
    s.addEventListener('lostpointercapture', (e) => this.onPointerUp(e, true));
    on('keydown', (e) => this.onKeyDown(e));
    s.addEventListener('keyup', (e) => this.onKeyUp(e));
    s.addEventListener('blur', () => this.endKeySession());
    on('wheel', (e) => this.onWheel(e), { passive: false });
    on('click', (e) => this.onClick(e));
  }

  /** Switches the block's controls on or off (off while the dashboard is edited). */
  setInputEnabled(on) {
    this.inputEnabled = on;
    this.element.classList.toggle('input-off', !on);
  }

  /** Releases everything the block holds: observers, timers, its element. */
  destroy() {
    this.destroyed = true;
    this.resizeObserver?.disconnect();
    this.app.visibility?.unobserve(this);
    for (const t of [this.callbackTimer, this.wheelTimer, this.repeatTimer, this.editState?.timer, this.pendingEdit?.timer]) clearTimeout(t);
    this.element.remove();
  }

  onClick(e) {
    if (!this.built || !this.isControl()) return;
    if (this.refuseOperation()) return;
    if (this.family === 'switch') this.toggleSwitch();
    else if (this.family === 'rotary' && !e.target.closest?.('.radio')) {
      // A click on the knob turns it to the state nearest the click.
      const i = this.widget.indexAt(...this.local(e));
      if (i >= 0) { this.selectState(i); this.widget.radios[i]?.focus(); }
    }
  }

  /** Point of the event in drawing coordinates. */
  local(e) {
    const r = this.svg.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  }

  quantise(v) {
    const sc = this.scaleRange();
    const st = keySteps(sc.min, sc.max);
    return clampValue(snapToStep(v, st.small, Math.min(sc.min, sc.max)), sc.min, sc.max);
  }

  onPointerDown(e) {
    if (e.button !== 0 || !this.isControl() || !this.built) return;
    const f = this.family;
    if ((f === 'circular' || f === 'linear' || f === 'button') && this.refuseOperation()) return;
    if ((f === 'circular' || f === 'linear') && e.pointerType !== 'mouse') {
      // A touch may be the start of a scroll: nothing happens until it has moved clearly
      // (the browser takes the other direction for scrolling and cancels the pointer).
      this.touch = { id: e.pointerId, x: e.clientX, y: e.clientY };
      return;
    }
    if (f === 'circular' || f === 'linear') {
      e.preventDefault();
      this.surface.focus({ preventScroll: true });
      this.surface.setPointerCapture(e.pointerId);
      this.dragId = e.pointerId;
      const v = this.quantise(this.widget.valueAt(...this.local(e)));
      this.tuning.begin(this.tuning.shown(), e.timeStamp);
      this.tuning.move(v, performance.now());
      this.dragLast = v;
      this.setLocal(v);
    } else if (f === 'button') {
      e.preventDefault();
      this.surface.focus({ preventScroll: true });
      this.surface.setPointerCapture(e.pointerId);
      this.dragId = e.pointerId;
      this.press();
    }
  }

  onPointerMove(e) {
    if (this.touch && this.touch.id === e.pointerId && !this.tuning?.dragging) {
      // Only a movement along the control operates it; across it, the page scrolls.
      const dx = Math.abs(e.clientX - this.touch.x); const dy = Math.abs(e.clientY - this.touch.y);
      const [along, across] = this.surface.dataset.touch === 'pan-x' ? [dy, dx] : [dx, dy];
      if (across >= TOUCH_SLOP_PX && across >= along) { this.touch = null; return; }
      if (along < TOUCH_SLOP_PX || along <= across) return;
      if (this.refuseOperation()) { this.touch = null; return; }
      this.touch = null;
      try { this.surface.setPointerCapture(e.pointerId); } catch { /* the pointer is gone */ }
      this.dragId = e.pointerId;
      this.tuning.begin(this.tuning.shown(), e.timeStamp);
      this.dragLast = this.tuning.shown();
    }
    if (this.dragId !== e.pointerId || !this.tuning?.dragging) return;
    let v = this.quantise(this.widget.valueAt(...this.local(e)));
    // Passing through the gap of a knob must not jump from one end to the other.
    if (this.family === 'circular') {
      const sc = this.scaleRange();
      if (Math.abs(v - this.dragLast) > Math.abs(sc.max - sc.min) / 2) v = this.dragLast;
    }
    this.dragLast = v;
    this.tuning.move(v, performance.now());
    this.setLocal(v);
  }

  onPointerUp(e, cancelled = false) {
    if (this.touch && this.touch.id === e.pointerId) { this.touch = null; return; }
    if (this.dragId !== e.pointerId) return;
    this.dragId = undefined;
    if (this.family === 'button') { this.release(cancelled); return; }
    if (!this.tuning?.dragging) return;
    if (!cancelled && e.type === 'pointerup') {
      let v = this.quantise(this.widget.valueAt(...this.local(e)));
      if (this.family === 'circular') {
        const sc = this.scaleRange();
        if (Math.abs(v - this.dragLast) > Math.abs(sc.max - sc.min) / 2) v = this.dragLast;
      }
      this.dragLast = v;
    }
    this.tuning.end(this.dragLast, performance.now());
    this.setLocal(this.dragLast);
  }

  keyStep(e, current) {
    const sc = this.scaleRange();
    const lo = Math.min(sc.min, sc.max); const hi = Math.max(sc.min, sc.max);
    const ticks = this.widget?.ticks || computeTicks({ min: lo, max: hi });
    const st = keySteps(lo, hi, ticks);
    const small = e.shiftKey ? st.fine : st.small;
    const base = Number.isFinite(current) ? current : lo;
    switch (e.key) {
      // Rounded to the fine grid: steps stay exact without pulling a finely set value back.
      case 'ArrowUp': case 'ArrowRight': return clampValue(snapToStep(base + small, st.fine, lo), lo, hi);
      case 'ArrowDown': case 'ArrowLeft': return clampValue(snapToStep(base - small, st.fine, lo), lo, hi);
      case 'PageUp': return clampValue(base + st.page, lo, hi);
      case 'PageDown': return clampValue(base - st.page, lo, hi);
      case 'Home': return lo;
      case 'End': return hi;
      default: return undefined;
    }
  }

  onKeyDown(e) {
    const f = this.family;
    if (!this.isControl()) return;
    if (this.disabledReason && OPERATING_KEYS.includes(e.key)) { e.preventDefault(); if (!e.repeat) this.refuseOperation(); return; }
    if (f === 'circular' || f === 'linear') {
      const cur = this.tuning.dragging ? this.tuning.latest : this.tuning.shown();
      const v = this.keyStep(e, cur);
      if (v === undefined) return;
      e.preventDefault();
      if (!this.tuning.dragging) { this.tuning.begin(cur, performance.now()); this.keyActive = true; }
      this.tuning.move(v, performance.now());
      this.setLocal(v);
    } else if (f === 'switch' && (e.key === ' ' || e.key === 'Enter')) {
      e.preventDefault();
      if (!e.repeat) this.toggleSwitch();
    } else if (f === 'button' && (e.key === ' ' || e.key === 'Enter')) {
      e.preventDefault();
      if (!e.repeat) this.press();
    } else if (f === 'rotary') {
      const n = this.widget.states.length;
      if (!n) return;
      const cur = Math.max(0, this.widget.indexFor(this.tuning.shown()));
      let i;
      if (e.key === 'ArrowRight' || e.key === 'ArrowDown') i = (cur + 1) % n;
      else if (e.key === 'ArrowLeft' || e.key === 'ArrowUp') i = (cur - 1 + n) % n;
      else if (e.key === 'Home') i = 0;
      else if (e.key === 'End') i = n - 1;
      else return;
      e.preventDefault();
      this.selectState(i);
      this.widget.radios[i]?.focus();
    }
  }

  onKeyUp(e) {
    if ((this.family === 'circular' || this.family === 'linear') && this.keyActive) {
      if (['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown', 'Home', 'End'].includes(e.key)) this.endKeySession();
    } else if (this.family === 'button' && (e.key === ' ' || e.key === 'Enter')) this.release(false);
  }

  endKeySession() {
    if (!this.keyActive) return;
    this.keyActive = false;
    if (!this.tuning.dragging) return;
    this.tuning.end(this.tuning.latest, performance.now());
    // The write now waits for the host: a frame must show it, also when the key went
    // down and its value was already drawn before the key came up.
    this.markDirty();
  }

  onWheel(e) {
    const f = this.family;
    if (!(f === 'circular' || f === 'linear') || !this.isControl() || document.activeElement !== this.surface) return;
    e.preventDefault();
    if (this.refuseOperation()) return;
    const sc = this.scaleRange();
    const lo = Math.min(sc.min, sc.max); const hi = Math.max(sc.min, sc.max);
    const st = keySteps(lo, hi);
    const step = e.shiftKey ? st.fine : st.small;
    const cur = this.tuning.dragging ? this.tuning.latest : this.tuning.shown();
    const base = Number.isFinite(cur) ? cur : lo;
    const v = clampValue(snapToStep(base + (e.deltaY < 0 || e.deltaX > 0 ? step : -step), step, lo), lo, hi);
    if (!this.tuning.dragging) this.tuning.begin(base, performance.now());
    this.tuning.move(v, performance.now());
    this.setLocal(v);
    clearTimeout(this.wheelTimer);
    this.wheelTimer = setTimeout(() => { if (this.tuning.dragging && this.dragId === undefined && !this.keyActive) { this.tuning.end(this.tuning.latest, performance.now()); this.markDirty(); } }, 300);
  }

  toggleSwitch() {
    if (this.refuseOperation()) return;
    const sw = switchOf(this.doc);
    const cur = this.tuning.shown();
    const next = cur === sw.onValue ? sw.offValue : sw.onValue;
    this.tuning.commit(next, performance.now());
    this.setLocal(next);
  }

  bindRadios() {
    this.widget.radios.forEach((r, i) => {
      r.addEventListener('click', (e) => { e.stopPropagation(); if (this.refuseOperation()) return; this.selectState(i); r.focus(); });
      if (this.disabledReason) r.setAttribute('aria-disabled', 'true');
    });
  }

  selectState(i) {
    const st = this.widget.states[i];
    if (!st || this.refuseOperation()) return;
    this.tuning.commit(st.value, performance.now());
    this.setLocal(st.value);
    this.app.send({ type: 'param', handle: this.handle, name: 'SelectedStateIndex', value: String(i) });
  }

  press() {
    const b = buttonOf(this.doc);
    this.pressed = true;
    this.needsDraw = true;
    this.markDirty();
    if (b.type === 'latch') return;
    this.tuning.commit(b.onValue, performance.now());
    this.setLocal(b.onValue);
    clearTimeout(this.repeatTimer);
    if (b.repeatInterval > 0) {
      const again = () => { if (!this.pressed) return; this.sendTuning('ValueChanged', b.onValue); this.repeatTimer = setTimeout(again, b.repeatInterval); };
      this.repeatTimer = setTimeout(again, b.pressDelay > 0 ? b.pressDelay : b.repeatInterval);
    }
  }

  release(cancelled) {
    if (!this.pressed) return;
    const b = buttonOf(this.doc);
    this.pressed = false;
    clearTimeout(this.repeatTimer);
    this.needsDraw = true;
    this.markDirty();
    if (b.type === 'latch') {
      if (cancelled) return;
      const next = this.tuning.shown() === b.onValue ? b.offValue : b.onValue;
      this.tuning.commit(next, performance.now());
      this.setLocal(next);
    } else if (!b.callback) {
      this.tuning.commit(b.offValue, performance.now());
      this.setLocal(b.offValue);
    }
  }

  /** Number of drawn elements, for tests that check a block drew something. */
  drawnCount() { return this.surface.querySelectorAll('svg path,svg circle,svg rect,svg text,svg image').length; }
}

function safeJson(text) { try { return JSON.parse(text); } catch { return null; } }

