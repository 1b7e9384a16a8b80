// Circular gauge and knob: dial image, coloured bands, ticks, labels that do
// not collide, value bar, needle and foreground image.

import {
  computeTicks, circularGeometry, valueToAngle, valueToFraction, angleToValue, layoutLabels, estimateTextWidth,
  formatValue, normaliseBands, parseColor, toNumber,
} from '../blocks/scale.js';
import { effectiveComponent, scaleOf, truthy, opacityOf, KINDS, kindOf } from '../blocks/model.js';
import { placeValue } from './value-place.js';
import { el, polar, arcPath, ringPath, css, fontPx, imageHref, rectIn, directedArc, setDash, setRotation, DASH_LENGTH } from './svg.js';
import { setText } from './svg.js';
import { drawImageComponent } from './images.js';
import { MovingLayer } from './moving-layer.js';
import { ValueLabel } from './value-label.js';
import { valueDecimals, withUnit } from '../blocks/display.js';

const clamp01 = (x, d) => { const n = toNumber(x); return Number.isFinite(n) ? Math.min(1, Math.max(0, n)) : d; };
const opacity = opacityOf;
const on = truthy;

export class CircularWidget {
  constructor(svg) { this.svg = svg; }

  build({ doc, area, fg, display = {}, ink = () => fg || 'var(--fg)', paint = (rgb, o) => ({ color: css(rgb), opacity: o }), plateInk = ink }) {
    const svg = this.svg;
    const dyn = this.dyn || svg;
    svg.textContent = '';
    if (dyn !== svg) dyn.textContent = '';
    const s = effectiveComponent(doc, 'CircularScaleComponent');
    const sc = scaleOf(doc);
    this.sc = sc;
    // A knob is operated: it has a track and a handle, and a cap where a gauge has its needle.
    this.knob = !!KINDS[kindOf(doc)]?.control;
    drawImageComponent(svg, doc, 'BackgroundImageComponent', area);

    const rect = rectIn(area, s.position, [0.05, 0.05, 0.9, 0.9]);
    const size = Math.max(1, Math.min(rect.w, rect.h));
    const cx = rect.x + rect.w / 2; const cy = rect.y + rect.h / 2; const R = size / 2;
    const geom = circularGeometry(s);
    const outerR = R * clamp01(s.outerRadius, 0.9);
    const innerR = Math.min(outerR - 2, R * clamp01(s.innerRadius, 0.75));
    const ring = Math.max(2, outerR - innerR);
    const k = size / 200;
    Object.assign(this, { cx, cy, R, geom, innerR, outerR });

    const tickColor = css(parseColor(s.tickColor), fg || 'var(--fg)');
    const labelColor = ink(parseColor(s.labelColor));
    this.unit = display.unit || '';
    const angle = (v) => valueToAngle(v, sc.min, sc.max, geom, { log: sc.log });
    const a0 = geom.start; const a1 = geom.start + geom.sign * geom.sweep;

    // Colour bands along the outer edge, under the ticks.
    const bandT = Math.min(outerR - innerR / 2, Math.max(2, clamp01(s.scaleColorsSize, 0.2) * R * 0.5));
    const bands = el('g', { class: 'bands' }, svg);
    for (const b of normaliseBands(s.scaleColors, sc.min, sc.max)) {
      const d = ringPath(cx, cy, outerR - bandT, outerR, angle(b.drawMin), angle(b.drawMax));
      if (d) el('path', { d, style: `fill:${css(b.color)}` }, bands);
    }

    // Value bar just inside the tick ring.
    const barT = Math.max(2, clamp01(s.valueBarSize, 0.2) * R * 0.5);
    this.barR0 = Math.max(1, innerR - barT); this.barR1 = innerR;
    el('path', { d: ringPath(cx, cy, this.barR0, this.barR1, a0, a1), class: 'track', style: `fill:var(--track);opacity:${this.knob ? 1 : 0.35}` }, svg);
    const barPaint = paint(parseColor(s.valueBarColor, [0, 114, 189]), opacity(s.valueBarTransparency));
    // A gauge's drawn needle and its bar move on a canvas; a knob's handle and an image needle stay nodes.
    const href = imageHref(s.needleImage);
    const canvas = !this.knob && !href && dyn !== svg && dyn.parentNode;
    if (!canvas && this.moving) { this.moving.remove(); this.moving = null; }
    this.valueLabel = null;
    if (canvas) {
      this.moving ||= new MovingLayer(dyn.parentNode, dyn);
      const look = getComputedStyle(dyn.parentNode);
      this.moving.setup(area.x * 2 + area.w, area.y * 2 + area.h, {
        cx, cy,
        bar: { r: (this.barR0 + this.barR1) / 2, width: this.barR1 - this.barR0, color: barPaint.color, opacity: barPaint.opacity },
        needle: { len: innerR * 0.95, w: Math.max(2, R * 0.05), tail: R * 0.12, hubR: Math.max(3, R * 0.08), color: look.getPropertyValue('--needle').trim() || '#333', hub: look.getPropertyValue('--hub').trim() || '#333' },
      });
    }
    this.bar = canvas ? null : el('path', {
      class: 'value-bar', d: directedArc(cx, cy, (this.barR0 + this.barR1) / 2, angle(sc.min), angle(sc.max)), pathLength: DASH_LENGTH,
      style: `fill:none;stroke:${barPaint.color};stroke-width:${(this.barR1 - this.barR0).toFixed(2)};opacity:${barPaint.opacity}`,
    }, dyn);
    this.angle = angle;
    this.a0 = a0;

    if (on(s.showSpanLine)) el('path', { d: arcPath(cx, cy, outerR, a0, a1), style: `fill:none;stroke:${tickColor};stroke-width:${Math.max(1, 1.2 * k)};opacity:${opacity(s.tickTransparency)}` }, svg);

    const arcLen = (geom.sweep * Math.PI / 180) * outerR;
    const font = fontPx(s.labelFont?.fontSize, Math.max(0.6, k));
    const ticks = computeTicks({ min: sc.min, max: sc.max, tickInterval: sc.tickInterval, lengthPx: arcLen, minSpacingPx: Math.max(18, font * 1.6), log: sc.log });
    this.ticks = ticks;
    let major = ticks.major;
    // On a full circle the last tick lands on the first.
    if (geom.closed && major.length > 1 && Math.abs(((angle(major[major.length - 1]) - angle(major[0])) % 360)) < 0.5) major = major.slice(0, -1);

    if (on(s.showTicks)) {
      const parts = [];
      const majLen = Math.min(ring, ring * Math.max(0.05, toNumber(s.internalTickHeightScaleFactor) || 1));
      for (const v of major) {
        const [x0, y0] = polar(cx, cy, outerR, angle(v)); const [x1, y1] = polar(cx, cy, outerR - majLen, angle(v));
        parts.push(`M${x0.toFixed(1)} ${y0.toFixed(1)}L${x1.toFixed(1)} ${y1.toFixed(1)}`);
      }
      el('path', { d: parts.join(''), class: 'ticks', style: `stroke:${tickColor};stroke-width:${Math.max(1.2, 2 * k)};opacity:${opacity(s.tickTransparency)}` }, svg);
      if (on(s.showMinorTicks) && ticks.minor.length) {
        const minLen = Math.max(2, ring * Math.max(0.05, toNumber(s.minorTickHeightScaleFactor) || 0.2) * 1.5);
        const mp = [];
        for (const v of ticks.minor) {
          const [x0, y0] = polar(cx, cy, outerR, angle(v)); const [x1, y1] = polar(cx, cy, outerR - minLen, angle(v));
          mp.push(`M${x0.toFixed(1)} ${y0.toFixed(1)}L${x1.toFixed(1)} ${y1.toFixed(1)}`);
        }
        el('path', { d: mp.join(''), class: 'minor-ticks', style: `stroke:${tickColor};stroke-width:${Math.max(0.8, k)};opacity:${opacity(s.tickTransparency) * 0.8}` }, svg);
      }
    }

    this.labelCount = 0;
    this.labelBoxes = [];
    this.labels = null;
    if (on(s.showLabels) && major.length) {
      const nominal = Math.max(0, toNumber(s.labelRadius) || 0.36) * 2 * R;
      const limit = this.barR0 - 3;
      const boxes = major.map((v) => {
        const text = formatValue(v, ticks.decimals);
        const w = estimateTextWidth(text, font); const h = font;
        const a = angle(v) * Math.PI / 180;
        const extent = Math.abs(Math.cos(a)) * w / 2 + Math.abs(Math.sin(a)) * h / 2;
        const r = Math.max(0, Math.min(nominal, limit - extent));
        const [x, y] = polar(cx, cy, r, angle(v));
        return { x, y, w, h, text };
      });
      const keep = layoutLabels(boxes, { gap: 2, closed: geom.closed });
      const g = this.labels = el('g', { class: 'labels', style: `fill:${labelColor};font-size:${font.toFixed(1)}px;opacity:${opacity(s.labelTransparency)}`, 'font-family': s.labelFont?.font ? `${s.labelFont.font}, sans-serif` : 'sans-serif' }, svg);
      for (const i of keep) {
        const b = boxes[i];
        el('text', { x: b.x.toFixed(1), y: b.y.toFixed(1), 'text-anchor': 'middle', 'dominant-baseline': 'central' }, g).textContent = b.text;
      }
      this.labelCount = keep.length;
      this.labelBoxes = keep.map((i) => boxes[i]);
    }

    this.valueText = null;
    this.valuePlate = null;
    this.valueDecimals = valueDecimals(sc.min, sc.max, display);
    if (on(s.showValue)) {
      // The value reads as the reading, not as one more tick label: larger, on a plate of its own,
      // in the dial's opening below the hub and clear of every label; left out when there is no
      // such place (the meter's text still tells it).
      const texts = [sc.min, sc.max].map((v) => withUnit(formatValue(v, this.valueDecimals), this.unit));
      const place = placeValue({ cx, cy, R, area, labels: this.labelBoxes, texts, fonts: [Math.max(font * 1.6, fontPx(18, k)), Math.max(font * 1.25, fontPx(14, k))], below: [0.78, 0.62, 0.45] });
      if (place && canvas) {
        // Over the needle, copied onto the moving layer: a new reading repaints the plate's
        // bitmap only, and no canvas more is stacked.
        this.valueLabel = new ValueLabel(dyn.parentNode);
        this.valueLabel.setup({ cx, y: place.y, w: place.w, h: place.h, font: place.font, ink: plateInk(parseColor(s.labelColor)) });
      } else if (place) {
        this.valuePlate = el('rect', { class: 'value-plate', x: (cx - place.w / 2).toFixed(1), y: (place.y - place.h / 2).toFixed(1), width: place.w.toFixed(1), height: place.h.toFixed(1), rx: 4, style: 'fill:var(--bg);stroke:var(--track);stroke-width:1' }, dyn);
        this.valueText = el('text', { x: cx, y: place.y, class: 'value-text', 'text-anchor': 'middle', 'dominant-baseline': 'central', style: `fill:${plateInk(parseColor(s.labelColor))};font-size:${place.font.toFixed(1)}px;font-weight:700` }, dyn);
      }
    }

    this.moving?.setPlate(this.valueLabel);
    // Needle: the document's image pointing right from its pivot, or a drawn one.
    this.needle = canvas ? null : el('g', { class: 'needle' }, dyn);
    if (canvas) {
      // Drawn on the moving layer.
    } else if (href) {
      const nw = Math.max(4, (toNumber(s.needleSize?.width) || 0.41) * size);
      const nh = Math.max(2, (toNumber(s.needleSize?.height) || 0.13) * size);
      const off = Array.isArray(s.needleOffset) ? s.needleOffset.map((x) => toNumber(x) || 0) : [0.14, 0];
      const px = off[0] * nw; const py = (0.5 + off[1]) * nh;
      el('image', { href, x: (cx - px).toFixed(2), y: (cy - py).toFixed(2), width: nw.toFixed(2), height: nh.toFixed(2), preserveAspectRatio: 'none' }, this.needle);
    } else if (this.knob) {
      // A cap with a pointer line, and a handle riding on the track: turned, not read.
      const cap = Math.max(6, R * 0.26);
      const barMid = (this.barR0 + this.barR1) / 2;
      el('circle', { cx, cy, r: cap, class: 'knob-cap', style: 'fill:var(--thumb);stroke:var(--thumb-edge);stroke-width:2' }, this.needle);
      el('path', { d: `M${cx + cap * 0.25} ${cy}L${cx + cap * 0.85} ${cy}`, class: 'knob-pointer', style: `stroke:var(--thumb-edge);stroke-width:${Math.max(2, cap * 0.16).toFixed(1)};stroke-linecap:round` }, this.needle);
      this.handle = el('circle', { cx: cx + barMid, cy, r: Math.max(7, (this.barR1 - this.barR0) * 0.9, R * 0.08), class: 'thumb', style: 'fill:var(--thumb);stroke:var(--thumb-edge);stroke-width:2' }, this.needle);
    } else {
      const len = innerR * 0.95; const w = Math.max(2, R * 0.05);
      el('path', { d: `M${cx - R * 0.12} ${cy - w / 2}L${cx + len} ${cy - 0.6}L${cx + len} ${cy + 0.6}L${cx - R * 0.12} ${cy + w / 2}Z`, style: 'fill:var(--needle)' }, this.needle);
      el('circle', { cx, cy, r: Math.max(3, R * 0.08), style: 'fill:var(--hub)' }, this.needle);
    }
    // Labels go over the needle, on a halo of the background, so that it never hides one.
    if (this.labels && dyn !== svg) dyn.appendChild(this.labels);
    drawImageComponent(dyn, doc, 'ForegroundImageComponent', area);
    this.lastAngle = NaN;
  }

