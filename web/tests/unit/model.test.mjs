import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import {
  parseDocument, kindOf, KINDS, documentForKind, applyMessage, cachedValues, scaleOf, statesOf, lampColor,
  applyLegacySettings, canonical, component, LEGACY_INITIAL, imageSource,
} from '../../src/blocks/model.js';
import { gaugeTexts, gaugeSettings, GAUGE_KEYS } from '../../src/blocks/gauge-model.js';

const KIND_TABLE = [
  // type, BindingType, orientation, variant → kind, custom type
  ['LinearGauge', 'signal', 'horizontal', undefined, 'horizontalGauge', 'Horizontal Gauge'],
  ['LinearGauge', 'signal', 'Horizontal', undefined, 'verticalGauge', 'Vertical Gauge'],
  ['LinearGauge', 'param', 'horizontal', undefined, 'horizontalSlider', 'Horizontal Slider'],
  ['LinearGauge', 'standalone', 'vertical', undefined, 'verticalSlider', 'Vertical Slider'],
  ['CircularGauge', 'signal', undefined, undefined, 'circularGauge', 'Circular Gauge'],
  ['CircularGauge', 'param', undefined, undefined, 'knob', 'Knob'],
  ['Switch', 'param', undefined, 'toggle', 'switch', 'Switch'],
  ['Switch', 'param', undefined, 'rotarySwitch', 'rotarySwitch', 'Switch'],
  ['RotarySwitch', 'param', undefined, undefined, 'rotarySwitch', 'Switch'],
  ['Button', 'param', undefined, 'callback', 'callbackButton', 'Callback Button'],
  ['Button', 'param', undefined, 'push', 'pushButton', 'Push Button'],
  ['Lamp', 'signal', undefined, undefined, 'lamp', 'Lamp'],
  ['Dial', 'signal', undefined, undefined, 'unknown', ''],
];

describe('kinds', () => {
  for (const [type, BindingType, orientation, variant, kind, customType] of KIND_TABLE) {
    test(`${type}/${BindingType}/${orientation}/${variant} is ${kind}`, () => {
      const doc = { type, settings: { BindingType, orientation, variant }, components: [] };
      assert.equal(kindOf(doc), kind);
      assert.equal(KINDS[kind].customType, customType);
    });
  }

  test('every kind of the inspector makes a document of that kind, keeping the scale', () => {
    const from = documentForKind('knob');
    component(from, 'CircularScaleComponent').bounds = { min: -5, max: 5, tickInterval: 1 };
    for (const kind of Object.keys(KIND_TABLE.reduce((o, r) => ({ ...o, [r[4]]: 1 }), {})).filter((k) => k !== 'unknown')) {
      const doc = documentForKind(kind, from);
      assert.equal(kindOf(doc), kind);
      const sc = scaleOf(doc);
      if (sc) assert.deepEqual([sc.min, sc.max, sc.tickInterval], [-5, 5, 1], kind);
    }
  });

  test('documents are parsed without their transient members; other texts give nothing', () => {
    const d = parseDocument('{"type":"Lamp","settings":{},"msgId":7,"silentUpdate":true,"isDialogUpdate":1}');
    assert.deepEqual(d, { type: 'Lamp', settings: {} });
    for (const t of ['', 'null', '[1]', '{bad', '42', undefined]) assert.equal(parseDocument(t), null);
  });
});

