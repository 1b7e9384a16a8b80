// What a view of the dashboard (a block, a trend panel, the inspector, the
// alarm panel) may use of the page: the store it draws from, the actions
// it asks the host through, and a few services of the page. Views get this
// instead of the app, so what they depend on is written down here and the
// app's other members stay its own.

/**
 * @typedef {object} ViewContext
 * @property {import('../core/store.js').Store} store what the host said (records, values, role)
 * @property {import('../core/actions.js').Actions} actions what the user asks of the host
 * @property {import('./loop.js').FrameLoop} loop the page's one animation-frame loop
 * @property {import('./loop.js').VisibilityTracker} visibility which blocks are in view
 * @property {boolean} connected the host has greeted this connection
 * @property {number} hostNow the host's wall clock now (ms)
 * @property {{ refusal(msg: object): string, operateReason(): string } | null} access the role's limits (null: access control off)
 * @property {Map<number, import('../blocks/block.js').Block>} blocks the blocks shown, by handle (the alarm panel and the inspector find theirs)
 * @property {Map<string, object>} trends the trend panels shown, by name
 * @property {import('../alarms/alarms.js').AlarmPanel | null} alarms the alarm list (a trend panel marks where alarms on its series were raised)
 * @property {import('../editor/editor.js').Editor | null} editor edit mode (a view hands it what the user edited)
 * @property {string} recentError the host's last refusal, for two seconds
 * @property {(text: string) => void} showError says something in the page's notice line
 * @property {(block: object) => void} select opens the inspector on a block
 * @property {(block: object) => void} observeVisibility draws a block only while it is in view
 */

/**
 * The context the views of `app` get. Every member is read from the app when
 * used: some are set after the views are made (the actions, the access once
 * the session answers, the editor).
 * @param {any} app
 * @returns {ViewContext}
 */
export function viewContext(app) {
  return Object.freeze({
    get store() { return app.store; },
    get actions() { return app.actions; },
    get loop() { return app.loop; },
    get visibility() { return app.visibility; },
    get blocks() { return app.blocks; },
    get trends() { return app.trends; },
    get connected() { return app.connected; },
    get hostNow() { return app.hostNow; },
    get access() { return app.access ?? null; },
    get alarms() { return app.alarms ?? null; },
    get editor() { return app.editor ?? null; },
    get recentError() { return app.recentError; },
    showError: (text) => app.showError(text),
    select: (block) => app.select(block),
    observeVisibility: (block) => app.observeVisibility(block),
  });
}
