// The Modbus devices that are not connected, in the page header: GET
// /api/sources every few seconds. Hidden while every device is connected
// (or the model has none); the MQTT broker has its own status (mqtt-status.js).

import { pollStatus } from './status-poll.js';

/** Text and state for one answer of GET /api/sources (null: show nothing). */
export function deviceStatusView(answer) {
  const devices = (answer?.sources || []).filter((s) => s.protocol === 'modbus-tcp');
  const down = devices.filter((d) => !d.connected);
  if (down.length === 0) return null;
  const names = down.map((d) => d.name).join(', ');
  const title = down.map((d) => `${d.name} (${d.address})${d.lastError ? `: ${d.lastError}` : ''}`).join('; ');
  const text = down.length === 1 ? `Device ${names} not connected` : `Devices ${names} not connected`;
  return { state: 'closed', text, title };
}

/** Polls the host and keeps `el` up to date. Returns a function that stops it. */
export function startDeviceStatus(el, { everyMs = 3000, fetchImpl = undefined } = {}) {
  return pollStatus(el, '/api/sources', { viewOf: deviceStatusView, everyMs, fetchImpl });
}
