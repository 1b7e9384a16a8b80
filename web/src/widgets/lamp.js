// Lamp: the colour of the state whose value is shown, or the default colour.

import { lampColor, effectiveComponent, statesOf } from '../blocks/model.js';
import { el, css, fontPx } from './svg.js';
import { drawImageComponent } from './images.js';
import { numberText } from '../blocks/scale.js';

let gradientSeq = 0;

export class LampWidget {
  constructor(svg) { this.svg = svg; }

  /** @param {{ doc: object, area: any, fg?: string, ink?: (colour: any) => string }} options `ink`: a readable text colour for a colour of the document (null: the default). */
  build({ doc, area, fg, ink = () => fg || 'var(--fg)' }) {
    const svg = this.svg;
    svg.textContent = '';
    this.doc = doc;
    drawImageComponent(svg, doc, 'BackgroundImageComponent', area);
    const s = effectiveComponent(doc, 'LampComponent');
    const showLabel = !!Number(s.showLabel) || s.showLabel === true;
    const font = fontPx(13, Math.max(0.8, Math.min(area.w, area.h) / 150));
    const room = showLabel ? font * 1.8 : 0;
    const r = Math.max(4, Math.min(area.w, area.h - room) * 0.36);
    const cx = area.x + area.w / 2; const cy = area.y + (area.h - room) / 2;
    const id = `lamp-glow-${++gradientSeq}`;
    const defs = el('defs', {}, svg);
    const grad = el('radialGradient', { id, cx: '0.4', cy: '0.35', r: '0.7' }, defs);
    el('stop', { offset: '0', 'stop-color': '#fff', 'stop-opacity': '0.55' }, grad);
    el('stop', { offset: '1', 'stop-color': '#fff', 'stop-opacity': '0' }, grad);
    const square = s.shape === 'square';
    this.body = square ? el('rect', { x: cx - r, y: cy - r, width: 2 * r, height: 2 * r, rx: r * 0.15, class: 'lamp', style: 'stroke:var(--edge);stroke-width:2' }, svg)
      : el('circle', { cx, cy, r, class: 'lamp', style: 'stroke:var(--edge);stroke-width:2' }, svg);
    if (square) el('rect', { x: cx - r, y: cy - r, width: 2 * r, height: 2 * r, rx: r * 0.15, fill: `url(#${id})` }, svg);
    else el('circle', { cx, cy, r, fill: `url(#${id})` }, svg);
    this.text = showLabel ? el('text', { x: cx, y: area.y + area.h - font * 0.7, 'text-anchor': 'middle', 'dominant-baseline': 'central', style: `fill:${ink(null)};font-size:${font.toFixed(1)}px` }, svg) : null;
    this.fixedLabel = String(s.label || '');
    this.states = statesOf(doc);
    drawImageComponent(svg, doc, 'ForegroundImageComponent', area);
    this.lastKey = '';
  }

  /** What the lamp shows for a value: colour, a describing text and its caption. */
  describe(value) {
    const { color, state } = lampColor(this.doc, value);
    const label = state && state.label !== numberText(state.value) ? state.label : '';
    // Unlabelled states read as off (0) and, on a two-state lamp, on (1).
    const plain = !state ? 'default' : state.value === 0 ? 'off' : state.value === 1 && this.states.length <= 2 ? 'on' : `state ${numberText(state.value)}`;
    // The caption says the state: its label, else the lamp's own label with the plain state.
    const caption = label || (this.fixedLabel ? `${this.fixedLabel}: ${plain}` : plain);
    return { color, text: label || plain, caption };
  }

  render(value) {
    const { color, text, caption } = this.describe(value);
    const key = color.join(',') + text + caption;
    if (key === this.lastKey) return;
    this.lastKey = key;
    this.body.style.fill = css(color);
    if (this.text) this.text.textContent = caption;
  }
}
