// The one place that decides what a block shows for its value (live, or one
// of the no-data states), whether a control may be operated now, and if not,
// why. Every block and control asks here; a new reason (a user's role, say)
// is added here and nowhere else.

/** Text of a duration since the last data: "0.4 s", "12 s", "3 min", "2 h". */
export function ageText(ms) {
  if (!Number.isFinite(ms) || ms < 0) return 'unknown time';
  const s = ms / 1000;
  if (s < 10) return `${s.toFixed(1)} s`;
  if (s < 120) return `${Math.round(s)} s`;
  if (s < 7200) return `${Math.round(s / 60)} min`;
  return `${Math.round(s / 3600)} h`;
}

/** A live value: nothing to say. */
export const LIVE = Object.freeze({ live: true, quality: 'good', text: '', reason: '' });

/**
 * What a block shows for its value: {live, quality, text, reason}. `text` is
 * the no-data line over the drawing, `reason` why a control on it is off.
 * `silentForMs`: no frame from the host for this long, or no connection
 * (NaN: the link is fine); `stamp`: the value's {quality, time, reason} from
 * the model message (undefined: none said, taken as live); `hostNow`: the
 * host's wall clock now (ms), against which a stale value's age is counted.
 * @param {{ silentForMs?: number, stamp?: { quality: string, time: number | null, reason?: string }, hostNow?: number }} [state]
 */
export function valueState({ silentForMs = NaN, stamp, hostNow = NaN } = {}) {
  // Nothing from the host at all says more than any one value's quality.
  if (Number.isFinite(silentForMs)) {
    // A value that was already stale has been without data since its own time.
    const since = stamp?.quality === 'stale' && Number.isFinite(stamp.time) && Number.isFinite(hostNow) ? Math.max(silentForMs, hostNow - stamp.time) : silentForMs;
    const age = ageText(since);
    return { live: false, quality: 'stale', text: `No data · last data ${age} ago`, reason: `no data for ${age}` };
  }
  switch (stamp?.quality) {
    case undefined:
    case 'good': return LIVE;
    case 'waiting': return { live: false, quality: 'waiting', text: 'Waiting for first data', reason: 'waiting for first data' };
    case 'stale': {
      // The lost source's own words (a device that cannot be reached) come before the age.
      const why = stamp.reason ? ` · ${stamp.reason}` : '';
      const also = stamp.reason ? ` (${stamp.reason})` : '';
      if (!Number.isFinite(stamp.time)) return { live: false, quality: 'stale', text: `No data${why}`, reason: `no data${also}` };
      const age = ageText(Math.max(0, hostNow - stamp.time));
      return { live: false, quality: 'stale', text: `No data${why} · last data ${age} ago`, reason: `no data for ${age}${also}` };
    }
    default: {
      const why = stamp.reason || 'no reason given';
      return { live: false, quality: 'bad', text: `Bad: ${why}`, reason: `bad value: ${why}` };
    }
  }
}

/**
 * {enabled, reason} of a control. `connected`: the host greeted this
 * connection; `state`: its value's state (valueState); `roleReason`: why the
 * logged-in user's role may not operate controls (empty: it may).
 * @param {{ connected?: boolean, state?: { live: boolean, quality: string, text: string, reason: string }, roleReason?: string }} [control]
 */
export function controlAvailability({ connected, state = LIVE, roleReason = '' } = {}) {
  // The role first: it does not pass with a reconnect or fresh data.
  if (roleReason) return { enabled: false, reason: roleReason };
  if (!connected) return { enabled: false, reason: 'not connected to the host' };
  if (!state.live) return { enabled: false, reason: state.reason };
  return { enabled: true, reason: '' };
}
