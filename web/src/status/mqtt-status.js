// The broker connection's state in the page header: GET /api/mqtt every few
// seconds. Hidden while the host has no broker configured.

import { pollStatus } from './status-poll.js';

/** Text and state for one answer of GET /api/mqtt (null: show nothing). */
export function mqttStatusView(s) {
  if (!s || !s.enabled) return null;
  const counts = `received ${s.received}, refused ${s.refused}, published ${s.published}`;
  if (s.connected) return { state: 'open', text: 'MQTT connected', title: `${s.broker}: ${counts}` };
  const why = s.lastError ? `: ${s.lastError}` : '';
  return { state: 'closed', text: 'MQTT not connected (retrying)', title: `${s.broker}${why}; ${counts}` };
}

/** Polls the host and keeps `el` up to date. Returns a function that stops it. */
export function startMqttStatus(el, { everyMs = 3000, fetchImpl = undefined } = {}) {
  return pollStatus(el, '/api/mqtt', {
    viewOf: mqttStatusView, everyMs, fetchImpl,
    unreachableView: { state: 'closed', text: 'MQTT state unknown', title: 'the host does not answer' },
  });
}
