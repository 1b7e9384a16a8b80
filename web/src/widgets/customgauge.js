// The custom gauge block, drawn from its individual keys: background and
// needle images, gauge arc and value arc, ticks, scale colours, or a linear
// track.

import { gaugeSettings } from '../blocks/gauge-model.js';
import {
  computeTicks, circularGeometry, valueToAngle, valueToFraction, layoutLabels, estimateTextWidth, formatValue,
} from '../blocks/scale.js';
import { el, polar, arcPath, ringPath, css, fontPx, directedArc, setDash, setRotation, DASH_LENGTH } from './svg.js';
import { setText } from './svg.js';
import { valueDecimals } from '../blocks/display.js';
import { placeValue } from './value-place.js';

export class CustomGaugeWidget {
  constructor(svg) { this.svg = svg; }

  /** @param {import('./widget-shape.js').BuildArgs} args */
  build({ texts, area, ink = () => 'var(--fg)', paint = (rgb, opacity) => ({ color: css(rgb), opacity }), plateInk = () => 'var(--fg)' }) {
    const svg = this.svg;
    svg.textContent = '';
    if (this.dyn) this.dyn.textContent = '';
    this.labels = null;
    const g = gaugeSettings(texts);
    this.g = g;
    const S = Math.max(1, Math.min(area.w, area.h));
    if (g.backgroundImage) {
      el('image', { href: g.backgroundImage, x: area.x, y: area.y, width: area.w, height: area.h, preserveAspectRatio: 'xMidYMid meet', class: 'background' }, svg);
    }
    const font = fontPx(11, Math.max(0.8, S / 200));
    const tickColor = css(g.tickColor);
    // Tick marks keep the gauge's colour; its texts are made readable on the background.
    // Small grey labels on a dark card read faint at the bare minimum: they get 7:1.
    this.textColor = ink(g.tickColor, undefined, 7);
    this.valueInk = plateInk(null);
    // The arcs are seen on the card in either theme (3:1), whatever colours the gauge asks for.
    this.arcPaint = paint(g.arcColor, g.arcOpacity);
    this.valuePaint = paint(g.valueArcColor, g.valueArcOpacity);
    if (g.linear) this.buildLinear(g, area, S, font, tickColor);
    else this.buildCircular(g, area, S, font, tickColor);
    this.last = NaN;
  }

