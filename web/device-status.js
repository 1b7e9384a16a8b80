// The Modbus devices that are not connected, in the page header: GET
// /api/sources every few seconds. Hidden while every device is connected
// (or the model has none); the MQTT broker has its own status (mqtt-status.js).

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
export function startDeviceStatus(el, { everyMs = 3000, fetchImpl = globalThis.fetch } = {}) {
  if (!el) return () => {};
  let timer = 0;
  let stopped = false;
  const show = (view) => {
    el.hidden = !view;
    if (!view) return;
    el.dataset.state = view.state;
    el.textContent = view.text;
    el.title = view.title;
  };
  const poll = async () => {
    try {
      const r = await fetchImpl('/api/sources', { cache: 'no-store' });
      show(r.ok ? deviceStatusView(await r.json()) : null);
    } catch {
      // The host itself is unreachable: the connection status says so already.
    }
    if (!stopped) timer = setTimeout(poll, everyMs);
  };
  poll();
  return () => { stopped = true; clearTimeout(timer); };
}
