import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { TuningSession, MIN_CHANGING_GAP_MS, PENDING_TIMEOUT_MS } from '../../src/blocks/tuning.js';

function session(opts) {
  const sent = [];
  const s = new TuningSession({ send: (event, value) => sent.push({ event, value }), ...opts });
  return { s, sent };
}

/** Largest number of events inside any one-second window. */
function maxPerSecond(times) {
  let best = 0;
  for (let i = 0, j = 0; i < times.length; i++) {
    while (times[i] - times[j] >= 1000) j++;
    best = Math.max(best, i - j + 1);
  }
  return best;
}

describe('dragging', () => {
  test('moves every millisecond send at most 30 "ValueChanging" a second, the final value as "ValueChanged"', () => {
    const { s, sent } = session();
    const times = [];
    const send = s.send;
    s.send = (e, v) => { if (e === 'ValueChanging') times.push(now); send(e, v); };
    let now = 0;
    s.begin(0, now);
    for (now = 0; now <= 3000; now++) { s.move(now / 30, now); s.flush(now); }
    s.end(77, now);
    assert.ok(maxPerSecond(times) <= 30, `max ${maxPerSecond(times)} a second`);
    assert.ok(times.length >= 85, 'still sends steadily while dragging');
    assert.deepEqual(sent[sent.length - 1], { event: 'ValueChanged', value: 77 });
    assert.equal(sent.filter((e) => e.event === 'ValueChanged').length, 1);
  });

  test('a move held back by the rate goes out on a later frame', () => {
    const { s, sent } = session();
    s.begin(0, 0);
    s.move(1, 0);
    s.move(2, 10);
    assert.deepEqual(sent, [{ event: 'ValueChanging', value: 1 }]);
    assert.equal(s.wantsFlush, true);
    s.flush(20);
    assert.equal(sent.length, 1);
    s.flush(MIN_CHANGING_GAP_MS);
    assert.deepEqual(sent[1], { event: 'ValueChanging', value: 2 });
    assert.equal(s.wantsFlush, false);
  });

  test('an unchanged value is not sent again', () => {
    const { s, sent } = session();
    s.begin(5, 0);
    s.move(5, 100);
    s.move(5, 200);
    assert.deepEqual(sent, []);
  });
});

describe('echoes and pending values', () => {
  test('while dragging, incoming values do not move the control', () => {
    const { s } = session();
    s.begin(10, 0);
    s.move(20, 0);
    assert.equal(s.incoming(12, 5), 20);
    assert.equal(s.shown(), 20);
  });

  test('after release the value is pending until the block confirms it', () => {
    const { s } = session();
    s.begin(10, 0);
    s.move(40, 0);
    s.end(50, 100);
    assert.equal(s.pending, true);
    assert.equal(s.incoming(40, 150), 50, 'an echo of an earlier move is ignored');
    assert.equal(s.pending, true);
    assert.equal(s.incoming(50, 200), 50);
    assert.equal(s.pending, false);
    assert.equal(s.incoming(33, 300), 33, 'afterwards the block\'s values show again');
  });

  test('an unconfirmed value gives way to the block\'s after the timeout', () => {
    const { s } = session();
    s.incoming(10, 0);
    s.commit(60, 0);
    assert.equal(s.expire(PENDING_TIMEOUT_MS - 1), false);
    assert.equal(s.shown(), 60);
    assert.equal(s.expire(PENDING_TIMEOUT_MS), true);
    assert.equal(s.shown(), 10);
  });

  test('a control bound to nothing is never pending', () => {
    const { s, sent } = session({ awaitsConfirmation: false });
    s.commit(3, 0);
    assert.equal(s.pending, false);
    assert.deepEqual(sent, [{ event: 'ValueChanged', value: 3 }]);
  });

  test('a release onto the value the block already has is not pending', () => {
    const { s } = session();
    s.incoming(25, 0);
    s.begin(25, 0);
    s.end(25, 10);
    assert.equal(s.pending, false);
  });
});

describe('a refusal of the host', () => {
  test('mid-drag ends the drag: nothing more is sent for it and the block\'s value shows, marked', () => {
    const { s, sent } = session();
    s.incoming(20, 0);
    s.begin(20, 0);
    s.move(60, 100);
    s.refused();
    const before = sent.length;
    s.move(70, 200);
    s.flush(300);
    s.end(70, 400);
    assert.equal(sent.length, before, 'the rest of the drag is not sent');
    assert.equal(s.dragging, false);
    assert.equal(s.unconfirmed, true);
    assert.equal(s.incoming(20, 500), 20, 'the block\'s value shows');
    assert.equal(s.shown(), 20);
  });

  test('of a released value ends its wait for confirmation at once', () => {
    const { s } = session();
    s.incoming(20, 0);
    s.commit(150, 10);
    assert.equal(s.pending, true);
    assert.equal(s.shown(), 150);
    s.refused();
    assert.equal(s.pending, false);
    assert.equal(s.unconfirmed, true);
    assert.equal(s.unconfirmedValue, 150);
    assert.equal(s.shown(), 20, 'back to the host\'s value, without waiting for the timeout');
  });
});
