// How the user operates a block: pointer, touch, keys and wheel on its
// control. Handlers do nothing while input is off (the dashboard is being
// edited); what they do goes to the host through the app's actions. Mixed
// into Block (block.js).

import { switchOf, buttonOf } from './model.js';
import { keySteps, snapToStep, clampValue, computeTicks } from './scale.js';

/** A touch must move this far before it operates a knob or slider (a shorter one may be a scroll). */
export const TOUCH_SLOP_PX = 10;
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
