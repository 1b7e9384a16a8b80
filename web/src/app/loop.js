// One animation-frame loop for the whole page: blocks that changed mark
// themselves dirty and are drawn once in the next frame; blocks out of view
// wait until they come back.

export class FrameLoop {
  constructor() {
    this.dirty = new Set();
    this.raf = 0;
    this.frames = 0;
    this.drawn = 0;
    this.tick = this.tick.bind(this);
  }

  mark(block) {
    this.dirty.add(block);
    if (!this.raf) this.raf = requestAnimationFrame(this.tick);
  }

  /** A destroyed block is drawn no more. */
  forget(block) { this.dirty.delete(block); }

  tick(now) {
    this.raf = 0;
    this.frames++;
    const list = [...this.dirty];
    this.dirty.clear();
    for (const b of list) {
      let more = false;
      try { more = b.frame(now); } catch (err) { console.error('block frame failed', err); }
      this.drawn++;
      if (more) this.dirty.add(b);
    }
    if (this.dirty.size && !this.raf) this.raf = requestAnimationFrame(this.tick);
  }
}

/** Tells blocks whether they are on screen; a block coming into view is drawn. */
export class VisibilityTracker {
  constructor(loop) {
    this.loop = loop;
    this.byElement = new WeakMap();
    this.io = typeof IntersectionObserver === 'function' ? new IntersectionObserver((entries) => {
      for (const e of entries) {
        const b = this.byElement.get(e.target);
        if (!b) continue;
        b.visible = e.isIntersecting;
        if (b.visible) loop.mark(b);
      }
    }, { rootMargin: '100px' }) : null;
  }

  observe(block) {
    if (!this.io) return;
    this.byElement.set(block.element, block);
    this.io.observe(block.element);
  }

  unobserve(block) { this.io?.unobserve(block.element); }
}
