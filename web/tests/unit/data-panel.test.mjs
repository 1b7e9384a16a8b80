// The Data panel's reading of the model file: every value becomes a row with
// the definition add_value would take back (what Undo of a removal sends),
// and a field's text becomes the member the model file wants.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { valueRows, fieldValue } from '../../src/editor/data-panel.js';
import { fittingValues } from '../../src/editor/inspector-binding.js';

const FILE = {
  parameters: { throttle: 20, pump: { kind: 'modbus', device: 'plc', table: 'holding', address: 10, type: 'uint16', write: true }, remote: 3 },
  variables: { gear: 1 },
  signals: [{ name: 'speed', kind: 'lag', input: 'throttle', timeConstant: 0.8 }, { name: 't', kind: 'mqtt', topic: 'plant/t', staleAfter: 5 }],
  units: { speed: 'km/h', pump: '%' },
  mqtt: { subscribe: { remote: 'plant/remote' }, publish: { gear: 'plant/gear' } },
};

test('every value is a row whose definition is what add_value takes back', () => {
  const rows = Object.fromEntries(valueRows(FILE).map((r) => [r.name, r]));
  assert.deepEqual(Object.keys(rows), ['speed', 't', 'throttle', 'pump', 'remote', 'gear']);
  assert.deepEqual(rows.speed.def, { role: 'signal', name: 'speed', kind: 'lag', input: 'throttle', timeConstant: 0.8, unit: 'km/h' });
  assert.deepEqual(rows.throttle.def, { role: 'parameter', name: 'throttle', kind: 'plain', initial: 20 });
  assert.deepEqual(rows.pump.def, { role: 'parameter', name: 'pump', kind: 'modbus', device: 'plc', table: 'holding', address: 10, type: 'uint16', write: true, unit: '%' });
  // A parameter set from a topic is of kind mqtt; one only published stays plain.
  assert.deepEqual(rows.remote.def, { role: 'parameter', name: 'remote', kind: 'mqtt', topic: 'plant/remote', initial: 3 });
  assert.equal(rows.gear.kind, 'plain');
  assert.equal(rows.gear.role, 'variable');
});

test('a field is a number when it reads as one, a name or text otherwise, and left out when empty', () => {
  const cases = [
    ['threshold', '60', 60], ['input', 'speed', 'speed'], ['timeConstant', ' 0.5 ', 0.5], ['high', '', undefined],
    ['high', 'very', 'very'], ['topic', '42', '42'], ['unit', '1', '1'], ['address', '1e3', 1000], ['message', '  ', undefined],
  ];
  for (const [member, text, want] of cases) assert.deepEqual(fieldValue(member, text), want, `${member} ${JSON.stringify(text)}`);
});

test('a block is offered only the values that fit its binding', () => {
  const names = { signals: ['speed'], parameters: ['throttle'], variables: ['gear'] };
  assert.deepEqual(fittingValues('signal', names), [['signal', 'speed']]);
  assert.deepEqual(fittingValues('variable', names), [['parameter', 'throttle'], ['variable', 'gear']]);
  assert.deepEqual(fittingValues('none', names), []);
});
