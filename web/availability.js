// The one place that decides whether a control may be operated now, and if
// not, why. Every control asks here; a new reason (a user's role, say) is
// added here and nowhere else.

/** Text of a duration since the last data: "0.4 s", "12 s", "3 min", "2 h". */
export function ageText(ms) {
  if (!Number.isFinite(ms) || ms < 0) return 'unknown time';
  const s = ms / 1000;
  if (s < 10) return `${s.toFixed(1)} s`;
  if (s < 120) return `${Math.round(s)} s`;
  if (s < 7200) return `${Math.round(s / 60)} min`;
  return `${Math.round(s / 3600)} h`;
}

/**
 * {enabled, reason} of a control. `connected`: the host greeted this
 * connection; `stale`: the control's data is old (no frame for a second, or
 * the host marks its signal stale); `staleForMs`: since when; `roleReason`:
 * why the logged-in user's role may not operate controls (empty: it may).
 */
export function controlAvailability({ connected, stale = false, staleForMs = NaN, roleReason = '' } = {}) {
  // The role first: it does not pass with a reconnect or fresh data.
  if (roleReason) return { enabled: false, reason: roleReason };
  if (!connected) return { enabled: false, reason: 'not connected to the host' };
  if (stale) return { enabled: false, reason: `no data for ${ageText(staleForMs)}` };
  return { enabled: true, reason: '' };
}
