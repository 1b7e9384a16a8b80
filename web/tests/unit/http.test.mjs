// The page's one HTTP client: what every call to the host's API sends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hostFetch, bodyOf, refusalOf } from '../../src/core/http.js';

async function sent(path, request) {
  const calls = [];
  const real = globalThis.fetch;
  globalThis.fetch = async (url, init) => { calls.push({ url, init }); return new Response('{}'); };
  try { await hostFetch(path, request); } finally { globalThis.fetch = real; }
  return calls[0];
}

test('every request carries the session cookie and asks for JSON; a body goes as JSON text', async () => {
  const cases = [
    { label: 'a GET', path: '/api/session', request: undefined, method: 'GET', body: undefined, cache: undefined },
    { label: 'a POST of a value', path: '/api/login', request: { method: 'POST', json: { user: 'a"b', password: 'p' } }, method: 'POST', body: '{"user":"a\\"b","password":"p"}', cache: undefined },
    { label: 'an empty object is still a body', path: '/api/logout', request: { method: 'POST', json: {} }, method: 'POST', body: '{}', cache: undefined },
    { label: 'a text sent as it is', path: '/api/model-file', request: { method: 'POST', text: '{ "format": 1 }' }, method: 'POST', body: '{ "format": 1 }', cache: undefined },
    { label: 'a status line, never from a cache', path: '/api/mqtt', request: { fresh: true }, method: 'GET', body: undefined, cache: 'no-store' },
  ];
  for (const c of cases) {
    const { url, init } = await sent(c.path, c.request);
    assert.equal(url, c.path, c.label);
    assert.equal(init.method, c.method, c.label);
    assert.equal(init.credentials, 'same-origin', c.label);
    assert.equal(init.headers.Accept, 'application/json', c.label);
    assert.equal(init.body, c.body, c.label);
    assert.equal(init.headers['Content-Type'], c.body === undefined ? undefined : 'application/json', c.label);
    assert.equal(init.cache, c.cache, c.label);
  }
});

test("a refusal says the host's own reason, else its status", async () => {
  const refused = new Response('{"error":"Needs the engineer role."}', { status: 403 });
  assert.equal(refusalOf(refused, await bodyOf(refused)), 'Needs the engineer role.');
  const bare = new Response('<html>', { status: 502 });
  assert.equal(await bodyOf(bare), null);
  assert.equal(refusalOf(bare, null), 'the host answered HTTP 502');
  assert.equal(refusalOf(bare, { error: '' }), 'the host answered HTTP 502');
});
