// The page's one description of the WebSocket link (docs/wire-format.md):
// every frame the page sends is built here, every frame it reads is taken
// apart here. Other modules never spell a message type.

/** The channel on which blocks publish their values. */
export const HMI_CHANNEL = '/vx_hmi';

/** Types of the messages the host sends. */
export const FROM_HOST = Object.freeze({
  hello: 'hello', param: 'param', publish: 'publish', block: 'block', model: 'model', error: 'error',
  alarms: 'alarms', saved: 'saved', edited: 'edited',
});
const BATCH = 'batch';

// ---- requests of the page --------------------------------------------------

/** Types of the requests the page sends. */
export const TO_HOST = Object.freeze({
  param: 'param', tuning: 'tuning', save: 'save', edit: 'edit', alarm: 'alarm', alarmDefinitions: 'alarmDefinitions',
});

/** A named value for a block ("Configuration", "cachedValues", a gauge key, "SelectedStateIndex"). */
export const paramRequest = (handle, name, value) => ({ type: TO_HOST.param, handle, name, value });
/** A control's event ("ValueChanged", ...) with the value as text. */
export const tuningRequest = (handle, event, value) => ({ type: TO_HOST.tuning, handle, event, value });
export const saveRequest = () => ({ type: TO_HOST.save });
/** A dashboard edit: `command` is one of the host's edit commands, `args` its arguments. */
export const editRequest = (command, args) => ({ type: TO_HOST.edit, command, args });
/** The host's edit commands (the same names as its script commands). */
export const EDIT = Object.freeze({
  addBlock: 'add_block', removeBlock: 'remove_block', setLayout: 'set_layout', setLayouts: 'set_layouts',
  addPage: 'add_page', removePage: 'remove_page', renamePage: 'rename_page', movePage: 'move_page',
  addTrend: 'add_trend', setTrend: 'set_trend', removeTrend: 'remove_trend',
  addItem: 'add_item', setItem: 'set_item', removeItem: 'remove_item',
  // The host's own: the dashboard the last import replaced comes back (a second time, the imported one).
  undoImport: 'undo_import',
});
/**
 * The argument of add_block: a new block's name, kind, custom type, binding, place and document.
 * @param {{ name: string, kind: string, type?: string, binding: { kind: string, target?: string }, layout: object, configuration?: any }} block
 */
export function addBlockArgument({ name, kind, type = '', binding, layout, configuration }) {
  const block = { name, kind, binding: binding.kind === 'none' ? { kind: 'none' } : { kind: binding.kind, target: binding.target }, layout: { ...layout } };
  if (type) block.type = type;
  if (configuration !== undefined) block.configuration = configuration;
  return block;
}
export const alarmRequest = (action, names, extra = {}) => ({ type: TO_HOST.alarm, action, names, ...extra });
export const alarmDefinitionsRequest = (alarms) => ({ type: TO_HOST.alarmDefinitions, alarms });

/**
 * The right a request needs ("operate", "edit", "build", ...), read from the host's table of which
 * message needs which action (its session answer's `actions`, docs/access-control.md): a type names
 * its action, or {by, cases, otherwise} chooses by one member. '' (nothing needed) without a table.
 * @param {import('./wire-types.js').Request | { type?: string, name?: string, action?: string }} msg
 * @param {Record<string, string | { by: string, cases: Record<string, string>, otherwise?: string }>} [actions]
 */
export function rightFor(msg, actions) {
  const rule = actions && Object.hasOwn(actions, msg?.type) ? actions[msg.type] : undefined;
  if (typeof rule === 'string') return rule;
  if (!rule || typeof rule !== 'object') return '';
  const chosen = msg[rule.by];
  const cases = rule.cases || {};
  return (typeof chosen === 'string' && Object.hasOwn(cases, chosen) ? cases[chosen] : rule.otherwise) || '';
}

/** The page's own background report of a block's cached values (never worth a word to the user). */
export const isBackgroundReport = (msg) => msg?.type === TO_HOST.param && msg.name === 'cachedValues';
/** A control event request, optionally only `event`. */
export const isTuning = (msg, event) => msg?.type === TO_HOST.tuning && (event === undefined || msg.event === event);

// ---- frames from the host ----------------------------------------------------

