// How the user operates a block: pointer, touch, keys and wheel on its
// control. Handlers do nothing while input is off (the dashboard is being
// edited); what they do goes to the host through the app's actions. Mixed
// into Block (block.js).

import { switchOf, buttonOf } from './model.js';
import { keySteps, snapToStep, clampValue, computeTicks } from './scale.js';
import { decideTouch, panPage } from './touch-gesture.js';
import { setUnavailable } from '../ui/unavailable.js';
const OPERATING_KEYS = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'PageUp', 'PageDown', 'Home', 'End', ' ', 'Enter'];

export class BlockInput {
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


  onClick(e) {
    if (!this.built || !this.isControl()) return;
    if (this.refuseOperation()) return;
    if (this.family === 'switch') this.toggleSwitch();
    else if (this.family === 'rotary' && !e.target.closest?.('.radio') && !(performance.now() < (this.clickAfterDragUntil || 0))) {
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

  /** The drawing's grip (touch-action none, see touch-gesture.js), or none. */
  placeGrip() {
    const g = this.isControl() ? this.widget?.grip?.() : null;
    if (!g) { this.gripEl?.remove(); this.gripEl = null; return; }
    if (!this.gripEl) {
      this.gripEl = document.createElement('div');
      this.gripEl.className = 'grip';
      this.gripEl.setAttribute('aria-hidden', 'true');
    }
    // Under the rotary switch's state labels, over the drawing.
    if (this.gripEl.previousSibling !== this.dyn) this.dyn.after(this.gripEl);
    const st = this.gripEl.style;
    st.left = `${g.x.toFixed(1)}px`; st.top = `${g.y.toFixed(1)}px`; st.width = `${g.w.toFixed(1)}px`; st.height = `${g.h.toFixed(1)}px`;
    this.gripEl.classList.toggle('round', !!g.round);
    this.gripShape = g;
  }

  /** How the touch's first movement is judged: along the slider, or around the dial. */
  touchAxis(onGrip) {
    if (this.family === 'linear') return this.widget.horizontal ? 'x' : onGrip ? 'y' : null;
    return onGrip ? 'around' : null;
  }

  onPointerDown(e) {
    if (e.button !== 0 || !this.isControl() || !this.built) return;
    const f = this.family;
    if ((f === 'circular' || f === 'linear' || f === 'button') && this.refuseOperation()) return;
    if ((f === 'circular' || f === 'linear' || f === 'rotary') && e.pointerType !== 'mouse') {
      // A touch may be a tap or the start of a scroll: its first clear movement decides.
      const onGrip = !!this.gripEl && e.target === this.gripEl;
      const axis = this.touchAxis(onGrip);
      if (!axis) return;
      const r = this.svg.getBoundingClientRect();
      const g = this.gripShape;
      const centre = g?.centre ? { x: r.left + g.centre.x, y: r.top + g.centre.y } : null;
      this.touch = { id: e.pointerId, x: e.clientX, y: e.clientY, axis, centre, radius: g?.radius || 0 };
      // The surface keeps the finger for the whole gesture (touch captures implicitly to the element under it).
      try { this.surface.setPointerCapture(e.pointerId); } catch { /* the pointer is gone */ }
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

  /** A touch not yet decided: operating the control starts, the page scrolls, or nothing yet. */
  decidePending(e) {
    const t = this.touch;
    const now = { x: e.clientX, y: e.clientY };
    const d = decideTouch({ start: t, now, axis: t.axis, centre: t.centre, radius: t.radius });
    if (!d) return;
    this.touch = null;
    if (d === 'scroll') {
      // Off a grip the browser scrolls by itself (and cancels the pointer); on one, the page follows here.
      if (t.axis === 'around' || t.axis === 'y') { this.pan = { id: e.pointerId, x: t.x, y: t.y }; this.onPan(e); }
      return;
    }
    if (this.refuseOperation()) return;
    this.dragId = e.pointerId;
    if (this.family === 'rotary') { this.rotaryDrag = { from: this.widget.indexFor(this.tuning.shown()), index: -1 }; return; }
    this.tuning.begin(this.tuning.shown(), e.timeStamp);
    this.dragLast = this.tuning.shown();
  }

  onPan(e) {
    const now = { x: e.clientX, y: e.clientY };
    panPage(this.pan, now);
    Object.assign(this.pan, now);
  }

  onPointerMove(e) {
    if (this.pan && this.pan.id === e.pointerId) { this.onPan(e); return; }
    if (this.touch && this.touch.id === e.pointerId && this.dragId === undefined) this.decidePending(e);
    if (this.dragId !== e.pointerId) return;
    if (this.rotaryDrag) { this.moveRotary(e); return; }
    if (!this.tuning?.dragging) return;
    this.dragLast = this.valueFollowing(e);
    this.tuning.move(this.dragLast, performance.now());
    this.setLocal(this.dragLast);
  }

  /** The value under the pointer; passing through the gap of a knob does not jump from one end to the other. */
  valueFollowing(e) {
    const v = this.quantise(this.widget.valueAt(...this.local(e)));
    if (this.family !== 'circular') return v;
    const sc = this.scaleRange();
    return Math.abs(v - this.dragLast) > Math.abs(sc.max - sc.min) / 2 ? this.dragLast : v;
  }

  /** A rotary switch follows the finger to the nearest state; it is selected when the finger lifts. */
  moveRotary(e) {
    const i = this.widget.indexAt(...this.local(e));
    if (i < 0 || i === this.rotaryDrag.index) return;
    this.rotaryDrag.index = i;
    this.setLocal(this.widget.states[i].value);
  }

  onPointerUp(e, cancelled = false) {
    // Only the surface's own capture counts: the implicit one of the element first touched moves to it.
    if (e.type === 'lostpointercapture' && e.target !== this.surface) return;
    if (this.pan && this.pan.id === e.pointerId) { this.pan = null; return; }
    if (this.touch && this.touch.id === e.pointerId) { this.touch = null; return; }
    if (this.dragId !== e.pointerId) return;
    this.dragId = undefined;
    if (this.family === 'button') { this.release(cancelled); return; }
    if (this.rotaryDrag) {
      const { from, index } = this.rotaryDrag;
      this.rotaryDrag = null;
      // The tap that may follow the lift is not a second choice.
      this.clickAfterDragUntil = performance.now() + 500;
      if (!cancelled && index >= 0 && index !== from) { this.selectState(index); this.widget.radios[index]?.focus(); } else this.setIncoming(this.value, { jump: true });
      return;
    }
    if (!this.tuning?.dragging) return;
    if (!cancelled && e.type === 'pointerup') this.dragLast = this.valueFollowing(e);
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
      if (this.disabledReason) setUnavailable(r, `${this.label}: ${this.disabledReason}`);
    });
  }

  selectState(i) {
    const st = this.widget.states[i];
    if (!st || this.refuseOperation()) return;
    this.tuning.commit(st.value, performance.now());
    this.setLocal(st.value);
    this.app.actions.selectState(this.handle, i, (message) => this.writeRefused(message));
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
