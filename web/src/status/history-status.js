// The history database's state in the page header, from the "history"
// member of GET /api/health (read by the journals' poll: one request for
// both lines). Hidden while the database writes, while it is first opened,
// and on a host that keeps its history in memory only by choice; otherwise
// it says, in words, that trends are not being recorded to disk and why.

const STATES = {
  locked: 'is locked by another program',
  corrupt: 'is damaged or not a database',
  retrying: 'cannot be written',
};

/** Text and state for the "history" member of GET /api/health (null: show nothing). */
export function historyStatusView(history) {
  if (!history || typeof history !== 'object' || history.writing !== false) return null;
  if (history.state === 'starting' || history.state === 'memory' || !history.state) return null;
  const why = STATES[history.state] || `is ${history.state}`;
  const waiting = Number(history.pendingSamples) || 0;
  const dropped = Number(history.droppedSamples) || 0;
  const text = `History not recorded: the database ${why}${dropped ? `; ${dropped} samples lost` : ''}`;
  const title = [history.problem, history.database && `file: ${history.database}`,
    `${waiting} samples waiting, ${dropped} lost; live values and the last hour in memory still show`].filter(Boolean).join('\n');
  return { state: 'failing', text, title };
}

/** Shows `view` in `el` as the header's other status lines do (null hides it). */
export function showHistoryStatus(el, view) {
  if (!el) return;
  el.hidden = !view;
  if (!view) return;
  el.dataset.state = view.state;
  el.textContent = view.text;
  el.title = view.title;
}
