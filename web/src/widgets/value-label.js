// A round gauge's value plate and text painted on a small canvas of their own,
// over the plate's place: a new reading repaints a few hundred pixels, where an
// SVG text node is laid out anew and its layer repainted and composited.

export class ValueLabel {
  /** Creates the canvas in `surface`, under `above` (null: on top). */
  constructor(surface, above = null) {
    this.canvas = document.createElement('canvas');
    // The accessible value is the surface's aria-valuetext; this is its picture.
    this.canvas.className = 'value-label';
    this.canvas.setAttribute('aria-hidden', 'true');
    surface.insertBefore(this.canvas, above);
    this.ctx = this.canvas.getContext('2d');
  }

  /**
   * Places the plate (centred on `cx`, `y`; `w`×`h` drawing px) and keeps its
   * look: `ink` is any CSS colour (a var() too), resolved here, at build,
   * never per reading, as the font the surface would give an SVG text.
   */
  setup({ cx, y, w, h, font, ink }) {
    const dpr = Math.max(1, globalThis.devicePixelRatio || 1);
    const c = this.canvas;
    // One px round the plate for its edge's stroke.
    const left = cx - w / 2 - 1; const top = y - h / 2 - 1;
    const cw = w + 2; const ch = h + 2;
    c.width = Math.max(1, Math.round(cw * dpr)); c.height = Math.max(1, Math.round(ch * dpr));
    Object.assign(c.style, { left: `${left}px`, top: `${top}px`, width: `${cw}px`, height: `${ch}px` });
    c.style.color = ink;
    const look = getComputedStyle(c);
    const root = getComputedStyle(c.parentNode);
    this.look = {
      ink: look.color,
      plate: root.getPropertyValue('--bg').trim() || '#fff',
      edge: root.getPropertyValue('--track').trim() || '#ccc',
      font: `700 ${font.toFixed(1)}px ${look.fontFamily || 'sans-serif'}`,
    };
    Object.assign(this, { dpr, w, h });
    // What it shows, for whoever checks the drawing (the contrast, size and text tests).
    c.dataset.color = this.look.ink;
    c.dataset.plate = this.look.plate;
    c.dataset.fontSize = font.toFixed(1);
    this.text = null;
    delete c.dataset.text;
  }

  /** Shows `text`; repaints only when it differs from what is shown. */
  show(text) {
    if (text === this.text) return;
    this.text = text;
    this.canvas.dataset.text = text;
    const { ctx, look, w, h } = this;
    ctx.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
    ctx.clearRect(0, 0, w + 2, h + 2);
    ctx.fillStyle = look.plate;
    ctx.strokeStyle = look.edge;
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.roundRect(1, 1, w, h, 4);
    ctx.fill();
    ctx.stroke();
    ctx.fillStyle = look.ink;
    ctx.font = look.font;
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(text, 1 + w / 2, 1 + h / 2);
  }

  remove() { this.canvas.remove(); }
}
