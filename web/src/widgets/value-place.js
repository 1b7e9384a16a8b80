// Where a round dial shows its value: below the hub, clear of every scale
// label by a gap, inside the drawing. Larger type is tried first.

import { estimateTextWidth } from '../blocks/scale.js';

const GAP_PX = 3;

/**
 * {y, font, w, h} of the value's plate (centred on cx), or null when no
 * place is free. `labels`: the scale labels' boxes {x, y, w, h} (centred);
 * `texts`: the widest texts the value can have; `fonts`: sizes to try, largest
 * first; `below`: the plate's centre below the hub, in shares of `R`.
 */
export function placeValue({ cx, cy, R, area, labels = [], texts, fonts, below }) {
  for (const font of fonts) {
    const w = 10 + Math.max(...texts.map((t) => estimateTextWidth(t, font)));
    const h = font * 1.35;
    if (w > area.w) continue;
    for (const f of below) {
      const y = cy + R * f;
      if (y + h / 2 > area.y + area.h - 1) continue;
      const clear = labels.every((l) => Math.abs(l.x - cx) * 2 >= l.w + w + 2 * GAP_PX || Math.abs(l.y - y) * 2 >= l.h + h + 2 * GAP_PX);
      if (clear) return { y, font, w, h };
    }
  }
  return null;
}
