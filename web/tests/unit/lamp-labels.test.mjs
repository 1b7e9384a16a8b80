// A lamp's state labels typed in the add dialog land on its document's
// states, in order, and leave the rest of the document as it was.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { labelsFrom, withStateLabels } from '../../src/editor/lamp-labels.js';

const LAMP = { type: 'Lamp', components: [{ name: 'LampComponent', settings: { states: [{ value: 0, color: [0.3, 0.3, 0.3] }, { value: 1, color: [0.9, 0.1, 0.1] }], label: 'Lamp' } }] };

test('labels are split at commas and put on the states in order', () => {
  assert.deepEqual(labelsFrom(' Stopped , Running,, '), ['Stopped', 'Running']);
  const doc = withStateLabels(LAMP, ['Stopped', 'Running', 'a third state the lamp lacks']);
  assert.deepEqual(doc.components[0].settings.states.map((s) => [s.value, s.label]), [[0, 'Stopped'], [1, 'Running']]);
  assert.deepEqual(doc.components[0].settings.states[1].color, [0.9, 0.1, 0.1]);
  assert.equal(LAMP.components[0].settings.states[0].label, undefined, 'the starting document is not changed');
  assert.equal(withStateLabels({ type: 'Lamp', components: [] }, ['x']), null);
  assert.equal(withStateLabels(LAMP, []), null);
});
