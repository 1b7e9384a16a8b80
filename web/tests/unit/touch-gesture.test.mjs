// What a finger's first movement on a control means.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { decideTouch, TOUCH_SLOP_PX } from '../../src/blocks/touch-gesture.js';

const start = { x: 100, y: 100 };
const at = (dx, dy) => ({ x: start.x + dx, y: start.y + dy });

test('a slider: along its axis operates, across it scrolls, a short move decides nothing', () => {
  const cases = [
    ['x', at(TOUCH_SLOP_PX - 1, 0), ''],
    ['x', at(15, 3), 'operate'],
    ['x', at(-15, -3), 'operate'],
    ['x', at(3, 15), 'scroll'],
    ['x', at(10, 10), 'scroll'],
    ['y', at(2, -20), 'operate'],
    ['y', at(20, 2), 'scroll'],
  ];
  for (const [axis, now, want] of cases) assert.equal(decideTouch({ start, now, axis }), want, `${axis} to ${JSON.stringify(now)}`);
});

test('a dial: round it operates, to or from its centre scrolls, at its centre it scrolls', () => {
  // The dial's centre is 80 px below the start: the start is at the top of the dial.
  const centre = { x: 100, y: 180 };
  const cases = [
    [at(15, 0), 'operate'],   // along the rim at the top
    [at(-15, 2), 'operate'],
    [at(0, 15), 'scroll'],    // down towards the centre
    [at(2, -15), 'scroll'],   // up, away from it
  ];
  for (const [now, want] of cases) assert.equal(decideTouch({ start, now, axis: 'around', centre, radius: 100 }), want, JSON.stringify(now));
  // From the right side of the dial a vertical move goes round it.
  assert.equal(decideTouch({ start, now: at(0, 15), axis: 'around', centre: { x: 20, y: 100 }, radius: 100 }), 'operate');
  // Too near the centre there is no direction round it.
  assert.equal(decideTouch({ start, now: at(15, 0), axis: 'around', centre: { x: 100, y: 110 }, radius: 100 }), 'scroll');
});
