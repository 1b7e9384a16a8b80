// Copy, paste and duplicate in edit mode: what the page keeps of a copied
// block, trend panel or item (the request that makes it again), and the
// requests a paste sends: each copy under a name of its own at the first
// free place of the page shown, so a paste works on any page. Pure.

import { firstFreePlace } from '../layout/grid.js';

/** The edit command that makes each kind of record, and the one that removes it. */
export const MAKE = { block: ['add_block', 'remove_block'], trend: ['add_trend', 'remove_trend'], item: ['add_item', 'remove_item'] };

/** `base` or, when it is taken, base2, base3, … (a trailing number is counted on). */
export function freeName(base, used) {
  if (!used.has(base)) return base;
  const m = /^(.*?)(\d+)$/.exec(base);
  const stem = m ? m[1] : base;
  let n = m ? Number(m[2]) + 1 : 2;
  for (;;) {
    // The host takes names of at most 64 bytes: a long stem gives way to the number.
    const name = `${stem.slice(0, 64 - String(n).length)}${n}`;
    if (!used.has(name)) return name;
    n++;
  }
}

/**
 * The requests that paste `records` ({kind, arg} as copied) onto `page`:
 * [{command, args, undo}] with new names and places. `used`: every name of
 * the dashboard; `taken`: every place ({x, y, w, h, page}). Copies keep
 * their size and the order they were copied in.
 */
export function pasteRequests(records, used, taken, page) {
  const names = new Set(used);
  const places = [...taken];
  const out = [];
  for (const r of records) {
    const [make, remove] = MAKE[r.kind] || [];
    if (!make) continue;
    const arg = JSON.parse(JSON.stringify(r.arg));
    arg.name = freeName(arg.name, names);
    names.add(arg.name);
    const l = arg.layout || {};
    arg.layout = firstFreePlace(places, page, Number.isInteger(l.w) ? l.w : 1, Number.isInteger(l.h) ? l.h : 1);
    places.push(arg.layout);
    out.push({ command: make, args: [arg], undo: [remove, [arg.name]] });
  }
  return out;
}

/**
 * The set_layouts places that move `items` (all on one page) by dx, dy
 * cells, or null when one would leave the grid. `key(it)` is the member
 * naming it ("block", "trend" or "item").
 */
export function shiftedPlaces(items, dx, dy, key, columns = 4) {
  const places = [];
  for (const it of items) {
    const l = it.layout;
    const x = l.x + dx; const y = l.y + dy;
    if (x < 0 || y < 0 || x + l.w > columns) return null;
    places.push({ [key(it)]: it.name, x, y, w: l.w, h: l.h });
  }
  return places;
}
