// The host is the only writer of a block's document: whatever the block
// sends (limits, states, colours, a new or updated configuration, earlier
// gauge settings, a block record's params), the page draws it and reports
// cached values, but sends no "Configuration" back. Only the user's own
// edit does, once.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BlockDocument } from '../../src/blocks/block-document.js';
import { documentForKind, LEGACY_INITIAL } from '../../src/blocks/model.js';

/** The document half of a block (block-document.js) with the rest of a Block stubbed, recording what it sends. */
class DocumentOnly {
  constructor(kind) {
    this.handle = 7;
    this.sent = [];
    this.isGauge = false;
    this.value = 12;
    this.surface = { style: { background: '', setProperty() {}, removeProperty() {} } };
    const send = (name) => (handle, text) => { this.sent.push({ handle, name, text }); return this.sent.length; };
    this.app = { actions: { setConfiguration: send('Configuration'), reportCachedValues: send('cachedValues'), setGaugeKey: send('gaugeKey') } };
    this.adoptDocument(documentForKind(kind), { force: true });
    this.reportCachedValues();
  }

  setKind(kind) { this.kind = kind; }
  showLabel() {}
  markDirty() {}
  setIncoming(v) { this.value = v; }
  /** What the frame loop does after a change: the cached values when due. */
  frame() { if (this.cachedDue) this.reportCachedValues(); }
  configurationsSent() { return this.sent.filter((m) => m.name === 'Configuration'); }
}
for (const k of Object.getOwnPropertyNames(BlockDocument.prototype)) {
  if (k !== 'constructor') Object.defineProperty(DocumentOnly.prototype, k, Object.getOwnPropertyDescriptor(BlockDocument.prototype, k));
}

const scale = (doc) => doc.components.find((c) => c.name === 'CircularScaleComponent').settings;

test('no message from the block makes the page send a Configuration; each is drawn and reported as cached values', () => {
  const knob = new DocumentOnly('knob');
  const changed = structuredClone(knob.doc);
  scale(changed).scaleColors = [{ min: 0, max: 10, color: [255, 0, 0] }];
  const withLegacy = structuredClone(knob.doc);
  withLegacy.legacySettings = { ...LEGACY_INITIAL, GaugeMax: '300' };
  const messages = [
    ['Limits', '{"Min":0,"Max":200,"Ticks":25}'],
    ['ScaleColors', '[{"Color":[0,255,0],"Max":50,"Min":0}]'],
    ['ScaleMin', '5'], ['TickInterval', '10'], ['ScaleType', 'log'],
    ['fixedAspectRatio', 'off'],
    ['ForegroundColor', '{"ForegroundColor":[1,0,0]}'],
    // A new document from the host, an echo of it, and a script's update.
    ['Configuration', JSON.stringify(changed)], ['Configuration', JSON.stringify(changed)],
    ['updateConfig', JSON.stringify(withLegacy)],
    // An earlier gauge key by name.
    ['GaugeMin', '-50'],
    ['Value', '42'],
  ];
  for (const [name, value] of messages) { knob.applyParam(name, value); knob.frame(); }
  assert.deepEqual(knob.configurationsSent(), [], 'no Configuration for a block message');
  // The library's getters read the cached values: they follow what was drawn.
  const cached = JSON.parse(knob.sent.filter((m) => m.name === 'cachedValues').at(-1).text);
  assert.equal(cached.ScaleMax, '300', 'the legacy GaugeMax of the updated document');
  assert.equal(cached.ScaleMin, '-50');
  assert.equal(knob.value, 42);

  const lamp = new DocumentOnly('lamp');
  for (const [name, value] of [['States', '[{"color":[1,0,0],"value":1},{"color":[0,1,0],"value":2}]'], ['DefaultColor', '[0,0,1]'],
    ['AddState', '{"value":3,"color":[0,0,0]}'], ['RemoveState', '0'], ['UpdateState', '{"index":0,"label":"Two"}']]) {
    lamp.applyParam(name, value);
    lamp.frame();
  }
  assert.deepEqual(lamp.configurationsSent(), []);
  assert.deepEqual(JSON.parse(lamp.sent.at(-1).text).DefaultColor, [0, 0, 1]);

  const rotary = new DocumentOnly('rotarySwitch');
  for (const [name, value] of [['useEnumDataType', 'true'], ['enumDataType', 'Gear'], ['States', '[{"Label":"P","Value":0},{"Label":"D","Value":1}]'], ['SelectedStateIndex', '1']]) {
    rotary.applyParam(name, value);
    rotary.frame();
  }
  assert.deepEqual(rotary.configurationsSent(), []);
});

test('the user\'s own edit sends its document once, and the host\'s echo of it sends nothing more', () => {
  const knob = new DocumentOnly('knob');
  const edited = structuredClone(knob.doc);
  scale(edited).bounds = { min: 0, max: 500, tickInterval: 'auto' };
  const outcomes = [];
  assert.equal(knob.editDocument(JSON.stringify(edited), (o) => outcomes.push(o)), true);
  assert.equal(knob.configurationsSent().length, 1);
  assert.equal(JSON.parse(knob.configurationsSent()[0].text).components[0].settings.bounds.max, 500);
  assert.equal(JSON.parse(knob.configurationsSent()[0].text).silentUpdate, undefined, 'through the host\'s checked parameter path');
  // The host takes it and echoes it.
  knob.applyParam('Configuration', JSON.stringify(edited));
  knob.frame();
  assert.deepEqual(outcomes, [{ ok: true }]);
  assert.equal(knob.configurationsSent().length, 1, 'the echo is not sent back');
  assert.equal(JSON.parse(knob.sent.at(-1).text).ScaleMax, '500');
});
