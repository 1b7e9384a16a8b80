// Horizontal and vertical linear gauges and sliders.

import {
  computeTicks, valueToFraction, fractionToValue, layoutLabels, estimateTextWidth, formatValue,
  normaliseBands, parseColor, toNumber,
} from '../blocks/scale.js';
import { effectiveComponent, scaleOf, KINDS, kindOf, truthy, opacityOf } from '../blocks/model.js';
import { el, css, fontPx, rectIn, setDash, setTranslation, DASH_LENGTH } from './svg.js';
import { setText } from './svg.js';
import { drawImageComponent } from './images.js';
import { valueDecimals, withUnit } from '../blocks/display.js';

const on = truthy;
const opacity = opacityOf;

export class LinearWidget {
  constructor(svg) { this.svg = svg; }

  /** @param {import('./widget-shape.js').BuildArgs} args */
  build({ doc, area, fg, display = {}, ink = () => fg || 'var(--fg)', paint = (rgb, o) => ({ color: css(rgb), opacity: o }) }) {
    const svg = this.svg;
    const dyn = this.dyn || svg;
    svg.textContent = '';
    if (dyn !== svg) dyn.textContent = '';
    const kind = kindOf(doc);
    const horizontal = KINDS[kind].orientation === 'horizontal';
    const slider = KINDS[kind].control;
    const s = effectiveComponent(doc, 'LinearScaleComponent');
    const sc = scaleOf(doc);
    const flip = on(s.flipLimits);
    Object.assign(this, { sc, horizontal, slider, flip });
    drawImageComponent(svg, doc, 'BackgroundImageComponent', area);

    const p = rectIn(area, s.position, [0.04, 0.04, 0.92, 0.92]);
    const cross = horizontal ? p.h : p.w;
    const k = Math.max(0.8, Math.min(1.4, cross / 110));
    const font = fontPx(s.labelFont?.fontSize, k);
    const tickColor = css(parseColor(s.tickColor), fg || 'var(--fg)');
    const labelColor = ink(parseColor(s.labelColor));
    this.unit = display.unit || '';
    const trackT = Math.max(6, Math.min(22, cross * 0.12));
    const thumbR = slider ? Math.max(9, trackT * 0.9) : 0;
    const valueFont = Math.max(font * 1.15, fontPx(14, k));
    const hasBands = normaliseBands(s.scaleColors, sc.min, sc.max).length > 0;
    const bandT = Math.max(3, trackT * Math.min(1, (toNumber(s.scaleColorsSize) || 0.25) * 2));
    const majLen = Math.max(5, trackT * 0.6);
    const valueH = on(s.showValue) ? valueFont * 1.4 : 0;
    const trackZone = Math.max(trackT, 2 * thumbR);
    const bandZone = hasBands ? bandT + 3 : 0;
    const endTexts = [formatValue(sc.min, 0), formatValue(sc.max, 0)];
    const labelW = Math.max(...endTexts.map((t) => estimateTextWidth(t, font))) + 4;

    // Track ends (px along the main axis) leave room for end labels and the thumb;
    // the cross direction stacks track, bands, ticks and labels, centred in the area.
    let t0; let t1; let c;
    if (horizontal) {
      const pad = Math.max(thumbR + 2, labelW / 2 + 2, 6);
      t0 = p.x + pad; t1 = p.x + p.w - pad;
      const total = valueH + trackZone + bandZone + majLen + 4 + font * 1.2;
      const top = p.y + Math.max(0, (p.h - total) / 2);
      c = top + valueH + trackZone / 2;
    } else {
      const pad = Math.max(thumbR + 2, font / 2 + 2, 6);
      t0 = p.y + p.h - pad; t1 = p.y + valueH + pad;
      const total = trackZone + bandZone + majLen + 4 + labelW;
      c = p.x + Math.max(0, (p.w - total) / 2) + trackZone / 2;
    }
    if (flip) [t0, t1] = [t1, t0];
    Object.assign(this, { t0, t1, c, trackT, thumbR });

    const L = Math.abs(t1 - t0);
    const pos = (v) => t0 + valueToFraction(v, sc.min, sc.max, { log: sc.log }) * (t1 - t0);
    this.pos = pos;
    const rect = (a, b, o, t, attrs, parent = svg) => {
      const lo = Math.min(a, b); const len = Math.abs(b - a);
      return horizontal ? el('rect', { x: lo, y: o - t / 2, width: len, height: t, ...attrs }, parent)
        : el('rect', { x: o - t / 2, y: lo, width: t, height: len, ...attrs }, parent);
    };

    rect(t0, t1, c, trackT, { rx: trackT / 2, class: 'track', style: `fill:${css(parseColor(s.trackColor), 'var(--track)')}` });
    const barD = horizontal ? `M${t0.toFixed(2)} ${c.toFixed(2)}H${t1.toFixed(2)}` : `M${c.toFixed(2)} ${t0.toFixed(2)}V${t1.toFixed(2)}`;
    const barPaint = paint(parseColor(s.valueBarColor, [0, 114, 189]), opacity(s.valueBarTransparency));
    this.bar = el('path', { d: barD, pathLength: DASH_LENGTH, class: 'value-bar', style: `fill:none;stroke:${barPaint.color};stroke-width:${trackT.toFixed(2)};opacity:${barPaint.opacity}` }, dyn);

    // Bands as a strip beside the track, ticks and labels beyond them.
    const bandO = c + trackZone / 2 + 3 + bandT / 2;
    for (const b of normaliseBands(s.scaleColors, sc.min, sc.max)) rect(pos(b.drawMin), pos(b.drawMax), bandO, bandT, { style: `fill:${css(b.color)}` });

    const ticks = computeTicks({ min: sc.min, max: sc.max, tickInterval: sc.tickInterval, lengthPx: L, minSpacingPx: horizontal ? Math.max(24, font * 2.2) : Math.max(16, font * 1.6), log: sc.log });
    this.ticks = ticks;
    const tickO = c + trackZone / 2 + bandZone + 2;
    if (on(s.showTicks)) {
      const d = [];
      for (const v of ticks.major) d.push(horizontal ? `M${pos(v).toFixed(1)} ${tickO}v${majLen}` : `M${tickO} ${pos(v).toFixed(1)}h${majLen}`);
      el('path', { d: d.join(''), class: 'ticks', style: `stroke:${tickColor};stroke-width:${Math.max(1.2, k * 1.4)};opacity:${opacity(s.tickTransparency)}` }, svg);
      if (on(s.showMinorTicks) && ticks.minor.length) {
        const m = [];
        for (const v of ticks.minor) m.push(horizontal ? `M${pos(v).toFixed(1)} ${tickO}v${majLen * 0.5}` : `M${tickO} ${pos(v).toFixed(1)}h${majLen * 0.5}`);
        el('path', { d: m.join(''), class: 'minor-ticks', style: `stroke:${tickColor};stroke-width:${Math.max(0.8, k)};opacity:${opacity(s.tickTransparency) * 0.8}` }, svg);
      }
    }
    this.labelCount = 0;
    if (on(s.showLabels)) {
      const lo = tickO + majLen + 2;
      const boxes = ticks.major.map((v) => {
        const text = formatValue(v, ticks.decimals);
        const w = estimateTextWidth(text, font);
        return horizontal ? { x: pos(v), y: lo + font / 2, w, h: font, text } : { x: lo + w / 2, y: pos(v), w, h: font, text };
      });
      const keep = layoutLabels(boxes, { gap: 3 });
      const g = el('g', { class: 'labels', style: `fill:${labelColor};font-size:${font.toFixed(1)}px;opacity:${opacity(s.labelTransparency)}` }, svg);
      for (const i of keep) {
        const b = boxes[i];
        el('text', { x: b.x.toFixed(1), y: b.y.toFixed(1), 'text-anchor': 'middle', 'dominant-baseline': 'central' }, g).textContent = b.text;
      }
      this.labelCount = keep.length;
    }
    if (on(s.showValue)) {
      const attrs = horizontal
        ? { x: (p.x + p.w / 2).toFixed(1), y: (c - trackZone / 2 - valueH / 2).toFixed(1), 'text-anchor': 'middle' }
        : { x: (p.x + p.w / 2).toFixed(1), y: (p.y + valueH / 2).toFixed(1), 'text-anchor': 'middle' };
      this.valueText = el('text', { ...attrs, class: 'value-text', 'dominant-baseline': 'central', style: `fill:${labelColor};font-size:${valueFont.toFixed(1)}px;font-weight:600` }, dyn);
      this.valueDecimals = valueDecimals(sc.min, sc.max, display);
    } else this.valueText = null;
    if (slider) {
      this.thumb = el('circle', { r: thumbR, class: 'thumb', style: `fill:${css(parseColor(s.thumbColor), 'var(--thumb)')};stroke:var(--thumb-edge);stroke-width:2` }, dyn);
      this.thumb.setAttribute('cx', horizontal ? t0 : c);
      this.thumb.setAttribute('cy', horizontal ? c : t0);
    } else this.thumb = null;
    drawImageComponent(dyn, doc, 'ForegroundImageComponent', area);
    this.last = NaN;
  }

