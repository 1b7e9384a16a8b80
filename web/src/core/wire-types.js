// Types of the WebSocket link's messages (docs/wire-format.md), for the type
// check only: wire.js builds and takes them apart; other modules name them
// in JSDoc as import('../core/wire-types.js').HelloMessage.

/**
 * A value's quality as the host stamps it.
 * @typedef {{ quality: 'good' | 'stale' | 'waiting' | 'bad', time: number | null, reason?: string }} Stamp
 */

/**
 * A block record: what the host knows of one block of the model.
 * @typedef {object} BlockRecord
 * @property {number} handle
 * @property {string} name
 * @property {string} kind the block kind ("CircularGauge", ...), one of the hello's `kinds`
 * @property {string | null} [customType] the custom type, null when it has none
 * @property {{ kind: string, target?: string }} [binding]
 * @property {{ page?: string, x: number, y: number, w: number, h: number }} [layout]
 * @property {Record<string, unknown>} props the block's properties ("Configuration", "instanceId", ...)
 * @property {Record<string, unknown>} [params] the latest named values the block sent ("Value", "States", ...)
 * @property {string | null} [error] the block's error text
 */

/**
 * A trend panel of the dashboard.
 * @typedef {{ name: string, title?: string, series: string[], window: number, layout?: { page?: string, x: number, y: number, w: number, h: number } }} TrendRecord
 */

/**
 * The host's greeting: the whole dashboard, on connect and after every edit.
 * @typedef {object} HelloMessage
 * @property {'hello'} type
 * @property {{ name: string, rate?: number }} model
 * @property {string[]} [pages]
 * @property {string[]} [kinds] every block kind the host can add
 * @property {BlockRecord[]} blocks
 * @property {TrendRecord[]} [trends]
 * @property {Record<string, string>} [units] the model file's unit of each name that has one
 */

/**
 * The model's values, every 100 ms.
 * @typedef {object} ModelMessage
 * @property {'model'} type
 * @property {number} [time] simulated seconds
 * @property {number} [now] the host's wall clock (Unix ms) when it was built
 * @property {Record<string, number | null>} parameters
 * @property {Record<string, number | null>} variables
 * @property {Record<string, number | null>} signals
 * @property {Record<string, Stamp>} [quality]
 * @property {string[]} [stale]
 */

/** @typedef {{ type: 'param', handle: number, name: string, value: string | boolean }} ParamMessage */
/** @typedef {{ type: 'publish', channel: string, text: string }} PublishMessage */
/** @typedef {{ type: 'block', block: BlockRecord }} BlockMessage */
/** @typedef {{ type: 'alarms', full: boolean, alarms: object[], definitions?: object[] }} AlarmsMessage */
/** @typedef {{ type: 'saved', path: string, id?: number }} SavedMessage */
/** @typedef {{ type: 'edited', command: string, result: unknown, id?: number }} EditedMessage */

/**
 * A refused or failed request (`id` echoes the request's), or, with `code`
 * "session-ended", the end of the page's login session (`reason`: why).
 * @typedef {object} ErrorMessage
 * @property {'error'} type
 * @property {string} message
 * @property {number} [id]
 * @property {'session-ended'} [code]
 * @property {string} [reason]
 * @property {number} [idleMinutes]
 */

/**
 * One message from the host.
 * @typedef {HelloMessage | ModelMessage | ParamMessage | PublishMessage | BlockMessage | AlarmsMessage | SavedMessage | EditedMessage | ErrorMessage} HostMessage
 */

/** @typedef {{ type: 'batch', messages: HostMessage[] }} BatchFrame */

/**
 * A request of the page; `id` is set by the actions (actions.js) to route the answer.
 * @typedef {{ type: 'param', handle: number, name: string, value: string, id?: number }
 *   | { type: 'tuning', handle: number, event: string, value: string | number, id?: number }
 *   | { type: 'save', id?: number }
 *   | { type: 'edit', command: string, args: unknown[], id?: number }
 *   | { type: 'alarm', action: string, names: string[], seconds?: number, id?: number }
 *   | { type: 'alarmDefinitions', alarms: object[], id?: number }} Request
 */

export {};
