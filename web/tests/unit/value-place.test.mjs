// Where a round dial puts its value.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { placeValue } from '../../src/widgets/value-place.js';

const area = { x: 0, y: 0, w: 200, h: 200 };
const dial = { cx: 100, cy: 100, R: 90, area, texts: ['100 km/h'], fonts: [20, 14], below: [0.78, 0.6, 0.42] };
const overlaps = (p, l) => Math.abs(l.x - 100) * 2 < l.w + p.w && Math.abs(l.y - p.y) * 2 < l.h + p.h;

test('the value goes in the lowest free place, in the largest type that fits', () => {
  const p = placeValue({ ...dial, labels: [] });
  assert.deepEqual({ y: p.y, font: p.font }, { y: 100 + 90 * 0.78, font: 20 });
});

test('a label in the way sends it higher, never onto the label', () => {
  const labels = [{ x: 100, y: 170, w: 30, h: 12 }];
  const p = placeValue({ ...dial, labels });
  assert.ok(p && !labels.some((l) => overlaps(p, l)), JSON.stringify(p));
  assert.ok(p.y < 170);
});

test('no free place: no value', () => {
  const labels = [0.78, 0.6, 0.42].map((f) => ({ x: 100, y: 100 + 90 * f, w: 60, h: 14 }));
  assert.equal(placeValue({ ...dial, labels }), null);
  // Wider than the drawing in every size.
  assert.equal(placeValue({ ...dial, labels: [], texts: ['x'.repeat(80)] }), null);
});