  render(value, opts = {}) {
    const v = Number.isFinite(value) ? value : this.sc.min;
    const p = this.pos(v);
    if (p !== this.last) {
      this.last = p;
      setDash(this.bar, this.t1 === this.t0 ? 0 : (p - this.t0) / (this.t1 - this.t0));
      if (this.thumb) setTranslation(this.thumb, this.horizontal ? p - this.t0 : 0, this.horizontal ? 0 : p - this.t0);
    }
    if (this.valueText && opts.text !== false) setText(this.valueText, Number.isFinite(value) ? withUnit(formatValue(value, this.valueDecimals), this.unit) : '–');
  }

  /** Where a finger moves a vertical slider (drawing px): its track; a horizontal one needs none (the page scrolls across it). */
  grip() {
    if (!this.slider || this.horizontal) return null;
    const half = Math.max(this.thumbR, 22);
    const lo = Math.min(this.t0, this.t1) - this.thumbR; const hi = Math.max(this.t0, this.t1) + this.thumbR;
    return { x: this.c - half, y: lo, w: 2 * half, h: hi - lo, round: false, axis: 'y' };
  }

  valueAt(x, y) {
    const p = this.horizontal ? x : y;
    if (this.t1 === this.t0) return this.sc.min;
    return fractionToValue((p - this.t0) / (this.t1 - this.t0), this.sc.min, this.sc.max, { log: this.sc.log });
  }
}
