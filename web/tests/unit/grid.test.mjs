// The first free place a new item takes: the top row first, left to right,
// on its own page only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { firstFreePlace } from '../../src/layout/grid.js';

const at = (x, y, w = 1, h = 1, page = 'Main') => ({ x, y, w, h, page });

test('a new item takes the first free cells from the top, rows before columns', () => {
  const cases = [
    { name: 'an empty page', taken: [], w: 1, h: 1, want: at(0, 0) },
    { name: 'a gap in the top row', taken: [at(0, 0), at(2, 0)], w: 1, h: 1, want: at(1, 0) },
    { name: 'the gap too narrow', taken: [at(0, 0), at(2, 0)], w: 2, h: 1, want: at(0, 1, 2) },
    { name: 'a tall neighbour blocks the rows it spans', taken: [at(0, 0, 3, 1), at(3, 0, 1, 3)], w: 2, h: 2, want: at(0, 1, 2, 2) },
    { name: 'a hole under a wide item', taken: [at(0, 0, 4, 1), at(0, 1), at(2, 1, 2)], w: 1, h: 1, want: at(1, 1) },
    { name: 'items of other pages do not count', taken: [at(0, 0, 4, 2, 'Other')], w: 2, h: 2, want: at(0, 0, 2, 2) },
    { name: 'as wide as the grid', taken: [at(1, 0)], w: 4, h: 1, want: at(0, 1, 4) },
  ];
  for (const c of cases) assert.deepEqual(firstFreePlace(c.taken, 'Main', c.w, c.h), c.want, c.name);
});
