import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  computeTicks, niceStep, layoutLabels, estimateTextWidth, formatValue, valueToFraction, fractionToValue,
  circularGeometry, valueToAngle, angleToValue, valueToPosition, positionToValue, normaliseBands, parseColor,
  scaleCachedValues, snapToStep, keySteps, sanitizeRange, MAX_INTERVALS,
} from '../../src/blocks/scale.js';

describe('ticks', () => {
  const cases = [
    // range, interval, length → expected major ticks
    { min: 0, max: 100, tickInterval: 10, lengthPx: 500, major: [0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100] },
    { min: 0, max: 1, tickInterval: 0.1, lengthPx: 500, major: [0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1] },
    { min: 5, max: 25, tickInterval: 7, lengthPx: 500, major: [5, 12, 19] },
    { min: -10, max: 10, tickInterval: 'auto', lengthPx: 300, minSpacingPx: 60, major: [-10, -5, 0, 5, 10] },
  ];
  for (const c of cases) {
    test(`${c.min}..${c.max} every ${c.tickInterval} over ${c.lengthPx}px`, () => {
      assert.deepEqual(computeTicks(c).major, c.major);
    });
  }

  test('automatic ticks keep their spacing on short and long scales', () => {
    for (const lengthPx of [40, 120, 300, 1200]) {
      const t = computeTicks({ min: 0, max: 100, lengthPx, minSpacingPx: 28 });
      const px = (t.major[1] - t.major[0]) * lengthPx / 100;
      assert.ok(t.major.length >= 2, `at least the two ends at ${lengthPx}px`);
      if (lengthPx >= 120) assert.ok(px >= 28, `spacing ${px} at ${lengthPx}px`);
      assert.equal(t.auto, true);
    }
  });

  test('a fixed interval with too many intervals falls back to automatic', () => {
    const t = computeTicks({ min: 0, max: 100, tickInterval: 0.5, lengthPx: 300 });
    assert.equal(t.auto, true);
    assert.ok(t.major.length <= 11);
    const ok = computeTicks({ min: 0, max: MAX_INTERVALS, tickInterval: 1, lengthPx: 3000 });
    assert.equal(ok.major.length, MAX_INTERVALS + 1);
  });

  test('minor ticks sit between majors and only when there is room', () => {
    const t = computeTicks({ min: 0, max: 100, tickInterval: 10, lengthPx: 500 });
    assert.ok(t.minor.length > 0);
    for (const m of t.minor) assert.ok(!t.major.includes(m) && m > 0 && m < 100);
    assert.deepEqual(computeTicks({ min: 0, max: 100, tickInterval: 10, lengthPx: 60 }).minor, []);
  });

  test('degenerate and unreadable ranges never throw and stay bounded', () => {
    assert.deepEqual(computeTicks({ min: 5, max: 5 }).major, [5]);
    for (const [min, max] of [[NaN, 10], ['abc', 'x'], [Infinity, 0], [1e300, -1e300], [0, 1e-12]]) {
      const t = computeTicks({ min, max, lengthPx: 200 });
      assert.ok(t.major.length >= 1 && t.major.length <= MAX_INTERVALS + 2, `${min}..${max}`);
      assert.ok(t.major.every(Number.isFinite));
    }
  });

  test('a reversed range gives the same ticks as the ordered one', () => {
    assert.deepEqual(computeTicks({ min: 100, max: 0, lengthPx: 300 }).major, computeTicks({ min: 0, max: 100, lengthPx: 300 }).major);
  });

  test('ticks carry no binary noise', () => {
    const t = computeTicks({ min: 0, max: 0.3, tickInterval: 0.1, lengthPx: 400 });
    assert.deepEqual(t.major, [0, 0.1, 0.2, 0.3]);
    assert.equal(formatValue(0.1 + 0.2, t.decimals), '0.3');
  });

  test('log scales tick at powers of ten', () => {
    const t = computeTicks({ min: 1, max: 1000, lengthPx: 400, log: true });
    assert.deepEqual(t.major, [1, 10, 100, 1000]);
  });

  test('niceStep gives 1-2-5 multiples', () => {
    for (const [range, n, step] of [[100, 10, 10], [100, 4, 25], [7, 10, 1], [0.03, 3, 0.01], [1000, 3, 500]]) {
      assert.equal(niceStep(range, n), step, `${range}/${n}`);
    }
  });
});

describe('labels', () => {
  const box = (x, text, font = 12) => ({ x, y: 0, w: estimateTextWidth(text, font), h: font });

  test('no two kept labels overlap, spacing stays even, and the last label is kept', () => {
    for (const spacing of [8, 15, 25, 60]) {
      const boxes = Array.from({ length: 21 }, (_, i) => box(i * spacing, String(i * 5)));
      const keep = layoutLabels(boxes, { gap: 2 });
      for (let j = 1; j < keep.length; j++) {
        const a = boxes[keep[j - 1]]; const b = boxes[keep[j]];
        assert.ok(b.x - a.x >= (a.w + b.w) / 2 + 2 - 1e-9, `overlap at spacing ${spacing}`);
      }
      assert.equal(keep[0], 0);
      assert.equal(keep[keep.length - 1], 20, `last label at spacing ${spacing}`);
    }
  });

  test('labels that fit are all kept', () => {
    const boxes = Array.from({ length: 6 }, (_, i) => box(i * 100, String(i)));
    assert.deepEqual(layoutLabels(boxes), [0, 1, 2, 3, 4, 5]);
  });

  test('a closed scale does not draw its first and last labels on top of each other', () => {
    const boxes = [box(0, '0'), box(50, '50'), box(100, '100'), box(2, '150')];
    const keep = layoutLabels(boxes, { closed: true });
    assert.ok(!(keep.includes(0) && keep.includes(3)));
  });
});