describe('messages from the block', () => {
  const gauge = () => documentForKind('circularGauge');

  test('"Limits" sets the bounds; -1 ticks mean automatic', () => {
    const doc = gauge();
    assert.deepEqual(applyMessage(doc, 'Limits', '{"Max":50,"Min":-50,"Ticks":-1}'), { doc: true });
    assert.deepEqual(scaleOf(doc), { min: -50, max: 50, tickInterval: 'auto', bands: [], log: false });
    applyMessage(doc, 'Limits', '{"Max":50,"Min":-50,"Ticks":10}');
    assert.equal(scaleOf(doc).tickInterval, 10);
    assert.deepEqual(applyMessage(doc, 'Limits', '{"Max":50,"Min":-50,"Ticks":10}'), { doc: false }, 'same limits change nothing');
  });

  test('"ScaleMin", "ScaleMax", "TickInterval" and "ScaleColors" redraw the scale', () => {
    const doc = gauge();
    applyMessage(doc, 'ScaleMin', '5');
    applyMessage(doc, 'ScaleMax', '1e3');
    applyMessage(doc, 'TickInterval', '100');
    applyMessage(doc, 'ScaleColors', '[{"Color":[0,255,0],"Max":50,"Min":0}]');
    const cv = cachedValues(doc);
    assert.equal(cv.ScaleMin, '5');
    assert.equal(cv.ScaleMax, '1000');
    assert.equal(cv.TickInterval, '100');
    assert.deepEqual(cv.ScaleColors, [{ min: 0, max: 50, color: [0, 1, 0] }]);
    applyMessage(doc, 'TickInterval', 'auto');
    assert.equal(cachedValues(doc).TickInterval, 'auto');
  });

  test('malformed texts and unknown names change nothing and never throw', () => {
    const doc = gauge();
    const before = canonical(doc);
    for (const [name, value] of [['Limits', '{'], ['Limits', '{"Min":"a","Max":3}'], ['ScaleMin', 'abc'], ['TickInterval', 'soon'],
      ['ScaleColors', '7'], ['States', '[1,2]'], ['DefaultColor', '[1,2,3]'], ['RemoveState', '0'], ['Nonsense', 'x'],
      ['UpdateState', '{"index":3}'], ['SelectedStateIndex', 'first'], ['ButtonText', 'x'], ['useEnumDataType', true]]) {
      const r = applyMessage(doc, name, value);
      assert.ok(r === null || r.doc === false, `${name} ${value}`);
    }
    assert.equal(canonical(doc), before);
  });

  test('lamp states and default colour, in the forms the block sends', () => {
    const doc = documentForKind('lamp');
    applyMessage(doc, 'States', '[{"color":[1,0,0],"value":0},{"color":[0,1,0],"value":1}]');
    applyMessage(doc, 'DefaultColor', '[1,0.5019607843137255,0]');
    assert.deepEqual(lampColor(doc, 1).color, [0, 255, 0]);
    assert.deepEqual(lampColor(doc, 7).color, [255, 128, 0]);
    const cv = cachedValues(doc);
    assert.deepEqual(cv.States, [{ value: 0, color: [1, 0, 0] }, { value: 1, color: [0, 1, 0] }]);
    assert.deepEqual(cv.DefaultColor.map((c) => Math.floor(c * 255)), [255, 128, 0]);
  });

  test('add, update and remove states', () => {
    const doc = documentForKind('rotarySwitch');
    applyMessage(doc, 'States', '[]');
    applyMessage(doc, 'AddState', '{"label":"Low","value":1}');
    applyMessage(doc, 'AddState', '2');
    applyMessage(doc, 'UpdateState', '{"index":1,"label":"High"}');
    assert.deepEqual(statesOf(doc).map((s) => [s.label, s.value]), [['Low', 1], ['High', 2]]);
    applyMessage(doc, 'RemoveState', '0');
    applyMessage(doc, 'RemoveState', '{"value":2}');
    assert.deepEqual(statesOf(doc), []);
  });

  test('an enumerated type\'s states replace the hand-entered ones while it is in use', () => {
    const doc = documentForKind('rotarySwitch');
    const hand = statesOf(doc).map((s) => s.label);
    assert.deepEqual(applyMessage(doc, 'useEnumDataType', true), { doc: false });
    applyMessage(doc, 'enumDataType', 'Modes');
    applyMessage(doc, 'States', '[{"Label":"Off","Value":0},{"Label":"On","Value":1}]');
    assert.deepEqual(statesOf(doc).map((s) => [s.label, s.value]), [['Off', 0], ['On', 1]]);
    assert.equal(doc.settings.enumDataType, 'Modes');
    applyMessage(doc, 'useEnumDataType', 'false');
    assert.deepEqual(statesOf(doc).map((s) => s.label), hand);
    assert.equal(applyMessage(documentForKind('lamp'), 'useEnumDataType', true), null, 'only a rotary switch takes them');
  });

  test('button settings are applied and read back', () => {
    const doc = documentForKind('pushButton');
    for (const [n, v] of [['ButtonText', 'Go'], ['ButtonType', 'latch'], ['OnValue', '5'], ['PressDelay', '200'], ['RepeatInterval', '50'], ['ClickFcn', 'f()'], ['PressFcn', 'g()']]) applyMessage(doc, n, v);
    const cv = cachedValues(doc);
    assert.deepEqual([cv.ButtonText, cv.ButtonType, cv.OnValue, cv.PressDelay, cv.RepeatInterval, cv.ClickFcn, cv.PressFcn], ['Go', 'latch', '5', '200', '50', 'f()', 'g()']);
  });

  test('"SelectedStateIndex" selects a state without changing the document', () => {
    assert.deepEqual(applyMessage(documentForKind('rotarySwitch'), 'SelectedStateIndex', '2'), { doc: false, select: 2 });
  });
});

