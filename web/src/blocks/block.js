// One block on the page: its element, its record from the host, its value,
// the value's state (live, waiting, stale, bad) and whether its control may
// be used. Its document
// (block-document.js), drawing (block-draw.js) and input (block-input.js)
// live in files of their own. Values only mark the block dirty; the frame
// loop draws.

import { parseDocument, canonical, KINDS, buttonOf, usesEnum, effectiveComponent } from './model.js';
import { gaugeTexts } from './gauge-model.js';
import { toNumber, numberText } from './scale.js';
import { TuningSession } from './tuning.js';
import { displayOf } from './display.js';
import { controlAvailability, LIVE } from './availability.js';
import { setUnavailable } from '../ui/unavailable.js';
import { SVG_NS } from '../widgets/svg.js';
import { placeElement } from '../layout/grid.js';
import { BlockDocument } from './block-document.js';
import { BlockDrawing } from './block-draw.js';
import { BlockInput } from './block-input.js';
import { CircularWidget } from '../widgets/circular.js';
import { LinearWidget } from '../widgets/linear.js';
import { SwitchWidget, RotaryWidget } from '../widgets/switches.js';
import { ButtonWidget } from '../widgets/button.js';
import { LampWidget } from '../widgets/lamp.js';
import { CustomGaugeWidget } from '../widgets/customgauge.js';

export { CONFIG_CONFIRM_MS } from './block-document.js';
export { TOUCH_SLOP_PX } from './touch-gesture.js';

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

/** How long a refusal stays at its block (a new write of the control clears it sooner). */
export const REFUSAL_SHOWN_MS = 10000;

const ROLE = { circular: 'meter', linear: 'meter', customGauge: 'meter', lamp: 'img', switch: 'switch', rotary: 'radiogroup', button: 'button', unknown: 'img' };

