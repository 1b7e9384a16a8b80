// Push button and callback button.

import { buttonOf } from '../blocks/model.js';
import { el, css, fontPx, contrastText } from './svg.js';
import { estimateTextWidth } from '../blocks/scale.js';
import { drawImageComponent } from './images.js';
import { readableText } from '../blocks/display.js';
import { parseColor } from '../blocks/scale.js';

export class ButtonWidget {
  constructor(svg) { this.svg = svg; }

  /** @param {{ doc: object, area: any, ink?: (colour: any) => string }} options `ink`: a readable text colour for a colour of the document (null: the default). */
  build({ doc, area, ink = () => 'var(--fg)' }) {
    const svg = this.svg;
    svg.textContent = '';
    drawImageComponent(svg, doc, 'BackgroundImageComponent', area);
    const b = buttonOf(doc);
    this.b = b;
    const w = Math.min(area.w * 0.86, Math.max(area.h * 2.2, 60));
    const h = Math.min(area.h * 0.6, w * 0.6);
    const x = area.x + (area.w - w) / 2; const y = area.y + (area.h - h) / 2;
    this.face = el('rect', { x, y, width: w, height: h, rx: Math.min(12, h / 4), class: 'button-face', style: `fill:${css(b.color)};stroke:var(--edge);stroke-width:1.5` }, svg);
    let font = fontPx(15, Math.max(0.8, h / 60));
    const text = b.text || (b.callback ? 'Run' : 'Press');
    // Shrink long texts to the face, but never below the legible minimum.
    const tw = estimateTextWidth(text, font);
    if (tw > w * 0.9) font = fontPx(font * (w * 0.9) / tw, 1);
    this.label = el('text', { x: x + w / 2, y: y + h / 2, 'text-anchor': 'middle', 'dominant-baseline': 'central', style: `fill:${css(readableText(b.textColor, b.color, parseColor(contrastText(b.color))))};font-size:${font.toFixed(1)}px;font-weight:600` }, svg);
    this.label.textContent = text;
    // A callback button says below its face that a press was sent and taken.
    const sf = fontPx(12, 1);
    this.status = b.callback && area.y + area.h - (y + h) >= sf * 1.5
      ? el('text', { x: x + w / 2, y: y + h + sf * 0.95, 'text-anchor': 'middle', 'dominant-baseline': 'central', class: 'button-status', style: `fill:${ink(null)};font-size:${sf}px` }, svg) : null;
    this.lampDot = b.type === 'latch' ? el('circle', { cx: x + w - 10, cy: y + 10, r: 4, style: 'fill:var(--track)' }, svg) : null;
    drawImageComponent(svg, doc, 'ForegroundImageComponent', area);
  }

  /** Text under a callback button ("Sent…", "Done ✓" or nothing). */
  showStatus(text) { if (this.status && this.status.textContent !== text) this.status.textContent = text; }

  render(value, { pressed = false } = {}) {
    const latched = this.b.type === 'latch' && value === this.b.onValue;
    this.face.style.filter = pressed || latched ? 'brightness(0.8)' : '';
    this.face.setAttribute('transform', pressed ? 'translate(0 1.5)' : '');
    this.label.setAttribute('transform', pressed ? 'translate(0 1.5)' : '');
    if (this.lampDot) this.lampDot.style.fill = latched ? '#3c3' : 'var(--track)';
  }
}
