// What a finger on a control means, decided by its first clear movement:
// operating the control, or scrolling the page. The browser scrolls by
// itself where the control lets it (touch-action); on a grip (a dial, a
// vertical slider's track: touch-action none) the page is scrolled here.

/** A touch must move this far before it operates a control (a shorter one may be a tap or a scroll). */
export const TOUCH_SLOP_PX = 10;

/** Below this share of a dial's radius the direction around it is no direction: the touch scrolls. */
const DIAL_CORE = 0.25;

/**
 * 'operate', 'scroll' or '' (not yet decided) for a touch that started at
 * `start` and is now at `now` (client px). `axis`: 'x' or 'y' for a slider,
 * 'around' for a dial centred at `centre` with radius `radius`.
 */
export function decideTouch({ start, now, axis, centre, radius = 0 }) {
  const dx = now.x - start.x; const dy = now.y - start.y;
  if (Math.hypot(dx, dy) < TOUCH_SLOP_PX) return '';
  if (axis === 'x' || axis === 'y') {
    const along = Math.abs(axis === 'x' ? dx : dy); const across = Math.abs(axis === 'x' ? dy : dx);
    return along > across ? 'operate' : 'scroll';
  }
  // Around a dial: moving round it turns it, moving to or from its centre scrolls.
  const rx = start.x - centre.x; const ry = start.y - centre.y;
  const r = Math.hypot(rx, ry);
  if (r < radius * DIAL_CORE || r === 0) return 'scroll';
  const radial = Math.abs((dx * rx + dy * ry) / r);
  const tangential = Math.abs((dx * ry - dy * rx) / r);
  return tangential > radial ? 'operate' : 'scroll';
}

/** Scrolls the page with a finger that moved from `last` to `now`, as the browser would. */
export function panPage(last, now) {
  scrollBy(last.x - now.x, last.y - now.y);
}
