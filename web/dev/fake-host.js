// An in-page stand-in for the demo host (open index.html?fake): a model with
// one block of every kind, answering the page the way the host does. Used
// for work on the page without a server and by the benchmark page. Every
// value is good unless `vxFakeHost.quality[NAME]` says otherwise
// ({quality, time?, reason?}: a test shows the waiting, stale and bad states).

import { TO_HOST, hostBatch, hostHello, hostParam, hostPublish, hostModel } from '../src/core/wire.js';
import { LocalTransport } from '../src/core/transport.js';
import { documentForKind, component, TRANSIENT_KEYS } from '../src/blocks/model.js';
import { GAUGE_KEYS } from '../src/blocks/gauge-model.js';

function doc(kind, patch = {}) {
  const d = documentForKind(kind);
  const fam = d.components[0].name;
  Object.assign(component(d, fam, true), patch);
  return d;
}

/** Block records of a model that has every kind once; `signal` names feed the displays. */
export function sampleBlocks() {
  const bands = [{ min: 0, max: 60, color: [46, 160, 67] }, { min: 60, max: 85, color: [219, 171, 9] }, { min: 85, max: 100, color: [207, 34, 46] }];
  const rows = [
    ['knob1', 'knob', 'parameter', 'K', { bounds: { min: 0, max: 100, tickInterval: 'auto' } }],
    ['gauge1', 'circularGauge', 'signal', 'y', { scaleColors: bands }],
    ['slider1', 'horizontalSlider', 'parameter', 'gain', { bounds: { min: -10, max: 10, tickInterval: 'auto' } }],
    ['vslider1', 'verticalSlider', 'variable', 'level', {}],
    ['hgauge1', 'horizontalGauge', 'signal', 'y', { scaleColors: bands }],
    ['vgauge1', 'verticalGauge', 'signal', 'y', {}],
    ['switch1', 'switch', 'parameter', 'enable', {}],
    ['rotary1', 'rotarySwitch', 'parameter', 'mode', { states: [{ label: 'Off', value: 0 }, { label: 'Eco', value: 1 }, { label: 'Normal', value: 2 }, { label: 'Boost', value: 3 }] }],
    ['button1', 'pushButton', 'parameter', 'trigger', { buttonText: 'Start' }],
    ['callback1', 'callbackButton', 'none', '', { buttonText: 'Run script' }],
    ['lamp1', 'lamp', 'signal', 'alarm', { states: [{ value: 0, color: [0.5, 0.5, 0.5], label: 'Off' }, { value: 1, color: [0, 0.8, 0.2], label: 'Running' }, { value: 2, color: [1, 0.6, 0], label: 'Warning' }] }],
  ];
  const blocks = rows.map(([name, kind, bk, target, patch], i) => ({
    handle: i + 1, name, kind: bk === 'signal' ? 'CustomWebBlock' : bk === 'none' ? 'CustomStandaloneWebBlock' : 'CustomTuningWebBlock',
    customType: null, binding: { kind: bk, target }, layout: { x: i % 4, y: Math.floor(i / 4), w: 1, h: 1 },
    props: { Configuration: JSON.stringify(doc(kind, patch)), instanceId: `inst-${i + 1}`, Value: '0' },
  }));
  const gaugeProps = Object.fromEntries(GAUGE_KEYS);
  Object.assign(gaugeProps, { gaugeArcDefined: 'true', scaleColors: '[{"Color":[0.9,0.2,0.2],"Max":100,"Min":80}]', instanceId: 'inst-gauge' });
  blocks.push({ handle: 12, name: 'customGauge1', kind: 'CustomGaugeWebBlock', customType: null, binding: { kind: 'signal', target: 'y' }, layout: { x: 3, y: 2, w: 1, h: 1 }, props: gaugeProps });
  return blocks;
}

/** Installs the stand-in as the page's transport. Returns a handle for tests. */
export function installFakeHost({ blocks = sampleBlocks(), rate = 20, units = { y: '%' } } = {}) {
  const host = { blocks, params: { K: 0, gain: 0, enable: 0, mode: 0, trigger: 0 }, variables: { level: 0 }, signals: { y: 0, alarm: 0 }, cached: {}, received: [], quality: {} };
  const started = Date.now();
  const written = {};  // name → wall time of its last write (parameters and variables)
  /** The model message's quality member: every name, good as of its last change unless the test says otherwise. */
  const qualityOf = (now) => {
    const out = {};
    for (const n of Object.keys(host.signals)) out[n] = { quality: 'good', time: now };
    for (const n of [...Object.keys(host.params), ...Object.keys(host.variables)]) out[n] = { quality: 'good', time: written[n] ?? started };
    for (const [n, q] of Object.entries(host.quality)) {
      out[n] = { quality: q.quality, time: q.quality === 'waiting' ? null : q.time ?? now };
      if (q.quality === 'bad') out[n].reason = q.reason ?? 'the source failed';
    }
    return out;
  };
  let transport;
  const byHandle = new Map(blocks.map((b) => [b.handle, b]));
  const deliver = (m) => setTimeout(() => transport.deliver(hostBatch([m])), 5);
  const onSend = (m) => {
    host.received.push(m);
    const b = byHandle.get(m.handle);
    if (m.type === TO_HOST.param && b) {
      if (m.name === 'cachedValues') host.cached[m.handle] = JSON.parse(m.value);
      else if (m.name === 'Configuration') {
        let d = null; try { d = JSON.parse(m.value); } catch { /* stored as it is */ }
        if (d) for (const k of TRANSIENT_KEYS) delete d[k];
        b.props.Configuration = d ? JSON.stringify(d) : m.value;
        deliver(hostParam(m.handle, 'Configuration', m.value));
      } else if (m.name === 'SelectedStateIndex') deliver(hostParam(m.handle, 'SelectedStateIndex', m.value));
      else if (b.kind === 'CustomGaugeWebBlock') { b.props[m.name] = m.value; deliver(hostParam(m.handle, m.name, m.value)); }
    } else if (m.type === TO_HOST.tuning && b) {
      b.props.Value = m.value;
      const v = Number(m.value);
      const t = b.binding.target;
      if (b.binding.kind === 'parameter') host.params[t] = v;
      if (b.binding.kind === 'variable') host.variables[t] = v;
      written[t] = Date.now();
      if (m.event === 'ValueChanged') deliver(hostParam(m.handle, 'Value', m.value));
    }
  };
  globalThis.__vxTransportFactory = (handlers) => {
    transport = new LocalTransport({ ...handlers, onSend });
    setTimeout(() => transport.deliver(hostBatch([hostHello({ name: 'fake', rate }, structuredClone(blocks), { units })])), 0);
    let t = 0;
    // One step's messages go out as one batch frame, as the host sends them.
    setInterval(() => {
      t += 1 / rate;
      host.signals.y = Math.max(0, Math.min(100, host.params.K + 8 * Math.sin(t)));
      host.signals.alarm = host.signals.y > 85 ? 2 : host.params.enable ? 1 : 0;
      const messages = [];
      for (const b of blocks) {
        if (b.binding.kind !== 'signal') continue;
        messages.push(hostPublish('fake', b.props.instanceId, host.signals[b.binding.target]));
      }
      const now = Date.now();
      messages.push(hostModel({ ...host.params }, { ...host.variables }, { ...host.signals }, { time: t, now, quality: qualityOf(now) }));
      transport.deliver(hostBatch(messages));
    }, 1000 / rate);
    return transport;
  };
  globalThis.vxFakeHost = host;
  return host;
}
