// The page's side of the compact wire: frames the host's encoders wrote
// (fixtures the C++ tests write and compare, see tests/server/compact_*_test)
// put back into the plain wire's messages, every value, quality and time as
// the host had them; the store then shows them as it shows the plain wire.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { CompactWire, fromRuns } from '../../src/core/compact-wire.js';
import { Store } from '../../src/core/store.js';
import { hostBatch, hostHello, publishedValue } from '../../src/core/wire.js';

const fixture = (name) => JSON.parse(readFileSync(new URL(`./fixtures/${name}`, import.meta.url), 'utf8'));

test('runs of indices, malformed ones skipped and bounded', () => {
  const cases = [
    [[0, 3], 10, [0, 1, 2]],
    [[2, 1, 5, 2], 10, [2, 5, 6]],
    [[8, 5], 10, [8, 9]],
    [[-1, 2, 1.5, 2, 'a', 1, 3], 10, []],
    [null, 10, []],
    [[], 10, []],
  ];
  for (const [runs, limit, want] of cases) assert.deepEqual(fromRuns(runs, limit), want, JSON.stringify(runs));
});

test('the host\'s state deltas give every value, quality and time', () => {
  const { keyframe, steps } = fixture('compact-state.json');
  const wire = new CompactWire();
  const first = wire.expand(hostBatch(keyframe)).messages;
  assert.equal(first.length, 1);
  assert.equal(first[0].type, 'model');
  const names = [...Object.keys(first[0].signals), ...Object.keys(first[0].parameters), ...Object.keys(first[0].variables)];
  assert.deepEqual(names, ['s0', 's1', 's2', 's3', 'mqtt', 'p0', 'p1']);
  steps.forEach(({ message, values, stamps }, step) => {
    const [model] = wire.expand(hostBatch([message])).messages;
    assert.equal(model.type, 'model');
    assert.equal(model.now, message.now);
    assert.equal(model.time, message.time);
    const all = { ...model.signals, ...model.parameters, ...model.variables };
    names.forEach((name, i) => {
      assert.equal(all[name], values[i], `step ${step}: value of ${name}`);
      const [quality, time, reason] = stamps[i];
      const want = quality === 'bad' ? { quality, time, reason } : { quality, time };
      assert.deepEqual(model.quality[name], want, `step ${step}: stamp of ${name}`);
    });
  });
});

test('the host\'s publications come back as the blocks\' texts, only those that changed', () => {
  const { frames } = fixture('compact-publications.json');
  const wire = new CompactWire();
  const latest = new Map();
  frames.forEach(({ messages, published }, f) => {
    const out = wire.expand(hostBatch(messages)).messages;
    for (const m of out) {
      assert.equal(m.type, 'publish');
      assert.equal(m.channel, '/vx_hmi');
      const id = JSON.parse(m.text).params.id;
      assert.notEqual(latest.get(id), m.text, `frame ${f}: ${id} sent again unchanged`);
      latest.set(id, m.text);
    }
    for (const text of published) assert.equal(latest.get(JSON.parse(text).params.id), text, `frame ${f}`);
  });
});

test('other messages pass through in their place; a socket\'s wire starts empty', () => {
  const wire = new CompactWire();
  const hello = hostHello({ name: 'm' }, []);
  const out = wire.expand(hostBatch([
    hello,
    { type: 'keys', from: 0, keys: [['/vx_hmi', '{"action":"update","params":{"id":"a","value":', '}}']] },
    { type: 'param', handle: 1, name: 'Value', value: '3' },
    { type: 'values', k: [0, 1, 7, 1], v: [2.5, 9] },  // key 7 is unknown: dropped
  ])).messages;
  assert.deepEqual(out.map((m) => m.type), ['hello', 'param', 'publish']);
  assert.deepEqual(publishedValue(out[2]), { id: 'a', value: 2.5 });
  // Without its table a fresh wire drops values and states it cannot place.
  const fresh = new CompactWire();
  assert.deepEqual(fresh.expand(hostBatch([{ type: 'values', k: [0, 1], v: [1] }])).messages, []);
  const m = fresh.expand(hostBatch([{ type: 'state', time: 0, now: 5, at: 5, i: [0, 1], v: [1], q: [[0, 'good', 0]] }])).messages[0];
  assert.deepEqual(m.signals, {});
  // A frame that is not a batch goes on as it came.
  const single = { type: 'error', message: 'x' };
  assert.equal(wire.expand(single), single);
});

test('the store shows a compact frame as it shows the plain one', () => {
  const record = { handle: 4, name: 'g', kind: 'CustomWebBlock', binding: { kind: 'signal', target: 's' }, layout: { x: 0, y: 0, w: 1, h: 1, page: 'Main' }, props: { instanceId: 'g-1' } };
  const wire = new CompactWire();
  const store = new Store();
  store.setLink('open');
  store.apply(wire.expand(hostBatch([
    hostHello({ name: 'm' }, [record]),
    { type: 'names', signals: ['s'], parameters: ['p'], variables: [] },
    { type: 'state', time: 1, now: 2000, at: 1900, i: [0, 2], v: [7, 8], q: [[0, 'stale', 0], [1, 'bad', 400, 'not a number']] },
    { type: 'keys', from: 0, keys: [['/vx_hmi', '{"action":"update","params":{"Model":"0x1","id":"g-1","value":', '}}']] },
    { type: 'values', k: [0, 1], v: [42.5] },
  ]), 0, 2000));
  assert.equal(store.values.get(4), 42.5);
  assert.deepEqual(store.stampOf('s'), { value: 7, quality: 'stale', time: 1900, reason: '' });
  assert.deepEqual(store.stampOf('p'), { value: 8, quality: 'bad', time: 1500, reason: 'not a number' });
  // The next frame: a new reference time; "s" follows it, "p" keeps its own.
  store.apply(wire.expand(hostBatch([{ type: 'state', time: 1.1, now: 2100, at: 2000, i: [], v: [], q: [] }])), 0, 2100);
  assert.equal(store.stampOf('s').time, 2000);
  assert.equal(store.stampOf('p').time, 1500);
  assert.equal(store.stampOf('s').value, 7);
});
