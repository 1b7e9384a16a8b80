// Toggle switch and rotary switch.

import { switchOf, statesOf, effectiveComponent, stateIndexFor } from '../blocks/model.js';
import { parseColor, estimateTextWidth, circularGeometry } from '../blocks/scale.js';
import { el, css, fontPx, polar, contrastText } from './svg.js';
import { drawImageComponent } from './images.js';

export class SwitchWidget {
  constructor(svg) { this.svg = svg; }

  /** @param {import('./widget-shape.js').BuildArgs} args */
  build({ doc, area, fg, ink = () => fg || 'var(--fg)' }) {
    const svg = this.svg;
    svg.textContent = '';
    drawImageComponent(svg, doc, 'BackgroundImageComponent', area);
    const sw = switchOf(doc);
    this.sw = sw;
    const w = Math.min(area.w * 0.8, area.h * 1.6);
    const h = w / 2;
    const x = area.x + (area.w - w) / 2; const y = area.y + (area.h - h) / 2 - Math.min(12, area.h * 0.08);
    const font = fontPx(13, Math.max(0.8, h / 50));
    this.track = el('rect', { x, y, width: w, height: h, rx: h / 2, class: 'switch-track', style: 'stroke:var(--edge);stroke-width:1.5' }, svg);
    this.knob = el('circle', { cy: y + h / 2, r: h / 2 - 4, class: 'switch-knob', style: 'fill:var(--thumb);stroke:var(--thumb-edge);stroke-width:1.5' }, svg);
    this.stateText = el('text', { class: 'state-text', x: area.x + area.w / 2, y: Math.min(area.y + area.h - font * 0.6, y + h + font * 1.1), 'text-anchor': 'middle', 'dominant-baseline': 'central', style: `fill:${ink(null)};font-size:${font.toFixed(1)}px;font-weight:600` }, svg);
    Object.assign(this, { x, y, w, h });
    drawImageComponent(svg, doc, 'ForegroundImageComponent', area);
  }

  isOn(value) { return Number.isFinite(value) && value === this.sw.onValue; }

  render(value) {
    const onState = this.isOn(value);
    const r = this.h / 2;
    this.knob.setAttribute('cx', String(onState ? this.x + this.w - r : this.x + r));
    this.track.style.fill = css(onState ? this.sw.onColor : this.sw.offColor);
    this.stateText.textContent = onState ? this.sw.onLabel : this.sw.offLabel;
  }
}

/**
 * Rotary switch: a knob whose pointer shows the selected state, with the
 * states around it as HTML radio buttons (so they read and focus as a group).
 */
export class RotaryWidget {
  constructor(svg, surface) { this.svg = svg; this.surface = surface; }

