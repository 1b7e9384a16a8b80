// Small helpers for building SVG drawings.

import { MIN_FONT_PX } from '../blocks/scale.js';

export const SVG_NS = 'http://www.w3.org/2000/svg';

/** Creates an SVG element with attributes, appended to `parent` when given. */
export function el(tag, attrs = {}, parent = null) {
  const node = document.createElementNS(SVG_NS, tag);
  for (const [k, v] of Object.entries(attrs)) if (v !== undefined && v !== null) node.setAttribute(k, String(v));
  if (parent) parent.appendChild(node);
  return node;
}

const rad = (deg) => (deg * Math.PI) / 180;
const f = (x) => (Math.round(x * 100) / 100).toString();

/** Point at `angle` degrees (clockwise from +x, y down) and radius r. */
export function polar(cx, cy, r, angle) {
  return [cx + r * Math.cos(rad(angle)), cy + r * Math.sin(rad(angle))];
}

/** Path of an arc from a0 to a1 (degrees, either order). Full circles are split in two. */
export function arcPath(cx, cy, r, a0, a1) {
  let lo = Math.min(a0, a1); let hi = Math.max(a0, a1);
  if (hi - lo >= 359.999) { hi = lo + 359.999; }
  if (hi - lo < 1e-6 || r <= 0) return '';
  const [x0, y0] = polar(cx, cy, r, lo);
  const [x1, y1] = polar(cx, cy, r, hi);
  return `M${f(x0)} ${f(y0)}A${f(r)} ${f(r)} 0 ${hi - lo > 180 ? 1 : 0} 1 ${f(x1)} ${f(y1)}`;
}

/** Path of an annular sector between radii r0 < r1 from a0 to a1. */
export function ringPath(cx, cy, r0, r1, a0, a1) {
  let lo = Math.min(a0, a1); let hi = Math.max(a0, a1);
  if (hi - lo >= 359.999) hi = lo + 359.999;
  if (hi - lo < 1e-6 || r1 <= r0) return '';
  const large = hi - lo > 180 ? 1 : 0;
  const [ax, ay] = polar(cx, cy, r1, lo); const [bx, by] = polar(cx, cy, r1, hi);
  const [dx, dy] = polar(cx, cy, r0, hi); const [ex, ey] = polar(cx, cy, r0, lo);
  return `M${f(ax)} ${f(ay)}A${f(r1)} ${f(r1)} 0 ${large} 1 ${f(bx)} ${f(by)}L${f(dx)} ${f(dy)}`
    + `A${f(r0)} ${f(r0)} 0 ${large} 0 ${f(ex)} ${f(ey)}Z`;
}

/** CSS colour text of [r,g,b] 0..255, or the fallback (a CSS colour such as a theme variable). */
export function css(rgb, fallback = 'currentColor') {
  return rgb ? `rgb(${rgb[0]},${rgb[1]},${rgb[2]})` : fallback;
}

/** A readable font size: the requested size scaled to the drawing, never below the minimum. */
export function fontPx(requested, scale = 1) {
  const n = Number(requested);
  return Math.max(MIN_FONT_PX, (Number.isFinite(n) && n > 0 ? n : 12) * scale);
}

/** Black or white, whichever reads better on `rgb`. */
export function contrastText(rgb) {
  if (!rgb) return '#000';
  const lin = (c) => { const s = c / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; };
  const L = 0.2126 * lin(rgb[0]) + 0.7152 * lin(rgb[1]) + 0.0722 * lin(rgb[2]);
  return L > 0.179 ? '#000' : '#fff';
}

/** preserveAspectRatio for an image component's "scaleMode": "0" fit, "1" stretch, "2" fill. */
export function aspectFor(scaleMode) {
  const m = String(scaleMode ?? '0');
  return m === '1' ? 'none' : m === '2' ? 'xMidYMid slice' : 'xMidYMid meet';
}

/** A usable image source from an image record or text; '' for none. */
export function imageHref(image) {
  const src = typeof image === 'string' ? image : image && typeof image === 'object' ? image.src : '';
  if (typeof src !== 'string' || !src || src === 'default') return '';
  return /^(data:image\/|https?:|\/|\.\/)/.test(src) ? src : '';
}

/** Rectangle [x,y,w,h] (fractions) inside an area {x,y,w,h} (px). */
export function rectIn(area, frac, fallback = [0, 0, 1, 1]) {
  const r = Array.isArray(frac) && frac.length === 4 && frac.every((v) => Number.isFinite(Number(v))) ? frac.map(Number) : fallback;
  return { x: area.x + r[0] * area.w, y: area.y + r[1] * area.h, w: Math.max(0, r[2] * area.w), h: Math.max(0, r[3] * area.h) };
}

/** Sets a node's text only when it changed (text changes cost a relayout). */
export function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

/** Path of an arc that runs from angle `from` to angle `to`, in that direction. */
export function directedArc(cx, cy, r, from, to) {
  let d = to - from;
  if (Math.abs(d) >= 359.999) d = Math.sign(d) * 359.999;
  if (Math.abs(d) < 1e-6 || r <= 0) return '';
  const [x0, y0] = polar(cx, cy, r, from);
  const [x1, y1] = polar(cx, cy, r, from + d);
  return `M${f(x0)} ${f(y0)}A${f(r)} ${f(r)} 0 ${Math.abs(d) > 180 ? 1 : 0} ${d > 0 ? 1 : 0} ${f(x1)} ${f(y1)}`;
}

/** Length a stroke is measured in by setDash (the path's pathLength). */
export const DASH_LENGTH = 1000;

/**
 * Shows the first `fraction` of a stroked path. Dashes and transforms are
 * style changes that need no relayout, unlike a new path or size.
 */
export function setDash(node, fraction) {
  const n = Math.max(0, Math.min(1, fraction)) * DASH_LENGTH;
  node.style.strokeDasharray = `${n.toFixed(2)} ${DASH_LENGTH * 2}`;
}

/** Rotates a node about (cx, cy) of its drawing. */
export function setRotation(node, deg, cx, cy) {
  node.style.transformBox = 'view-box';
  node.style.transformOrigin = `${cx.toFixed(2)}px ${cy.toFixed(2)}px`;
  node.style.transform = `rotate(${deg.toFixed(2)}deg)`;
}

/** Moves a node by (dx, dy). */
export function setTranslation(node, dx, dy) {
  node.style.transform = `translate(${dx.toFixed(2)}px, ${dy.toFixed(2)}px)`;
}