  buildCircular(g, area, S, font, tickColor) {
    const svg = this.svg;
    const dyn = this.dyn || svg;
    const cx = area.x + area.w * (0.5 + g.centerOffset[0]);
    const cy = area.y + area.h * (0.5 + g.centerOffset[1]);
    const geom = circularGeometry({ scaleAngle: 270 * g.arcRatio, scaleAngleOffset: 135 + g.arcRotation, direction: 'cw' });
    // The arc radius is counted so that its default, 0.125, gives the usual 0.4 of the block.
    const r = g.arcDefined ? Math.max(4, Math.min(0.46 * S, g.arcRadius * 3.2 * S)) : S * 0.4;
    const sw = Math.max(3, g.arcStrokeWidth * S);
    const angle = (v) => valueToAngle(v, g.min, g.max, geom);
    const a0 = geom.start; const a1 = geom.start + geom.sweep;
    Object.assign(this, { cx, cy, r, sw, angle, a0, geom });
    if (g.arcDefined) el('path', { d: arcPath(cx, cy, r, a0, a1), class: 'gauge-arc', style: `fill:none;stroke:${this.arcPaint.color};stroke-width:${sw};opacity:${this.arcPaint.opacity}` }, svg);
    this.valueArc = el('path', { class: 'value-arc', d: directedArc(cx, cy, r, angle(g.min), angle(g.max)), pathLength: DASH_LENGTH, style: `fill:none;stroke:${this.valuePaint.color};stroke-width:${sw};opacity:${this.valuePaint.opacity}` }, dyn);
    for (const b of g.bands) {
      const d = ringPath(cx, cy, r + sw / 2 + 1, r + sw / 2 + Math.max(3, S * 0.03), angle(b.drawMin), angle(b.drawMax));
      if (d) el('path', { d, style: `fill:${css(b.color)}` }, svg);
    }
    const ticks = computeTicks({ min: g.min, max: g.max, tickInterval: g.tickInterval, lengthPx: (geom.sweep * Math.PI / 180) * r, minSpacingPx: Math.max(18, font * 1.6) });
    this.decimals = valueDecimals(g.min, g.max);
    let kept = [];
    if (g.tickVisible) {
      const len = Math.max(4, S * 0.04);
      const d = [];
      for (const v of ticks.major) {
        const [x0, y0] = polar(cx, cy, r - sw / 2 - 1, angle(v)); const [x1, y1] = polar(cx, cy, r - sw / 2 - 1 - len, angle(v));
        d.push(`M${x0.toFixed(1)} ${y0.toFixed(1)}L${x1.toFixed(1)} ${y1.toFixed(1)}`);
      }
      el('path', { d: d.join(''), class: 'ticks', style: `stroke:${tickColor};stroke-width:1.5;opacity:${g.tickOpacity}` }, svg);
      const boxes = ticks.major.map((v) => {
        const text = formatValue(v, ticks.decimals); const w = estimateTextWidth(text, font);
        const a = angle(v) * Math.PI / 180;
        const ext = Math.abs(Math.cos(a)) * w / 2 + Math.abs(Math.sin(a)) * font / 2;
        const [x, y] = polar(cx, cy, Math.max(0, r - sw / 2 - len - 3 - ext), angle(v));
        return { x, y, w, h: font, text };
      });
      const lg = this.labels = el('g', { class: 'labels', style: `fill:${this.textColor};font-size:${font.toFixed(1)}px;opacity:${g.tickOpacity}` }, svg);
      const keep = layoutLabels(boxes, { closed: geom.closed });
      kept = keep.map((i) => boxes[i]);
      for (const i of keep) {
        el('text', { x: boxes[i].x.toFixed(1), y: boxes[i].y.toFixed(1), 'text-anchor': 'middle', 'dominant-baseline': 'central' }, lg).textContent = boxes[i].text;
      }
    }
    // The reading, larger than the labels and on a plate of its own, below the hub and clear of
    // every label; left out when there is no such place.
    const texts = [g.min, g.max].map((v) => formatValue(v, this.decimals));
    const place = placeValue({ cx, cy, R: r, area, labels: kept, texts, fonts: [font * 1.9, font * 1.5], below: [0.8, 0.62, 0.95] });
    this.valueText = null;
    if (place) {
      el('rect', { class: 'value-plate', x: (cx - place.w / 2).toFixed(1), y: (place.y - place.h / 2).toFixed(1), width: place.w.toFixed(1), height: place.h.toFixed(1), rx: 4, style: 'fill:var(--bg);stroke:var(--track);stroke-width:1' }, dyn);
      this.valueText = el('text', { x: cx, y: place.y, 'text-anchor': 'middle', 'dominant-baseline': 'central', class: 'value-text', style: `fill:${this.valueInk};font-size:${place.font.toFixed(1)}px;font-weight:700` }, dyn);
    }
    this.labels = this.labels || null;
    this.needle = el('g', { class: 'needle' }, dyn);
    if (g.needleImage) {
      const [nx, ny, nw, nh] = g.needleBox;
      const x = area.x + nx * area.w; const y = area.y + ny * area.h;
      const w = Math.max(2, nw * area.w); const h = Math.max(2, nh * area.h);
      this.pivot = [x + w / 2, y + h / 2];
      el('image', { href: g.needleImage, x, y, width: w, height: h, preserveAspectRatio: 'xMidYMid meet' }, this.needle);
      this.needleBase = g.needleInitialRotation;
    } else {
      this.pivot = [cx, cy];
      const len = r - sw / 2 - 2; const w = Math.max(2, S * 0.02);
      el('path', { d: `M${cx - S * 0.05} ${cy - w / 2}L${cx + len} ${cy - 0.6}L${cx + len} ${cy + 0.6}L${cx - S * 0.05} ${cy + w / 2}Z`, style: 'fill:var(--needle)' }, this.needle);
      el('circle', { cx, cy, r: Math.max(3, S * 0.035), style: 'fill:var(--hub)' }, this.needle);
      this.needleBase = 0;
    }
    // Labels go over the needle, on a halo of the background, so that it never hides one.
    if (this.labels && dyn !== svg) dyn.appendChild(this.labels);
  }

