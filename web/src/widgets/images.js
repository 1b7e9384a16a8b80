// Background and foreground image components, shared by every kind.

import { effectiveComponent, component } from '../blocks/model.js';
import { el, imageHref, aspectFor, rectIn } from './svg.js';

/** Draws the named image component into `svg` when the document has one with a usable image. */
export function drawImageComponent(svg, doc, name, area) {
  if (!component(doc, name)) return null;
  const s = effectiveComponent(doc, name);
  const href = imageHref(s.image);
  if (!href) return null;
  const r = rectIn(area, s.position);
  const opacity = name === 'BackgroundImageComponent' ? Number(doc.settings?.backgroundOpacity ?? 1) : 1;
  return el('image', {
    href, x: r.x.toFixed(2), y: r.y.toFixed(2), width: r.w.toFixed(2), height: r.h.toFixed(2),
    preserveAspectRatio: aspectFor(s.scaleMode), class: name === 'BackgroundImageComponent' ? 'background' : 'foreground',
    opacity: Number.isFinite(opacity) ? Math.min(1, Math.max(0, opacity)) : 1,
  }, svg);
}