export class Block {
  /** `app` gives send(obj), loop (frame loop), observeVisibility(block), select(block). */
  /** @param {import('../app/view-context.js').ViewContext} app the views' context, not the app */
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
    // The host's refusal of the last write, where the user looks.
    const refusalEl = document.createElement('p');
    refusalEl.className = 'refusal';
    refusalEl.id = `b${h}-refusal`;
    refusalEl.setAttribute('role', 'alert');
    refusalEl.hidden = true;
    sec.append(head, surface, nodata, refusalEl);
    Object.assign(this, { element: sec, title, meta, badge, editButton: edit, surface, svg, dyn, nodata, nodataText, refusalEl });
    this.stale = false;        // a no-data state is shown (any state but live)
    this.valueState = LIVE;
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
    this.order = placeElement(this.element, l);
    // Where the editor places it on its page (the normal view flows blocks in this order).
    this.layout = { x: Number.isInteger(l.x) ? l.x : 0, y: Number.isInteger(l.y) ? l.y : 0, w: Number.isInteger(l.w) ? l.w : 1, h: Number.isInteger(l.h) ? l.h : 1, page: typeof l.page === 'string' ? l.page : '' };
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
      const held = this.hostDoc;
      const hostDoc = parseDocument(typeof props.Configuration === 'string' ? props.Configuration : '');
      if (hostDoc) this.hostConfirmed(hostDoc);
      // A record with the document the host already held (its error state changed, say) keeps
      // what the block's messages drew over it: the page writes none of them back.
      const same = !initial && !greeting && hostDoc && held && canonical(hostDoc) === canonical(held);
      const doc = same ? this.doc : hostDoc || (initial ? null : this.doc);
      this.adoptDocument(doc || parseDocument('{"type":"CircularGauge","settings":{"BindingType":"signal"},"components":[]}'), { force: initial || greeting });
    }
    const v = toNumber(props.Value);
    if (Number.isFinite(v)) this.setIncoming(v, { jump: initial || greeting });
    // What the block sent before this page connected (an enumerated type's states, say).
    if (info.params && typeof info.params === 'object') for (const [k, val] of Object.entries(info.params)) this.applyParam(k, val);
    // An enumerated type's states come from the block, not the stored document: keep the last good ones.
    const held = this.isGauge || !usesEnum(this.doc) ? null : effectiveComponent(this.doc, 'RotarySwitchComponent').enumStates;
    if (this.enumStates !== undefined && held !== null && !(Array.isArray(held) && held.length)) this.applyParam('States', this.enumStates);
    this.showLabel();
  }

  /** Display settings (label, unit, format) of the block's document; the unit is the model file's when the document sets none. */
  get displaySettings() {
    const d = displayOf(this.isGauge ? null : this.doc, this.name);
    if (!d.unit && this.bindingKind !== 'none' && this.bindingTarget) d.unit = this.app.store?.units?.[this.bindingTarget] || '';
    return d;
  }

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
    for (const n of this.surface.querySelectorAll('.radio, canvas.moving')) n.remove();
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
    // Named before it is first drawn (a block out of sight is drawn only when scrolled to).
    if (this.family === 'button') s.setAttribute('aria-label', this.label);
    const awaits = this.bindingKind === 'parameter' || this.bindingKind === 'variable';
    this.tuning = this.isControl() ? new TuningSession({
      send: (event, value) => this.sendTuning(event, value), awaitsConfirmation: awaits && this.family !== 'button',
      tolerance: 1e-6,
    }) : null;
    // Displays never keep the page from scrolling; a slider or knob lets vertical swipes scroll
    // (its grip, placed when drawn, takes the finger where it operates the control).
    s.dataset.touch = this.isControl() && (this.family === 'circular' || this.family === 'linear') ? 'pan-y' : 'manipulation';
    s.setAttribute('aria-describedby', `b${this.handle}-write`);
    this.disabledReason = '';
    this.updateAvailability();
    this.ariaKey = '';
    // What a block is and says (its value, checked state, name) is there before it is first
    // drawn: a block out of sight is drawn only when scrolled to.
    if (['circular', 'linear', 'customGauge', 'switch', 'unknown'].includes(this.family)) this.updateAria(performance.now());
    else if (this.family === 'lamp') s.setAttribute('aria-label', this.label);
  }

  isControl() { return !!KINDS[this.kind]?.control; }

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
    // A new write: what the host said of the last one no longer stands.
    this.showRefusal('');
    const id = this.app.actions.tune(this.handle, event, numberText(value), (message) => this.writeRefused(message));
    if (id && this.family === 'button' && buttonOf(this.doc).callback && event === 'ValueChanged') this.noteCallbackSent();
  }

  /**
   * The host refused a write of this control: its reason is said at the
   * block, and the control goes back to the block's value (a drag ends).
   */
  writeRefused(message) {
    this.refusal = message;
    this.showRefusal(message || 'The host refused the change.');
    if (!this.tuning) return;
    this.tuning.refused();
    this.setIncoming(this.value, { jump: true });
    this.markDirty();
  }

  /** Shows the host's refusal over the bottom of the block for a while; '' hides it. */
  showRefusal(text) {
    clearTimeout(this.refusalTimer);
    if (this.refusalEl.textContent === text && this.refusalEl.hidden === !text) return;
    this.refusalEl.textContent = text;
    this.refusalEl.hidden = !text;
    this.element.classList.toggle('refused', !!text);
    if (text) this.refusalTimer = setTimeout(() => this.showRefusal(''), REFUSAL_SHOWN_MS);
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

  // ---- connection, the value's quality and whether controls may be used ----

  /** The bound value's {value, quality, time, reason} from the model, or undefined (none bound, or not said yet). */
  valueStamp() {
    if (this.bindingKind === 'none' || !this.bindingTarget) return undefined;
    return this.app.store?.stampOf(this.bindingTarget);
  }

  /** Whether the host says the bound value is good now (or has said nothing about it). */
  sourceGood() {
    const s = this.valueStamp();
    return !s || s.quality === 'good';
  }

  /**
   * Shows the value's state (availability.js valueState): live, or the
   * hatched no-data state with its line (waiting, stale with the age of the
   * last data, bad with the reason). The number is hidden while not live.
   */
  setValueState(state, now) {
    const stale = !state.live;
    if (stale && this.nodataText.textContent !== state.text) {
      this.nodataText.textContent = state.text;
      this.ariaKey = '';
      this.markDirty();
    }
    if (stale !== this.stale) {
      this.stale = stale;
      if (stale) this.staleSince = now;
      this.nodata.hidden = !stale;
      this.element.classList.toggle('stale', stale);
      this.ariaKey = '';
      this.needsDraw = true;
      this.markDirty();
      // Assistive technology hears the change with the eye, not a frame later.
      this.valueState = state;
      this.updateAria(now);
    }
    const quality = stale ? state.quality : 'good';
    if (this.element.dataset.quality !== quality) this.element.dataset.quality = quality;
    this.valueState = state;
    this.updateAvailability();
  }

  /** Enables or disables the control by the one rule (see availability.js). */
  updateAvailability() {
    if (!this.isControl()) { this.disabledReason = ''; return; }
    const a = controlAvailability({ connected: this.app.connected, state: this.valueState || LIVE, roleReason: this.app.access?.operateReason() || '' });
    // The age in the reason changes every tick; the control's state only when the kind of reason does.
    const reason = a.enabled ? '' : a.reason;
    const changed = !!reason !== !!this.disabledReason || (reason && reason.split(' ')[0] !== this.disabledReason.split(' ')[0]);
    this.disabledReason = reason;
    if (!changed) return;
    const text = reason ? `${this.label}: ${reason}` : '';
    setUnavailable(this.surface, text);
    for (const r of this.widget?.radios || []) setUnavailable(r, text);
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
    this.pan = null;
    this.rotaryDrag = null;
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

  markDirty() { if (!this.destroyed) this.app.loop?.mark(this); }

  /** Releases everything the block holds: observers, timers, its element. */
  destroy() {
    this.destroyed = true;
    this.resizeObserver?.disconnect();
    this.app.visibility?.unobserve(this);
    for (const t of [this.callbackTimer, this.wheelTimer, this.repeatTimer, this.editState?.timer, this.pendingEdit?.timer]) clearTimeout(t);
    this.pendingEdit = null;
    this.pressed = false;
    this.app.loop?.forget(this);
    this.element.remove();
  }
}

mixInto(Block, BlockDocument);
mixInto(Block, BlockDrawing);
mixInto(Block, BlockInput);

/** Copies a mixin's methods onto a class (the block's concerns live in files of their own). */
export function mixInto(target, mixin) {
  for (const k of Object.getOwnPropertyNames(mixin.prototype)) {
    if (k !== 'constructor') Object.defineProperty(target.prototype, k, Object.getOwnPropertyDescriptor(mixin.prototype, k));
  }
}