/**
 * @param {any} frame a parsed frame: any JSON value
 * @returns {{ batch: boolean, messages: import('./wire-types.js').HostMessage[] }}
 * The messages of one frame, in order: a batch's list (entries that are not
 * plain objects, and nested batches, are dropped) or the frame itself.
 */
export function messagesOf(frame) {
  if (frame?.type !== BATCH) return { batch: false, messages: frame && typeof frame === 'object' ? [frame] : [] };
  const list = Array.isArray(frame.messages) ? frame.messages : [];
  return { batch: true, messages: list.filter((m) => m && typeof m === 'object' && !Array.isArray(m) && m.type !== BATCH) };
}

/** A block's value publication: { id, value } with a finite value, else null. */
export function publishedValue(msg) {
  if (msg.channel !== HMI_CHANNEL) return null;
  let o;
  try { o = typeof msg.text === 'string' ? JSON.parse(msg.text) : msg.text; } catch { return null; }
  if (!o || o.action !== 'update' || !o.params) return null;
  const v = o.params.value;
  return typeof v === 'number' && Number.isFinite(v) ? { id: String(o.params.id), value: v } : null;
}

/** Quality names, best to worst. */
export const QUALITY = Object.freeze({ good: 'good', stale: 'stale', waiting: 'waiting', bad: 'bad' });
const QUALITY_ORDER = [QUALITY.good, QUALITY.stale, QUALITY.waiting, QUALITY.bad];
const REASON_MAX = 200;

/** The worse of two quality names (good < stale < waiting < bad). */
export function worseQuality(a, b) { return QUALITY_ORDER.indexOf(a) >= QUALITY_ORDER.indexOf(b) ? a : b; }

/**
 * A value's stamp from the model message's `quality` member: {quality, time,
 * reason} (the reason of a bad value, or of a stale one whose source said). Missing: good as of `now` (the message's time). A quality name the
 * page does not know is taken as bad: an unknown state never reads as good.
 */
export function stampOf(entry, now = null) {
  if (entry === undefined) return { quality: QUALITY.good, time: now, reason: '' };
  const o = entry && typeof entry === 'object' ? entry : {};
  const known = QUALITY_ORDER.includes(o.quality);
  const quality = known ? o.quality : QUALITY.bad;
  const time = typeof o.time === 'number' && Number.isFinite(o.time) && o.time > 0 ? o.time : null;
  let reason = '';
  // A stale value may say why its source was lost (an unreachable device).
  if (quality === QUALITY.bad || quality === QUALITY.stale) reason = known ? (typeof o.reason === 'string' ? o.reason.slice(0, REASON_MAX) : '') : `unknown quality ${JSON.stringify(o.quality ?? null).slice(0, 40)}`;
  return { quality, time, reason };
}

/**
 * The host's word that the page's login session is over, by its code (never
 * its text): {reason, idleMinutes}, or null when the frame says nothing of it.
 * @param {any} frame
 * @returns {{ reason: string, idleMinutes: number } | null}
 */
export function sessionEnd(frame) {
  const x = /** @type {import('./wire-types.js').ErrorMessage | undefined} */ (messagesOf(frame).messages.find((m) => m.type === FROM_HOST.error && m.code === 'session-ended'));
  return x ? { reason: typeof x.reason === 'string' ? x.reason : 'unknown', idleMinutes: Number(x.idleMinutes) || 0 } : null;
}

// ---- the host's side, for the in-page stand-in and the benchmark ------------

export const hostBatch = (messages) => ({ type: BATCH, messages });
export const hostHello = (model, blocks, extra = {}) => ({ type: FROM_HOST.hello, model, blocks, ...extra });
export const hostParam = (handle, name, value) => ({ type: FROM_HOST.param, handle, name, value });
export const hostPublish = (modelName, id, value) => ({
  type: FROM_HOST.publish, channel: HMI_CHANNEL, text: JSON.stringify({ action: 'update', params: { Model: modelName, id, value } }),
});
/** A model message; `extra` may carry `time`, `now` (Unix ms) and `quality` ({NAME: {quality, time, reason?}}). */
export const hostModel = (parameters, variables, signals, extra = {}) => ({ type: FROM_HOST.model, parameters, variables, signals, ...extra });