describe('cached values', () => {
  test('a default-style gauge reports every member the block reads', () => {
    const cv = cachedValues(documentForKind('circularGauge'), { value: 42 });
    for (const k of ['fixedAspectRatio', 'ScaleMin', 'ScaleMax', 'TickInterval', 'ScaleColors', ...Object.keys(LEGACY_INITIAL)]) assert.ok(k in cv, k);
    assert.equal(cv.GaugeMin, cv.ScaleMin);
    assert.equal(cv.GaugeValue, '42');
    assert.equal(cv.fixedAspectRatio, 'on');
    for (const [k, v] of Object.entries(cv)) if (k !== 'ScaleColors') assert.equal(typeof v, 'string', k);
  });

  test('legacy settings set on the block side show in the drawing once, then the drawing wins', () => {
    const doc = documentForKind('circularGauge');
    doc.legacySettings = { ...LEGACY_INITIAL, GaugeMax: '250', GaugeTickColor: '#ff0000', ScaleColorsJSON: '[{"Color":[1,0,0],"Max":250,"Min":200}]' };
    assert.equal(applyLegacySettings(doc), true);
    assert.equal(scaleOf(doc).max, 250);
    assert.deepEqual(component(doc, 'CircularScaleComponent').tickColor, [255, 0, 0]);
    assert.equal(cachedValues(doc).GaugeTickColor, '#ff0000');
    assert.equal(applyLegacySettings(doc), false, 'nothing new to apply');
    applyMessage(doc, 'ScaleMax', '300');
    applyLegacySettings(doc);
    assert.equal(scaleOf(doc).max, 300, 'an old legacy text does not override a later change');
    assert.equal(cachedValues(doc).GaugeMax, '300');
    assert.equal(cachedValues(doc).NeedleXPos, '0.45');
  });

  test('a legacy member still at its initial text is not applied', () => {
    const doc = documentForKind('circularGauge');
    component(doc, 'CircularScaleComponent').bounds = { min: 0, max: 500, tickInterval: 'auto' };
    doc.legacySettings = { ...LEGACY_INITIAL, GaugeArcColor: '#123456' };
    applyLegacySettings(doc);
    assert.equal(scaleOf(doc).max, 500);
    assert.equal(cachedValues(doc).GaugeArcColor, '#123456');
  });

  test('images from bare Base64 get a data URL of the right type', () => {
    assert.equal(imageSource('iVBORw0KGgo='), 'data:image/png;base64,iVBORw0KGgo=');
    assert.equal(imageSource('PHN2Zz48L3N2Zz4='), 'data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=');
    assert.equal(imageSource('javascript:alert(1)'), '');
    assert.equal(imageSource('default'), '');
  });
});

describe('custom gauge keys', () => {
  test('missing keys take the block\'s default entries, then the table\'s', () => {
    const t = gaugeTexts({ gaugeMax: '250', needleXLocDefault: '0.5' });
    assert.equal(Object.keys(t).length, 33);
    assert.equal(t.gaugeMax, '250');
    assert.equal(t.needleXLoc, '0.5');
    assert.equal(t.gaugeTickInterval, 'auto');
    assert.equal(GAUGE_KEYS.length, 33);
  });

  test('unreadable texts fall back to defaults when drawing', () => {
    const g = gaugeSettings(gaugeTexts({ gaugeMin: 'abc', gaugeMax: '50', gaugeTickInterval: '-1', scaleColors: '{"Color":[1,0,0],"Max":50,"Min":40}', isLinearGauge: 'true' }));
    assert.equal(g.min, 0);
    assert.equal(g.max, 50);
    assert.equal(g.tickInterval, 'auto');
    assert.equal(g.bands.length, 1);
    assert.equal(g.linear, true);
  });
});
