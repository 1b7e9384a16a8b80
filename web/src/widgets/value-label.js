// A round gauge's value plate and text, painted on a small canvas kept out of
// the page and copied onto the gauge's moving layer: a new reading repaints a
// few hundred pixels, where an SVG text is laid out anew and its layer
// repainted, and no canvas more is stacked per gauge.

export class ValueLabel {
  /** `surface`: where the plate is shown (its font and theme colours apply). */
  constructor(surface) {
    this.surface = surface;
    this.canvas = document.createElement('canvas');
    // The accessible value is the surface's aria-valuetext; this is its picture.
    this.canvas.className = 'value-label';
    this.ctx = this.canvas.getContext('2d');
    // Set by setup(): the plate's place and size (drawing px), the pixel ratio, its look and text.
    this.left = 0; this.top = 0; this.cw = 0; this.ch = 0; this.w = 0; this.h = 0; this.dpr = 1;
    /** @type {{ ink: string, plate: string, edge: string, font: string } | null} */
    this.look = null;
    /** @type {string | null} */
    this.text = null;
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
    this.left = left; this.top = top; this.cw = cw; this.ch = ch;
    // In the surface only long enough to read the look an SVG text would have there.
    c.style.color = ink;
    this.surface.appendChild(c);
    const look = getComputedStyle(c);
    const root = getComputedStyle(this.surface);
    this.look = {
      ink: look.color,
      plate: root.getPropertyValue('--bg').trim() || '#fff',
      edge: root.getPropertyValue('--track').trim() || '#ccc',
      font: `700 ${font.toFixed(1)}px ${look.fontFamily || 'sans-serif'}`,
    };
    c.remove();
    this.dpr = dpr; this.w = w; this.h = h;
    // What it shows, for whoever checks the drawing (the contrast, size and text tests).
    c.dataset.color = this.look.ink;
    c.dataset.plate = this.look.plate;
    c.dataset.fontSize = font.toFixed(1);
    this.text = null;
    delete c.dataset.text;
  }

  /** The plate's box in drawing px {x, y, w, h}, its edge included. */
  box() { return { x: this.left, y: this.top, w: this.cw, h: this.ch }; }

  /** Shows `text`; repaints only when it differs from what is shown. Returns whether it did. */
  show(text) {
    if (text === this.text) return false;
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
    return true;
  }
}
