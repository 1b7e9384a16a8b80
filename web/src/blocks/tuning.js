// What a knob or slider sends while the user operates it, and which incoming
// values it shows. No DOM and no timers of its own: the caller passes the
// time, so the rules are testable without a browser.

/** Shortest gap between two "ValueChanging" events: 30 a second at most. */
export const MIN_CHANGING_GAP_MS = 1000 / 30 + 0.5;

/** How long a released control waits for the block to confirm its value. */
export const PENDING_TIMEOUT_MS = 2500;

/**
 * One control's tuning state.
 * `send(event, value)` delivers "ValueChanging" or "ValueChanged".
 * `tolerance` is how close an incoming value must be to count as confirming.
 */
export class TuningSession {
  /** @param {{ send: (event: string, value: number) => void, tolerance?: number, awaitsConfirmation?: boolean }} options */
  constructor({ send, tolerance = 1e-9, awaitsConfirmation = true }) {
    this.send = send;
    this.tolerance = tolerance;
    this.awaitsConfirmation = awaitsConfirmation;
    this.dragging = false;
    this.pending = false;
    this.pendingValue = NaN;
    this.pendingSince = 0;
    this.lastSentAt = -Infinity;
    this.lastSentValue = NaN;
    this.latest = NaN;   // newest value the user asked for
    this.unsent = false; // latest has not gone out as "ValueChanging" yet
    this.model = NaN;    // newest value the block reported
    this.unconfirmed = false;   // the last write was never confirmed (it stays marked until the next one)
    this.unconfirmedValue = NaN;
  }

  /** The user grabbed the control. */
  begin(value, now) {
    this.dragging = true;
    this.unconfirmed = false;
    this.pending = false;
    this.latest = value;
    this.unsent = false;
    this.lastSentValue = value;
    void now;
  }

  /** The user moved the control; sends at once unless that would exceed the rate. */
  move(value, now) {
    if (!this.dragging) return;
    this.latest = value;
    this.unsent = value !== this.lastSentValue;
    this.flush(now);
  }

  /** Sends a held-back move once the gap has passed; call this every frame. */
  flush(now) {
    if (!this.dragging || !this.unsent) return false;
    if (now - this.lastSentAt < MIN_CHANGING_GAP_MS) return false;
    this.lastSentAt = now;
    this.lastSentValue = this.latest;
    this.unsent = false;
    this.send('ValueChanging', this.latest);
    return true;
  }

  /** True while a move waits for its slot (the caller keeps its frame loop going). */
  get wantsFlush() { return this.dragging && this.unsent; }

  /** The user let go: the final value always goes out as "ValueChanged". */
  end(value, now) {
    if (!this.dragging) return;
    this.dragging = false;
    this.unsent = false;
    this.latest = value;
    this.send('ValueChanged', value);
    this.lastSentValue = value;
    this.beginPending(value, now);
  }

  /** A discrete change (key press, wheel notch): one "ValueChanged" and a pending state. */
  commit(value, now) {
    if (this.dragging) { this.move(value, now); return; }
    this.unconfirmed = false;
    this.latest = value;
    this.send('ValueChanged', value);
    this.lastSentValue = value;
    this.beginPending(value, now);
  }

  beginPending(value, now) {
    if (!this.awaitsConfirmation || this.matches(this.model, value)) { this.pending = false; return; }
    this.pending = true;
    this.pendingValue = value;
    this.pendingSince = now;
  }

  matches(a, b) {
    return Number.isFinite(a) && Number.isFinite(b) && Math.abs(a - b) <= this.tolerance * Math.max(1, Math.abs(b));
  }

  /**
   * A value came from the block. Returns the value the control should show:
   * while dragging or pending, the user's value (echoes of earlier moves must
   * not pull the control back); otherwise the block's.
   */
  incoming(value, now) {
    this.model = value;
    if (this.dragging) return this.latest;
    if (this.pending) {
      if (this.matches(value, this.pendingValue)) this.pending = false;
      else if (now - this.pendingSince < PENDING_TIMEOUT_MS) return this.pendingValue;
      else this.pending = false;
    }
    return value;
  }

  /** Ends a pending state that nobody confirmed; the block's value wins. Returns true when it ended. */
  expire(now) {
    if (this.pending && now - this.pendingSince >= PENDING_TIMEOUT_MS) {
      this.giveUp();
      return true;
    }
    return false;
  }

  /** The pending write will not be confirmed: the control shows the block's value and the write stays marked. */
  giveUp() {
    if (!this.pending) return;
    this.pending = false;
    this.unconfirmed = true;
    this.unconfirmedValue = this.pendingValue;
  }

  /**
   * The host refused a value it was sent: a drag ends here (nothing more
   * goes out for it until the user takes hold again), nothing waits for a
   * confirmation, and the write stays marked as not confirmed. The control
   * shows the block's value from now on.
   */
  refused() {
    this.unconfirmedValue = this.pending ? this.pendingValue : this.latest;
    this.dragging = false;
    this.unsent = false;
    this.pending = false;
    this.unconfirmed = true;
  }

  /**
   * The connection is gone: a drag ends without sending anything, and a
   * write that waited for confirmation is marked as not confirmed.
   */
  connectionLost() {
    this.dragging = false;
    this.unsent = false;
    this.giveUp();
  }

  /** Value the control shows now. */
  shown() {
    if (this.dragging) return this.latest;
    if (this.pending) return this.pendingValue;
    return Number.isFinite(this.model) ? this.model : this.latest;
  }
}
