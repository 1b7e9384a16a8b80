// Copy and paste in edit mode: a copy's new name, its place on the page it
// is pasted onto (the first free one, beside what is there and what was
// pasted before it), the undo of each, and moving several at once.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { freeName, pasteRequests, shiftedPlaces } from '../../src/editor/clipboard.js';
import { Selection } from '../../src/editor/selection.js';

test('a copy is named after its original, counting on a trailing number', () => {
  const used = new Set(['lamp', 'lamp2', 'tank1', 'tank2', 'x'.repeat(64)]);
  for (const [base, want] of [['lamp', 'lamp3'], ['tank1', 'tank3'], ['new', 'new'], ['x'.repeat(64), `${'x'.repeat(63)}2`]]) {
    // A copy of a 64-byte name stays within the host's limit.
    assert.equal(freeName(base, used), want);
  }
});

test('pasted copies go to the first free places of the page shown, each with its own undo', () => {
  const records = [
    { kind: 'block', arg: { name: 'lamp', kind: 'CustomWebBlock', layout: { x: 3, y: 5, w: 1, h: 1, page: 'Main' } } },
    { kind: 'trend', arg: { name: 'levelTrend', series: ['level'], layout: { x: 0, y: 9, w: 2, h: 2, page: 'Main' } } },
    { kind: 'item', arg: { name: 'note', kind: 'text', layout: { x: 0, y: 0, w: 2, h: 1, page: 'Main' } } },
    { kind: 'alarm', arg: { name: 'ignored' } },
  ];
  const taken = [{ x: 0, y: 0, w: 1, h: 1, page: 'Two' }, { x: 0, y: 0, w: 4, h: 1, page: 'Main' }];
  const steps = pasteRequests(records, new Set(['lamp', 'levelTrend', 'note']), taken, 'Two');
  assert.deepEqual(steps.map((s) => [s.command, s.args[0].name, s.args[0].layout]), [
    ['add_block', 'lamp2', { x: 1, y: 0, w: 1, h: 1, page: 'Two' }],
    ['add_trend', 'levelTrend2', { x: 2, y: 0, w: 2, h: 2, page: 'Two' }],
    ['add_item', 'note2', { x: 0, y: 1, w: 2, h: 1, page: 'Two' }],
  ]);
  assert.deepEqual(steps.map((s) => s.undo), [['remove_block', ['lamp2']], ['remove_trend', ['levelTrend2']], ['remove_item', ['note2']]]);
  assert.equal(records[0].arg.name, 'lamp', 'the copied record is left as it was (a second paste starts from it)');
  // Pasting twice onto the same page: the second copies take other names and places.
  const again = pasteRequests(records.slice(0, 1), new Set(['lamp', 'lamp2']), [...taken, steps[0].args[0].layout], 'Two');
  assert.deepEqual([again[0].args[0].name, again[0].args[0].layout], ['lamp3', { x: 2, y: 0, w: 1, h: 1, page: 'Two' }]);
});

test('several chosen items move together, and not at all when one would leave the grid', () => {
  const a = { name: 'a', isItem: true, layout: { x: 0, y: 0, w: 1, h: 1 } };
  const b = { name: 'b', layout: { x: 2, y: 1, w: 2, h: 1 } };
  const key = (it) => (it.isItem ? 'item' : 'block');
  assert.deepEqual(shiftedPlaces([a, b], 0, 1, key), [{ item: 'a', x: 0, y: 1, w: 1, h: 1 }, { block: 'b', x: 2, y: 2, w: 2, h: 1 }]);
  assert.equal(shiftedPlaces([a, b], 1, 0, key), null, 'b would reach past the fourth column');
  assert.equal(shiftedPlaces([a, b], 0, -1, key), null, 'a would start above the grid');
  const s = new Selection();
  s.only('a'); s.toggle('b'); s.toggle('a');
  assert.deepEqual(s.of([a, b]).map((x) => x.name), ['b']);
});
