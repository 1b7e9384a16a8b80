// How the page comes back after the host went away: the pause between
// attempts, and how it learns that its session ended.
import test from 'node:test';
import assert from 'node:assert/strict';
import { RETRY_FIRST_MS, RETRY_MOST_MS, retryDelay } from '../../src/core/transport.js';
import { sessionEnd } from '../../src/core/wire.js';

test('the pause between attempts never passes a second and is spread at random', () => {
  let base = RETRY_FIRST_MS;
  const bases = [];
  for (let i = 0; i < 8; i++) { bases.push(base); base = Math.min(RETRY_MOST_MS, base * 2); }
  assert.deepEqual(bases, [250, 500, 1000, 1000, 1000, 1000, 1000, 1000]);
  assert.equal(retryDelay(1000, () => 0), 1000);
  assert.equal(retryDelay(1000, () => 0.999999), 600);
  // Many screens spread over the window instead of knocking together.
  const delays = new Set(Array.from({ length: 200 }, () => retryDelay(1000)));
  assert.ok(delays.size > 50, `only ${delays.size} distinct pauses`);
  for (const d of delays) assert.ok(d >= 600 && d <= 1000, `pause ${d}`);
});

test('a session end is read from its code and reason, never from the sentence', () => {
  const cases = [
    [{ type: 'error', message: 'whatever the text', code: 'session-ended', reason: 'idle', idleMinutes: 15 }, { reason: 'idle', idleMinutes: 15 }],
    [{ type: 'batch', messages: [{ type: 'param' }, { type: 'error', code: 'session-ended', reason: 'revoked' }] }, { reason: 'revoked', idleMinutes: 0 }],
    [{ type: 'error', code: 'session-ended' }, { reason: 'unknown', idleMinutes: 0 }],
    [{ type: 'error', message: 'your session has ended; log in again' }, null],
    [{ type: 'param', code: 'session-ended' }, null],
  ];
  for (const [frame, want] of cases) assert.deepEqual(sessionEnd(frame), want, JSON.stringify(frame));
});
