import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deviceStatusView } from '../../src/status/device-status.js';

const mqtt = { name: 'mqtt', protocol: 'mqtt', status: { enabled: false, connected: false } };
const device = (name, connected, lastError = '') => ({
  name, protocol: 'modbus-tcp', address: `127.0.0.1:50${name.length}`, connected, lastError,
});

test('connected devices, no devices, or no answer show nothing', () => {
  assert.equal(deviceStatusView({ sources: [mqtt, device('plc', true)] }), null);
  assert.equal(deviceStatusView({ sources: [mqtt] }), null);
  assert.equal(deviceStatusView(null), null);
});

test('the devices not connected are named, with their addresses and reasons in the title', () => {
  const one = deviceStatusView({ sources: [mqtt, device('plc', false, 'cannot connect: Connection refused'), device('meter', true)] });
  assert.deepEqual(one, {
    state: 'closed',
    text: 'Device plc not connected',
    title: 'plc (127.0.0.1:503): cannot connect: Connection refused',
  });
  const two = deviceStatusView({ sources: [device('plc', false), device('drive', false, 'Connection timed out')] });
  assert.equal(two.text, 'Devices plc, drive not connected');
  assert.equal(two.title, 'plc (127.0.0.1:503); drive (127.0.0.1:505): Connection timed out');
});