  buildLinear(g, area, S, font, tickColor) {
    const svg = this.svg;
    const dyn = this.dyn || svg;
    const [l, t, w, h] = g.track;
    const x = area.x + l * area.w; const y = area.y + t * area.h;
    const tw = Math.max(4, w * area.w); const th = Math.max(3, h * area.h);
    const turn = `rotate(${g.trackRotation} ${x + tw / 2} ${y + th / 2})`;
    const grp = el('g', { transform: turn }, svg);
    const moving = el('g', { transform: turn }, dyn);
    el('rect', { x, y, width: tw, height: th, class: 'gauge-arc', style: `fill:${this.arcPaint.color};opacity:${this.arcPaint.opacity}` }, grp);
    this.fill = el('rect', { x, y, width: 0, height: th, class: 'value-arc', style: `fill:${this.valuePaint.color};opacity:${this.valuePaint.opacity}` }, moving);
    const pos = (v) => x + valueToFraction(v, g.min, g.max) * tw;
    for (const b of g.bands) el('rect', { x: pos(b.drawMin), y: y - Math.max(3, th * 0.3) - 1, width: Math.max(0, pos(b.drawMax) - pos(b.drawMin)), height: Math.max(3, th * 0.3), style: `fill:${css(b.color)}` }, grp);
    const ticks = computeTicks({ min: g.min, max: g.max, tickInterval: g.tickInterval, lengthPx: tw, minSpacingPx: Math.max(24, font * 2.2) });
    this.decimals = valueDecimals(g.min, g.max);
    if (g.tickVisible) {
      el('path', { d: ticks.major.map((v) => `M${pos(v).toFixed(1)} ${y + th + 2}v${Math.max(4, th * 0.4)}`).join(''), class: 'ticks', style: `stroke:${tickColor};stroke-width:1.5;opacity:${g.tickOpacity}` }, grp);
      const ly = y + th + 4 + Math.max(4, th * 0.4) + font / 2;
      const boxes = ticks.major.map((v) => { const text = formatValue(v, ticks.decimals); return { x: pos(v), y: ly, w: estimateTextWidth(text, font), h: font, text }; });
      const lg = el('g', { class: 'labels', style: `fill:${this.textColor};font-size:${font.toFixed(1)}px;opacity:${g.tickOpacity}` }, grp);
      for (const i of layoutLabels(boxes, { gap: 3 })) el('text', { x: boxes[i].x.toFixed(1), y: boxes[i].y.toFixed(1), 'text-anchor': 'middle', 'dominant-baseline': 'central' }, lg).textContent = boxes[i].text;
    }
    this.valueText = el('text', { x: x + tw / 2, y: y - Math.max(3, th * 0.3) - font, 'text-anchor': 'middle', 'dominant-baseline': 'central', class: 'value-text', style: `fill:${this.textColor};font-size:${(font * 1.3).toFixed(1)}px;font-weight:600` }, moving);
    Object.assign(this, { tx: x, tw, pos });
  }

  render(value, opts = {}) {
    const g = this.g;
    const v = Number.isFinite(value) ? value : g.min;
    if (v !== this.last) {
      this.last = v;
      if (g.linear) this.fill.setAttribute('width', Math.max(0, this.pos(v) - this.tx).toFixed(2));
      else {
        const a = this.angle(v);
        setDash(this.valueArc, valueToFraction(v, g.min, g.max));
        setRotation(this.needle, a + this.needleBase, this.pivot[0], this.pivot[1]);
      }
    }
    if (this.valueText && opts.text !== false) setText(this.valueText, Number.isFinite(value) ? formatValue(value, this.decimals) : '–');
  }
}
