// The page's rules (web/src/blocks/model.js) against the host's (server/docmessages,
// through the apply_messages tool) on the table in cases.json and on every
// document of the table crossed with a spread of messages: the same outcome
// and the same document, or this check fails.
//   node cross_check.mjs TOOL CASES WEB_DIR
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const [tool, casesPath, webDir] = process.argv.slice(2);
const { applyMessage, applyLegacySettings, parseDocument, canonical } =
  await import(pathToFileURL(path.join(webDir, 'src', 'blocks', 'model.js')).href);

/** What the page makes of a message: the host's view of it (store or not). */
function pageApply(docText, name, value) {
  const stored = parseDocument(docText);
  if (!stored) return { outcome: 'refused' };
  // The page's document has the block's legacy settings applied (adoptDocument).
  const shown = structuredClone(stored);
  applyLegacySettings(shown);
  let doc; let outcome;
  if (name === 'updateConfig') {
    doc = parseDocument(value);
    if (!doc) return { outcome: 'refused' };
    applyLegacySettings(doc);
    outcome = 'changed';
  } else {
    doc = structuredClone(shown);
    const r = applyMessage(doc, name, value);
    if (!r) return { outcome: 'refused' };
    outcome = r.doc ? 'changed' : 'unchanged';
  }
  if (outcome === 'changed' && canonical(doc) === canonical(stored)) outcome = 'unchanged';
  return outcome === 'changed' ? { outcome, document: doc } : { outcome };
}

const table = JSON.parse(readFileSync(casesPath, 'utf8'));
const docs = table.documents;
const inputs = [];
const labels = [];
for (const [i, c] of table.cases.entries()) {
  inputs.push([c.docText ?? JSON.stringify(docs[c.doc]), c.name, c.value]);
  labels.push(`case ${i} (${c.doc ?? 'text'} ${c.name} ${c.value})`);
}

// Every document of the table with each of these messages.
const values = {
  Limits: ['{"Min":0,"Max":25,"Ticks":5}', '{"Min":"3","max":-3}', '{"Min":0,"Max":1,"ticks":null}', '[1,2,3]', 'x'],
  ScaleMin: ['0', '-0', '1e3', ' 7 ', '0b101', 'Infinity', ''],
  ScaleMax: ['100', '1e21', '0.1', 'abc'],
  TickInterval: ['auto', '-1', '', '2.5', '0x10', 'x', '0'],
  ScaleColors: ['[]', '[{"Min":10,"Max":20,"Color":"#0f0"}]', '{"Min":1,"Max":2,"Color":[0.5,0.5,0.5]}',
    '[{"min":-50,"max":-10,"color":[1,0,0]},{"min":90,"max":300,"color":"rgb(1.5, 2,3)"},{"min":0,"max":1,"color":"rgb(1.2.3,4,5)"}]',
    '[{"Min":5,"Max":6,"Color":"[0,1,0]"},{"Min":0,"Max":9,"Color":["a",1,1]}]', '"x"'],
  ScaleType: ['log', 'Linear', ' LOG ', 'other'],
  States: ['[]', '[0,1,"2","x",null,true]', '[{"Value":1,"Label":null,"Color":"grey"},{"value":2,"label":7}]',
    '[{"value":1,"label":[1,[2,null]],"color":[300,0,0]}]', '{}'],
  AddState: ['3', '"4"', 'null', '{"value":1,"label":"One"}', '{"Value":1,"Color":"#abc"}', '{"label":"none"}', 'x'],
  RemoveState: ['0', '1', '-1', '{"index":1}', '{"Index":"0"}', '{"value":1}', '{"Value":"9"}', 'true'],
  UpdateState: ['{"index":0,"value":9}', '{"INDEX":1,"label":"L"}', '{"index":"1","Color":[0,0,1]}', '{"index":0,"value":"x"}', '{"index":-1}'],
  DefaultColor: ['[0,0,1]', '"#ffffff"', 'red', '[1,2]', '5', 'rgb(10,20,30)'],
  useEnumDataType: ['true', 'false'],
  enumDataType: ['Mode'],
  SelectedStateIndex: ['0', '2', 'x'],
  fixedAspectRatio: ['on', 'off', ''],
  ButtonType: ['latch'], ButtonText: ['Stop', ''], OnValue: ['1', '9', 'x'], ClickFcn: ['f()'], PressFcn: [''],
  PressDelay: ['0.5', 'x'], RepeatInterval: ['10'],
  GaugeMin: ['5', 'x'], GaugeMax: ['500'], GaugeTickVisible: ['FALSE', 'On'], GaugeTickColor: ['#123456', 'nope'],
  GaugeTickTransparency: ['0.5', 'x'], ValueArcColor: ['blue'], ValueArcTransparency: ['1'],
  ScaleColorsJSON: ['[{"Min":0,"Max":5,"Color":[0,0,1]}]', 'x'], NeedleImage: ['R0lGODlh', 'https://x/y.png', '<svg>'],
  BackgroundImage: ['/9j/4AAQ', 'default', ''], GaugeArcColor: ['#000000'], CenterOffsetX: ['0'],
  updateConfig: ['{"type":"Switch","settings":{"variant":"rotarySwitch"},"silentUpdate":true}', '[]', '{"type":"CircularGauge","legacySettings":{"GaugeMax":"7","NeedleImage":"iVBORx"}}'],
  Value: ['1'], Unknown: ['1'],
};
for (const [docName, doc] of Object.entries(docs)) {
  for (const [name, list] of Object.entries(values)) {
    for (const value of list) {
      inputs.push([JSON.stringify(doc), name, value]);
      labels.push(`${docName} ${name} ${value}`);
    }
  }
}

const run = spawnSync(tool, [], { input: inputs.map((x) => JSON.stringify(x)).join('\n') + '\n', encoding: 'utf8', maxBuffer: 64 << 20 });
if (run.status !== 0) {
  console.error(`${tool} failed (${run.status}): ${run.stderr}`);
  process.exit(1);
}
const host = run.stdout.trim().split('\n').map((l) => JSON.parse(l));
if (host.length !== inputs.length) {
  console.error(`${host.length} answers for ${inputs.length} messages`);
  process.exit(1);
}

let failures = 0;
const fail = (label, why) => { failures++; console.error(`${label}: ${why}`); };
for (let i = 0; i < inputs.length; i++) {
  const page = pageApply(...inputs[i]);
  const h = host[i];
  if (page.outcome !== h.outcome) { fail(labels[i], `page ${page.outcome}, host ${h.outcome}`); continue; }
  if (page.outcome !== 'changed') continue;
  const a = canonical(page.document); const b = canonical(JSON.parse(h.document));
  if (a !== b) fail(labels[i], `documents differ\n  page ${a}\n  host ${b}`);
}
// The table's own expectations hold for the page as well.
for (const [i, c] of table.cases.entries()) {
  const page = pageApply(...inputs[i]);
  if (page.outcome !== c.outcome) fail(labels[i], `page ${page.outcome}, table ${c.outcome}`);
}
console.log(`${inputs.length} messages compared, ${failures} differences`);
process.exit(failures ? 1 : 0);
