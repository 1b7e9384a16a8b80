// The page's one way to call the host's HTTP API (/api/...): the session
// cookie goes along, JSON bodies are sent and read the same way everywhere,
// and a refusal's reason is the host's own `error` member. The WebSocket
// (transport.js) carries everything else.

/**
 * @typedef {object} HostRequest
 * @property {'GET' | 'POST'} [method]
 * @property {unknown} [json] a body sent as JSON
 * @property {string} [text] a body already JSON text (an imported file), sent as it is
 * @property {AbortSignal} [signal]
 * @property {boolean} [fresh] never from a cache (the status lines)
 */

/**
 * Asks the host; the answer as fetch gives it. Throws as fetch does when the
 * host cannot be reached (or the request is aborted).
 * @param {string} path
 * @param {HostRequest} [request]
 * @returns {Promise<Response>}
 */
export function hostFetch(path, { method = 'GET', json, text, signal, fresh = false } = {}) {
  /** @type {RequestInit} */
  const init = { method, credentials: 'same-origin', headers: { Accept: 'application/json' }, signal };
  if (json !== undefined || text !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = text !== undefined ? text : JSON.stringify(json);
  }
  if (fresh) init.cache = 'no-store';
  // Looked up at each call, so that tests may stand in for it.
  return globalThis.fetch(path, init);
}

/** The JSON body of an answer, or null when it has none or it is not JSON. */
export async function bodyOf(response) {
  try { return await response.json(); } catch { return null; }
}

/** The host's reason for a refused answer: its `error` member, else the status. */
export function refusalOf(response, body) {
  return typeof body?.error === 'string' && body.error ? body.error : `the host answered HTTP ${response.status}`;
}
