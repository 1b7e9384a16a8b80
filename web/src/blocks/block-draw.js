// How a block draws: easing towards the newest value, building and
// rendering its widget, the write badge and its ARIA state. Mixed into Block
// (block.js); called by the frame loop only.

import { scaleOf, switchOf, buttonOf } from './model.js';
import { gaugeSettings } from './gauge-model.js';
import { parseColor, clampValue, formatValue, numberText } from './scale.js';
import { valueDecimals, withUnit, readableText, readableGraphic } from './display.js';
import { SVG_NS, css } from '../widgets/svg.js';

const ARIA_INTERVAL_MS = 200;

/** A no-data line as it is read out: "No data · last data 3 s ago" → "no data, last data 3 s ago". */
function spokenState(state) {
  const t = String(state?.text || 'no data').replaceAll(' · ', ', ');
  return t[0].toLowerCase() + t.slice(1);
}
const EASE_MS = 70;

export class BlockDrawing {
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
    this.widget.build({ doc: this.doc, texts: this.texts, area, fg: this.fg, display: this.displaySettings, ink: this.inkFor(), paint: this.paintFor(), plateInk: this.plateInkFor() });
    this.needsDraw = true;
    this.ariaKey = '';
    this.built = true;
    if (this.family === 'rotary') this.bindRadios();
    this.placeGrip();
  }

  /** The write badge: "pending" while a write waits, "not confirmed" (kept) when it never was. */
  /**
   * A text colour function for this block's drawing: the requested colour
   * ([r,g,b], or the block's foreground colour when none) made readable on
   * the block's background in the current theme.
   */
  /**
   * A colour function for the parts that show the value or the scale (value
   * arcs and bars, gauge arcs): (rgb, opacity) → {color, opacity} with 3:1
   * against the block's background in the current theme.
   */
  paintFor() {
    const panel = parseColor(getComputedStyle(document.documentElement).getPropertyValue('--panel').trim(), [255, 255, 255]);
    const bg = parseColor(this.bg, null) || panel;
    return (rgb, opacity = 1) => {
      const p = readableGraphic(rgb, opacity, bg);
      return { color: css(p.rgb), opacity: p.opacity };
    };
  }

  /** Text colours for what sits on a value plate (the page's background colour). */
  plateInkFor() {
    const rootStyle = getComputedStyle(document.documentElement);
    const plate = parseColor(rootStyle.getPropertyValue('--bg').trim(), [255, 255, 255]);
    const themeFg = parseColor(rootStyle.getPropertyValue('--fg').trim(), [0, 0, 0]);
    const fgRgb = parseColor(this.fg, null);
    return (rgb) => css(readableText(rgb || fgRgb || themeFg, plate, themeFg));
  }

  inkFor() {
    const rootStyle = getComputedStyle(document.documentElement);
    const panel = parseColor(rootStyle.getPropertyValue('--panel').trim(), [255, 255, 255]);
    const themeFg = parseColor(rootStyle.getPropertyValue('--fg').trim(), [0, 0, 0]);
    const bg = parseColor(this.bg, null) || panel;
    const fgRgb = parseColor(this.fg, null);
    return (rgb, on = bg, min = undefined) => {
      const want = rgb || fgRgb;
      if (!want && on === bg && !this.bg) return 'var(--fg)';
      return css(readableText(want || themeFg, on, themeFg, min));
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
      const text = this.stale ? spokenState(this.valueState) : Number.isFinite(v) ? withUnit(formatValue(v, dec), d.unit) : 'no value';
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
      const d = this.stale ? { text: spokenState(this.valueState) } : this.widget?.describe ? this.widget.describe(v) : { text: '' };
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
}