describe('value mapping', () => {
  test('fractions clamp and invert', () => {
    assert.equal(valueToFraction(50, 0, 200), 0.25);
    assert.equal(valueToFraction(-5, 0, 10), 0);
    assert.equal(valueToFraction(15, 0, 10), 1);
    assert.equal(valueToFraction(5, 10, 0), 0.5);
    assert.equal(valueToFraction(3, 5, 5), 0);
    assert.equal(fractionToValue(0.25, 0, 200), 50);
    assert.ok(Math.abs(fractionToValue(valueToFraction(100, 1, 1000, { log: true }), 1, 1000, { log: true }) - 100) < 1e-9);
  });

  const geoms = [
    { name: 'default 270° clockwise', g: { scaleAngle: 270, scaleAngleOffset: 135, direction: 'cw' }, at0: 135, at100: 405 },
    { name: 'counter-clockwise', g: { scaleAngle: 180, scaleAngleOffset: 0, direction: 'ccw' }, at0: 0, at100: -180 },
    { name: 'flipped limits', g: { scaleAngle: 270, scaleAngleOffset: 135, flipLimits: 1 }, at0: 405, at100: 135 },
  ];
  for (const c of geoms) {
    test(`angles: ${c.name}`, () => {
      const geom = circularGeometry(c.g);
      assert.equal(valueToAngle(0, 0, 100, geom), c.at0);
      assert.equal(valueToAngle(100, 0, 100, geom), c.at100);
      for (const v of [0, 12.5, 50, 99]) assert.ok(Math.abs(angleToValue(valueToAngle(v, 0, 100, geom), 0, 100, geom) - v) < 1e-9, `round trip ${v}`);
    });
  }

  test('pointer angles in the gap snap to the nearer end', () => {
    const geom = circularGeometry({ scaleAngle: 270, scaleAngleOffset: 135 });
    assert.equal(angleToValue(80, 0, 100, geom), 100); // just past the end at 45°
    assert.equal(angleToValue(100, 0, 100, geom), 0); // just before the start at 135°
  });

  test('positions map both ways on tracks of either direction', () => {
    assert.equal(valueToPosition(25, 0, 100, 10, 210), 60);
    assert.equal(valueToPosition(25, 0, 100, 210, 10), 160);
    assert.equal(positionToValue(60, 0, 100, 10, 210), 25);
    assert.equal(positionToValue(500, 0, 100, 10, 210), 100);
    assert.equal(positionToValue(5, 0, 100, 5, 5), 0);
  });

  test('snapping and key steps', () => {
    assert.equal(snapToStep(0.30000000000000004, 0.1), 0.3);
    assert.equal(snapToStep(7.4, 0.5, 0.25), 7.25);
    assert.deepEqual(keySteps(0, 100), { small: 1, fine: 0.1, page: 10 });
  });

  test('unreadable limits fall back instead of failing', () => {
    assert.deepEqual(sanitizeRange('x', 'y'), { min: 0, max: 100, lo: 0, hi: 100, reversed: false });
    assert.equal(sanitizeRange('5', '1').reversed, true);
  });
});

describe('colours and bands', () => {
  const colours = [
    [[0, 1, 0], [0, 255, 0]], [[0, 255, 0], [0, 255, 0]], [[1, 1, 1], [255, 255, 255]], [[0, 0.5, 1], [0, 128, 255]],
    ['#9ec0f7', [158, 192, 247]], ['#6D6E70', [109, 110, 112]], ['#f00', [255, 0, 0]], ['rgb(1, 2, 3)', [1, 2, 3]],
    ['[0,0.5,1]', [0, 128, 255]], ['nonsense', null], [[1, 2], null], [['a', 0, 0], null],
  ];
  for (const [input, out] of colours) test(`colour ${JSON.stringify(input)}`, () => assert.deepEqual(parseColor(input), out));

  test('bands in every casing are read, clipped to the range, sorted, and bad ones dropped', () => {
    const bands = normaliseBands([
      { Min: 80, Max: 120, Color: [1, 0, 0] }, { min: -20, max: 30, color: [0, 255, 0] },
      { min: 50, max: 40, color: '#0000ff' }, { min: 'x', max: 10, color: [0, 0, 0] }, { min: 200, max: 300, color: [0, 0, 0] }, null,
    ], 0, 100);
    assert.deepEqual(bands.map((b) => [b.drawMin, b.drawMax, b.color]), [[0, 30, [0, 255, 0]], [40, 50, [0, 0, 255]], [80, 100, [255, 0, 0]]]);
  });
});

describe('cached values of a scale', () => {
  test('texts for limits, "auto" for a free interval, bands on the unit scale', () => {
    const cv = scaleCachedValues({ min: 0, max: 100, tickInterval: 'auto', bands: [{ min: 0, max: 50, color: [0, 255, 0] }] });
    assert.deepEqual(cv, {
      ScaleMin: '0', ScaleMax: '100', TickInterval: 'auto', ScaleColors: [{ min: 0, max: 50, color: [0, 1, 0] }], GaugeMin: '0', GaugeMax: '100',
    });
  });

  test('a fixed interval is reported as text, one that cannot be drawn as "auto"', () => {
    assert.equal(scaleCachedValues({ min: -5, max: 5, tickInterval: 2.5, bands: [] }).TickInterval, '2.5');
    assert.equal(scaleCachedValues({ min: 0, max: 100, tickInterval: 0.1, bands: [] }).TickInterval, 'auto');
    assert.equal(scaleCachedValues({ min: 0.1, max: 0.30000000000000004, tickInterval: 'auto', bands: [] }).ScaleMax, '0.30000000000000004');
  });
});