  render(value, opts = {}) {
    const sc = this.sc;
    const v = Number.isFinite(value) ? value : sc.min;
    const a = this.angle(v);
    let plate = false;
    if ((this.valueText || this.valueLabel) && opts.text !== false) {
      const text = Number.isFinite(value) ? withUnit(formatValue(value, this.valueDecimals), this.unit) : '–';
      if (this.valueLabel) plate = this.valueLabel.show(text); else setText(this.valueText, text);
    }
    if (a !== this.lastAngle || plate) {
      this.lastAngle = a;
      if (this.moving && !this.needle) this.moving.paint(this.angle(sc.min), a);
      else {
        setRotation(this.needle, a, this.cx, this.cy);
        setDash(this.bar, valueToFraction(v, sc.min, sc.max, { log: sc.log }));
      }
    }
  }

  /** Where a finger turns the knob (drawing px): the dial. */
  grip() {
    const r = this.outerR + 4;
    return { x: this.cx - r, y: this.cy - r, w: 2 * r, h: 2 * r, round: true, axis: 'around', centre: { x: this.cx, y: this.cy }, radius: r };
  }

  /** Value under a point of the drawing (knob dragging). */
  valueAt(x, y) {
    const a = Math.atan2(y - this.cy, x - this.cx) * 180 / Math.PI;
    return angleToValue(a, this.sc.min, this.sc.max, this.geom, { log: this.sc.log });
  }
}

