// The journals' state in the page header: GET /api/health every few
// seconds. Hidden while every journal writes; otherwise it says which one
// is behind (rows wait for the disk: what was done is recorded once they
// are written) or failing (actions that must be journaled are refused), why,
// and how many rows wait or were not written.

import { pollStatus } from './status-poll.js';

const NAMES = { audit: 'Journal', alarms: 'Alarm journal' };

/** Text and state for the "journals" member of GET /api/health (null: show nothing). */
export function journalStatusView(journals) {
  if (!journals || typeof journals !== 'object') return null;
  const troubled = Object.entries(journals).filter(([, s]) => s && s.state && s.state !== 'ok');
  if (!troubled.length) return null;
  const failing = troubled.some(([, s]) => s.state === 'failing');
  const text = troubled.map(([name, s]) => {
    const who = NAMES[name] || name;
    return s.state === 'failing'
      ? `${who} failing: actions are refused`
      : `${who} behind: ${s.waiting} waiting to be recorded`;
  }).join('; ');
  const title = troubled.map(([name, s]) => `${NAMES[name] || name}: ${s.reason || s.state}; ${s.waiting} rows waiting, ${s.notWritten} not written`).join('\n');
  return { state: failing ? 'failing' : 'behind', text, title };
}

/**
 * Polls the host and keeps `el` up to date; `onStates` gets each answer's
 * "journals" member (for the alarm list), `onHealth` the whole answer (the
 * history line). Returns a function that stops it.
 * @param {HTMLElement} el
 * @param {{ everyMs?: number, fetchImpl?: typeof import('../core/http.js').hostFetch, onStates?: (journals: Record<string, any>) => void, onHealth?: (health: Record<string, any>) => void }} [options]
 */
export function startJournalStatus(el, { everyMs = 3000, fetchImpl = undefined, onStates = () => {}, onHealth = () => {} } = {}) {
  return pollStatus(el, '/api/health', {
    everyMs, fetchImpl, keepWhenRefused: true,
    viewOf: (health) => {
      onHealth(health);
      onStates(health.journals || {});
      return journalStatusView(health.journals);
    },
  });
}