  /** @param {import('./widget-shape.js').BuildArgs} args */
  build({ doc, area, fg }) {
    const svg = this.svg;
    svg.textContent = '';
    for (const n of this.surface.querySelectorAll('.radio')) n.remove();
    drawImageComponent(svg, doc, 'BackgroundImageComponent', area);
    const s = effectiveComponent(doc, 'RotarySwitchComponent');
    const states = statesOf(doc);
    this.states = states;
    const n = states.length;
    const font = fontPx(13, Math.max(0.8, Math.min(area.w, area.h) / 180));
    // Labels show in full; only when one does not fit beside a usable knob is it shortened
    // (the full label stays its accessible name and tooltip).
    const minR = Math.max(14, Math.min(area.w, area.h) * 0.14);
    const room = area.w / 2 - minR - 16 - font * 0.4 - 6;
    const width = (t) => estimateTextWidth(t, font) * 1.1 + 10;
    const fit = (label) => {
      if (width(label) <= room) return label;
      for (let n = label.length - 1; n >= 1; n--) { const t = `${label.slice(0, n)}…`; if (width(t) <= room) return t; }
      return label.slice(0, 1);
    };
    this.shown = states.map((st) => fit(st.label));
    const widest = Math.max(20, ...this.shown.map(width));
    // Room for the labels beside the knob (they sit R + 12 + font/2 out from its centre).
    const R = Math.max(8, Math.min(area.w / 2 - widest - 16 - font * 0.4 + 10, area.h / 2 - font * 1.6 - 12));
    const cx = area.x + area.w / 2; const cy = area.y + area.h / 2 + font * 0.3;
    const g = circularGeometry({ scaleAngle: s.scaleAngle, scaleAngleOffset: s.scaleAngleOffset, direction: s.direction });
    // Few states spread over at most 50° each, centred in the sweep.
    const span = n > 1 ? Math.min(g.sweep, 50 * (n - 1)) : 0;
    const mid = g.start + g.sign * g.sweep / 2;
    this.angles = states.map((_, i) => (n > 1 ? mid - g.sign * span / 2 + g.sign * (span * i) / (n - 1) : mid));
    Object.assign(this, { cx, cy, R });
    const knobColor = parseColor(s.knobColor, [90, 96, 110]);
    el('circle', { cx, cy, r: R, style: `fill:${css(knobColor)};stroke:var(--edge);stroke-width:2` }, svg);
    const marks = [];
    for (const a of this.angles) {
      const [x0, y0] = polar(cx, cy, R + 3, a); const [x1, y1] = polar(cx, cy, R + 9, a);
      marks.push(`M${x0.toFixed(1)} ${y0.toFixed(1)}L${x1.toFixed(1)} ${y1.toFixed(1)}`);
    }
    el('path', { d: marks.join(''), style: `stroke:${fg || 'var(--fg)'};stroke-width:2` }, svg);
    this.pointer = el('g', { class: 'pointer' }, svg);
    el('path', { d: `M${cx + R * 0.25} ${cy}L${cx + R * 0.9} ${cy}`, style: `stroke:${contrastText(knobColor)};stroke-width:${Math.max(3, R * 0.1)};stroke-linecap:round` }, this.pointer);
    this.radios = states.map((st, i) => {
      const [x, y] = polar(cx, cy, R + 12 + font * 0.4, this.angles[i]);
      const cos = Math.cos(this.angles[i] * Math.PI / 180);
      const r = document.createElement('div');
      r.className = 'radio';
      r.setAttribute('role', 'radio');
      r.dataset.index = String(i);
      r.textContent = this.shown[i];
      r.title = st.label;
      r.setAttribute('aria-label', st.label);
      r.style.fontSize = `${font.toFixed(1)}px`;
      r.style.left = `${x.toFixed(1)}px`;
      r.style.top = `${y.toFixed(1)}px`;
      r.style.transform = `translate(${cos > 0.3 ? '0' : cos < -0.3 ? '-100%' : '-50%'}, -50%)`;
      this.surface.appendChild(r);
      return r;
    });
    drawImageComponent(svg, doc, 'ForegroundImageComponent', area);
    this.selected = -2;
  }

  indexFor(value) { return stateIndexFor(this.states, value); }

  render(value) {
    const i = this.indexFor(value);
    if (i === this.selected) return;
    this.selected = i;
    const a = i >= 0 ? this.angles[i] : -90;
    this.pointer.setAttribute('transform', `rotate(${a.toFixed(2)} ${this.cx.toFixed(2)} ${this.cy.toFixed(2)})`);
    this.radios.forEach((r, j) => {
      r.setAttribute('aria-checked', j === i ? 'true' : 'false');
      r.tabIndex = j === i || (i < 0 && j === 0) ? 0 : -1;
    });
  }

  /** Where a finger turns the switch (drawing px): the knob and its marks. */
  grip() {
    const r = this.R + 9;
    return { x: this.cx - r, y: this.cy - r, w: 2 * r, h: 2 * r, round: true, axis: 'around', centre: { x: this.cx, y: this.cy }, radius: r };
  }

  /** State nearest to a point of the drawing. */
  indexAt(x, y) {
    const a = Math.atan2(y - this.cy, x - this.cx) * 180 / Math.PI;
    let best = -1; let bd = Infinity;
    this.angles.forEach((b, i) => { const d = Math.abs(((a - b + 540) % 360) - 180); if (d < bd) { bd = d; best = i; } });
    return best;
  }
}

