// The moving parts of a round gauge (value bar, needle, hub, and the value's
// plate over them) painted on a canvas of their own: a repaint of a few strokes, where moving SVG nodes cost
// the browser a repaint of the whole layer and its compositing each frame.

const rad = (deg) => (deg * Math.PI) / 180;

export class MovingLayer {
  /** Creates the canvas in `surface`, under `above` (the layer drawn over it). */
  constructor(surface, above) {
    this.canvas = document.createElement('canvas');
    this.canvas.className = 'moving';
    this.canvas.setAttribute('aria-hidden', 'true');
    surface.insertBefore(this.canvas, above);
    this.ctx = this.canvas.getContext('2d');
  }

  /**
   * Sizes the canvas for w×h drawing px at the screen's pixel ratio and keeps
   * the parts' geometry and colours (resolved here, at build, never per frame).
   */
  setup(w, h, parts) {
    const dpr = Math.max(1, globalThis.devicePixelRatio || 1);
    const c = this.canvas;
    c.width = Math.max(1, Math.round(w * dpr)); c.height = Math.max(1, Math.round(h * dpr));
    c.style.width = `${w}px`; c.style.height = `${h}px`;
    this.dpr = dpr; this.w = w; this.h = h;
    this.parts = parts;
    this.plate = null;
    // What it paints, for whoever checks the drawing (the contrast tests).
    c.dataset.barColor = parts.bar.color;
    c.dataset.barOpacity = String(parts.bar.opacity);
  }

  /** Copies `label` (a ValueLabel: its canvas at its box) over the needle at each paint. */
  setPlate(label) { this.plate = label; }

  /** Paints the bar from `from` to `to` degrees, the needle at `to` and the plate over them. */
  paint(from, to) {
    const { ctx, parts: p } = this;
    ctx.setTransform(this.dpr, 0, 0, this.dpr, 0, 0);
    ctx.clearRect(0, 0, this.w, this.h);
    if (Math.abs(to - from) > 1e-6) {
      ctx.globalAlpha = p.bar.opacity;
      ctx.strokeStyle = p.bar.color;
      ctx.lineWidth = p.bar.width;
      ctx.beginPath();
      ctx.arc(p.cx, p.cy, p.bar.r, rad(from), rad(to), to < from);
      ctx.stroke();
      ctx.globalAlpha = 1;
    }
    const n = p.needle;
    ctx.translate(p.cx, p.cy);
    ctx.rotate(rad(to));
    ctx.fillStyle = n.color;
    ctx.beginPath();
    ctx.moveTo(-n.tail, -n.w / 2); ctx.lineTo(n.len, -0.6); ctx.lineTo(n.len, 0.6); ctx.lineTo(-n.tail, n.w / 2);
    ctx.closePath();
    ctx.fill();
    ctx.fillStyle = n.hub;
    ctx.beginPath();
    ctx.arc(0, 0, n.hubR, 0, 2 * Math.PI);
    ctx.fill();
    const l = this.plate;
    if (l?.text != null) {
      // Device px to device px: the plate's bitmap as it was painted, no resampling.
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.drawImage(l.canvas, Math.round(l.left * this.dpr), Math.round(l.top * this.dpr));
    }
  }

  remove() { this.canvas.remove(); }
}
