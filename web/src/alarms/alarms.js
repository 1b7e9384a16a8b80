// Alarms in the page: the banner (alarm-banner.js), the alarm list
// (unacknowledged first, then priority, then time; filtered and paged so that
// a flood of thousands stays cheap to draw; under the blocks, or as a panel
// over them: alarm-overlay.js), acknowledgement, shelving with a duration and
// a reason (alarm-shelve.js), out of service for engineers, the journal, the
// blocks bound to an alarming value, an optional sound for new priority-1
// alarms, and the alarm journal's state when it does not write (behind: an
// acknowledgement is shown at once and recorded once its row is written,
// "recorded: pending" until then; failing: acknowledgements are refused). The host owns every state: the page only shows what its
// {"type":"alarms"} messages say and sends requests.

import { setUnavailable } from '../ui/unavailable.js';
import { alarmRequest } from '../core/wire.js';
import { AlarmBanner } from './alarm-banner.js';
import { AlarmOverlay } from './alarm-overlay.js';
import { ShelveForm, shelvedText } from './alarm-shelve.js';
import { hostFetch } from '../core/http.js';

export const PAGE_SIZE = 50;
/** Rows of the alarm journal fetched at a time ("Load older" fetches the next). */
export const JOURNAL_PAGE = 200;
const SOUND_KEY = 'vx-alarm-sound';
const STATE_TEXT = {
  activeUnacknowledged: 'Active, unacknowledged',
  activeAcknowledged: 'Active, acknowledged',
  returnedUnacknowledged: 'Returned, unacknowledged',
  normal: 'Normal',
};
const LEVEL_TEXT = { high: 'high', highHigh: 'high-high', low: 'low', lowLow: 'low-low', condition: 'condition' };

export const isUnacknowledged = (a) => a.state === 'activeUnacknowledged' || a.state === 'returnedUnacknowledged';
export const isActive = (a) => a.state === 'activeUnacknowledged' || a.state === 'activeAcknowledged';
/** Whether the alarm is shown in the list at all: anything not normal, or suppressed. */
export const isListed = (a) => a.state !== 'normal' || a.shelved || a.outOfService;

/** The list's order: unacknowledged first, then by priority (1 first), then newest first. */
export function compareAlarms(a, b) {
  return (Number(isUnacknowledged(b)) - Number(isUnacknowledged(a))) || (a.priority - b.priority) || (b.raised - a.raised) ||
    (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);
}

/** Counts by priority: { 1: { active, unacknowledged }, ... }. */
export function countAlarms(alarms) {
  const c = { 1: { active: 0, unacknowledged: 0 }, 2: { active: 0, unacknowledged: 0 }, 3: { active: 0, unacknowledged: 0 }, 4: { active: 0, unacknowledged: 0 } };
  for (const a of alarms) {
    const p = c[a.priority];
    if (!p) continue;
    if (isActive(a)) p.active++;
    if (isUnacknowledged(a)) p.unacknowledged++;
  }
  return c;
}

/**
 * The alarm's value as the host formats it for people (`valueText`: rounded,
 * with the signal's unit); a host that sends none: the number to hundredths.
 */
export function alarmValueText(a) {
  if (typeof a.valueText === 'string') return a.valueText;
  return Number.isFinite(a.value) ? String(Math.round(a.value * 100) / 100) : '';
}

/** What the list says instead of a value when the alarm's input is not good ("input stale", "input bad: REASON"); '' when it is. */
export function inputText(a) {
  if (a.input === undefined || a.input === 'good') return '';
  if (a.input === 'bad') return `input bad${typeof a.inputReason === 'string' && a.inputReason ? `: ${a.inputReason}` : ''}`;
  return `input ${a.input === 'stale' || a.input === 'waiting' ? a.input : 'bad'}`;
}

/** What the alarm list says of the alarm journal's state ("journal" of /api/alarms or /api/health); null when it writes. */
export function alarmJournalNotice(s) {
  if (!s || typeof s !== 'object' || !s.state || s.state === 'ok') return null;
  const lost = s.notWritten ? ` ${s.notWritten} rows could not be written.` : '';
  if (s.state === 'failing') {
    return { state: 'failing', text: `The alarm journal is failing: ${s.reason}. Acknowledgements and shelving are refused until it writes again.${lost}` };
  }
  return { state: 'behind', text: `The alarm journal is behind (${s.reason}): recorded: pending for ${s.waiting} rows; they are written once it can.${lost}` };
}

function formatTime(ms) {
  if (!ms) return '';
  const d = new Date(ms);
  return d.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', second: '2-digit', hour12: false });
}

function el(tag, props = {}, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'class') e.className = v;
    else if (k.startsWith('data-') || k.startsWith('aria-') || k === 'role' || k === 'for') e.setAttribute(k, v);
    else e[k] = v;
  }
  if (text !== undefined) e.textContent = text;
  return e;
}

export class AlarmPanel {
  /**
   * @param {import('../app/view-context.js').ViewContext} app the views' context, not the app
   * @param {{ banner: HTMLElement | null, list: HTMLElement | null, headerButton?: HTMLElement | null }} elements
   */
  constructor(app, { banner, list, headerButton }) {
    this.app = app;
    this.bannerEl = banner;
    this.listEl = list;
    /** @type {AudioContext | null} made at the first beep */
    this.audio = null;
    this.alarms = new Map();
    this.received = new Map();  // when each alarm's status came (a shelf's end is counted from it)
    this.page = 0;
    this.filter = { priority: '', state: '', text: '' };
    this.dirty = false;
    this.sound = (() => { try { return localStorage.getItem(SOUND_KEY) === 'on'; } catch { return false; } })();
    this.build();
    if (list) {
      this.overlay = new AlarmOverlay({ list, headerButton });
      this.overlay.onRestore = () => this.render();
    }
    // The host's alarm messages, and a redraw when the link changes (the panel says when it is down).
    app.store.subscribe((changes) => {
      for (const c of changes) {
        if (c.kind === 'alarms') this.apply(c.message);
        else if (c.kind === 'link') this.schedule();
      }
    });
  }

  /** Opens the list as a panel over the dashboard (from the banner, the header or Alt+A). */
  openPanel(opener) { this.overlay?.open(opener); }

  // ---- messages ------------------------------------------------------------

  /** {"type":"alarms","full":F,"alarms":[...]} from the host. */
  apply(msg) {
    if (!Array.isArray(msg.alarms)) return;
    if (msg.full) {
      this.alarms.clear();
      this.received.clear();
      if (Array.isArray(msg.definitions)) this.definitions = msg.definitions;
      if (Number.isFinite(msg.shelveMaxSeconds)) this.shelveForm?.setMaximum(msg.shelveMaxSeconds);
    }
    let newTop = false;
    for (const a of msg.alarms) {
      if (!a || typeof a.name !== 'string') continue;
      const before = this.alarms.get(a.name);
      if (!msg.full && a.priority === 1 && a.state === 'activeUnacknowledged' && (!before || before.raised !== a.raised)) newTop = true;
      this.alarms.set(a.name, a);
      this.received.set(a.name, Date.now());
      this.shelveForm?.noteStatus(a);
    }
    if (newTop && this.sound) this.beep();
    this.schedule();
  }

  schedule() {
    if (this.dirty) return;
    this.dirty = true;
    // One drawing per animation frame however many messages came: a flood costs one sort.
    requestAnimationFrame(() => { this.dirty = false; this.render(); });
  }

  // ---- requests ------------------------------------------------------------

  /** Sends an alarm action; a refusal goes to `say` (the page's notice by default). Returns whether it went. */
  request(action, names, extra = {}, say = null) {
    const what = action === 'ack' ? 'Not acknowledged' : 'Not changed';
    const tell = say || ((why) => this.app.showError(`${what}: ${why}`));
    const sent = this.app.actions.alarm(action, names, extra, (err, o) => tell(o?.lost ? 'the connection was lost.' : String(err)));
    if (!sent && !this.app.access?.refusal(alarmRequest(action, []))) tell('not connected to the host.');
    return !!sent;
  }

  // ---- drawing -------------------------------------------------------------

  build() {
    if (this.bannerEl) {
      this.banner = new AlarmBanner(this.bannerEl, {
        onAck: (name, say) => this.request('ack', [name], {}, say),
        onOpen: (opener) => this.openPanel(opener),
      });
    }
    if (!this.listEl) return;
    this.shelveForm = new ShelveForm({
      send: (name, seconds, reason, onRefused) => this.app.actions.alarm('shelve', [name], { seconds, reason }, onRefused),
    });
    const title = el('h2', { id: 'alarms-title' }, 'Alarms');
    const filters = el('div', { class: 'alarm-filters' });
    const prio = el('select', { id: 'alarm-filter-priority' });
    for (const [v, t] of [['', 'All priorities'], ['1', 'Priority 1'], ['2', 'Priority 2'], ['3', 'Priority 3'], ['4', 'Priority 4']]) prio.append(el('option', { value: v }, t));
    const state = el('select', { id: 'alarm-filter-state' });
    for (const [v, t] of [['', 'All states'], ['unacknowledged', 'Unacknowledged'], ['active', 'Active'], ['suppressed', 'Shelved or out of service']]) state.append(el('option', { value: v }, t));
    const text = el('input', { id: 'alarm-filter-text', type: 'search', placeholder: 'Name, signal or message' });
    const onFilter = () => { this.filter = { priority: prio.value, state: state.value, text: text.value.trim().toLowerCase() }; this.page = 0; this.render(); };
    prio.addEventListener('change', onFilter);
    state.addEventListener('change', onFilter);
    text.addEventListener('input', onFilter);
    filters.append(el('label', { for: 'alarm-filter-priority' }, 'Priority'), prio, el('label', { for: 'alarm-filter-state' }, 'State'), state,
      el('label', { for: 'alarm-filter-text' }, 'Search'), text);
    const tools = el('div', { class: 'alarm-tools' });
    this.ackAll = el('button', { type: 'button', id: 'alarm-ack-all' }, 'Acknowledge all shown');
    this.ackAll.addEventListener('click', () => {
      const names = this.shown.filter(isUnacknowledged).map((a) => a.name);
      if (names.length) this.request('ack', names);
    });
    this.soundBtn = el('button', { type: 'button', id: 'alarm-sound', 'aria-pressed': String(this.sound) }, 'Sound for priority 1');
    this.soundBtn.addEventListener('click', () => {
      this.sound = !this.sound;
      this.soundBtn.setAttribute('aria-pressed', String(this.sound));
      try { localStorage.setItem(SOUND_KEY, this.sound ? 'on' : 'off'); } catch { /* private mode */ }
      if (this.sound) this.beep();
    });
    this.journalBtn = el('button', { type: 'button', id: 'alarm-journal-open' }, 'Alarm journal');
    this.journalBtn.addEventListener('click', () => this.openJournal());
    this.editBtn = el('button', { type: 'button', id: 'alarm-edit-open' }, 'Edit alarm definitions');
    this.editBtn.addEventListener('click', () => this.openEditor());
    tools.append(this.ackAll, this.soundBtn, this.journalBtn, this.editBtn);
    this.summary = el('p', { id: 'alarm-summary', class: 'alarm-summary', role: 'status' });
    this.journalState = el('p', { id: 'alarm-journal-state', class: 'alarm-journal-state', role: 'alert', hidden: true });
    this.table = el('table', { class: 'alarm-table', id: 'alarm-table' });
    this.table.innerHTML = '<thead><tr><th scope="col">Priority</th><th scope="col">Alarm</th><th scope="col">State</th><th scope="col">Value</th><th scope="col">Raised</th><th scope="col">Actions</th></tr></thead>';
    this.tbody = el('tbody');
    this.table.append(this.tbody);
    this.table.addEventListener('click', (e) => this.onRowAction(e));
    const pager = el('div', { class: 'alarm-pager' });
    this.prev = el('button', { type: 'button', id: 'alarm-prev' }, 'Previous page');
    this.next = el('button', { type: 'button', id: 'alarm-next' }, 'Next page');
    this.pageText = el('span', { id: 'alarm-page' });
    this.prev.addEventListener('click', () => { this.page = Math.max(0, this.page - 1); this.render(); });
    this.next.addEventListener('click', () => { this.page += 1; this.render(); });
    pager.append(this.prev, this.pageText, this.next);
    this.journal = el('dialog', { class: 'journal', id: 'alarm-journal', 'aria-labelledby': 'alarm-journal-title' });
    this.journal.innerHTML = '<h2 id="alarm-journal-title">Alarm journal</h2><p id="alarm-journal-status" role="status"></p>' +
      '<div class="table-wrap"><table class="alarm-table"><thead><tr><th scope="col">Time</th><th scope="col">Alarm</th><th scope="col">Event</th><th scope="col">State</th><th scope="col">Value</th><th scope="col">User</th><th scope="col">Detail</th></tr></thead><tbody id="alarm-journal-rows"></tbody></table></div>' +
      '<button type="button" id="alarm-journal-older" hidden>Load older</button> <button type="button" id="alarm-journal-close">Close</button>';
    this.journal.querySelector('#alarm-journal-older').addEventListener('click', () => this.loadJournal(this.journalNext));
    this.journal.querySelector('#alarm-journal-close').addEventListener('click', () => this.journal.close());
    this.listEl.replaceChildren(title, filters, tools, this.journalState, this.summary, this.table, pager, this.journal, this.shelveForm.dialog);
  }

  matches(a) {
    const f = this.filter;
    if (f.priority && String(a.priority) !== f.priority) return false;
    if (f.state === 'unacknowledged' && !isUnacknowledged(a)) return false;
    if (f.state === 'active' && !isActive(a)) return false;
    if (f.state === 'suppressed' && !(a.shelved || a.outOfService)) return false;
    if (f.text && !`${a.name} ${a.signal} ${a.message}`.toLowerCase().includes(f.text)) return false;
    return true;
  }

  render() {
    const all = [...this.alarms.values()];
    this.renderBanner(all);
    this.markBlocks(all);
    if (!this.listEl) return;
    // In the panel it says so when there is nothing; under the blocks a model without alarms shows no list.
    this.listEl.hidden = all.length === 0 && !this.overlay?.isOpen;
    this.overlay?.setCount(all.filter(isUnacknowledged).length, all.length > 0);
    const listed = all.filter((a) => isListed(a) && this.matches(a)).sort(compareAlarms);
    const pages = Math.max(1, Math.ceil(listed.length / PAGE_SIZE));
    this.page = Math.min(this.page, pages - 1);
    this.shown = listed.slice(this.page * PAGE_SIZE, (this.page + 1) * PAGE_SIZE);
    this.summary.textContent = listed.length === 0 ? 'No alarms to show.' : `${listed.length} alarm${listed.length === 1 ? '' : 's'}; showing ${this.page * PAGE_SIZE + 1}–${this.page * PAGE_SIZE + this.shown.length}.`;
    this.pageText.textContent = `Page ${this.page + 1} of ${pages}`;
    this.prev.disabled = this.page === 0;
    this.next.disabled = this.page >= pages - 1;
    const ackReason = this.app.access?.refusal(alarmRequest('ack', [])) || '';
    const manageReason = this.app.access?.refusal(alarmRequest('outOfService', [])) || '';
    const shelveReason = this.app.access?.refusal(alarmRequest('shelve', [])) || '';
    this.editBtn.hidden = !!manageReason;
    setUnavailable(this.ackAll, ackReason || (this.shown.some(isUnacknowledged) ? '' : 'No unacknowledged alarm is shown.'));
    // Grouped by what the operator must do first: a heading row per
    // (unacknowledged or not, priority) with the group's size in the whole list.
    const groupOf = (a) => `${isUnacknowledged(a) ? 'Unacknowledged' : 'Acknowledged or suppressed'}, priority ${a.priority}`;
    const sizes = new Map();
    for (const a of listed) sizes.set(groupOf(a), (sizes.get(groupOf(a)) || 0) + 1);
    const rows = [];
    let group = '';
    for (const a of this.shown) {
      if (groupOf(a) !== group) {
        group = groupOf(a);
        const tr = el('tr', { class: 'alarm-group' });
        tr.append(el('th', { scope: 'colgroup', colSpan: 6 }, `${group} (${sizes.get(group)})`));
        rows.push(tr);
      }
      rows.push(this.row(a, ackReason, manageReason, shelveReason));
    }
    this.tbody.replaceChildren(...rows);
  }

  row(a, ackReason, manageReason, shelveReason) {
    const tr = el('tr', { 'data-alarm': a.name, 'data-state': a.state, class: `p${a.priority}` });
    tr.append(el('td', { class: 'prio' }, `P${a.priority}`));
    const name = el('td');
    name.append(el('strong', {}, a.message), el('br'), el('span', { class: 'muted' }, `${a.name} · ${a.signal}${a.level ? ` ${LEVEL_TEXT[a.level] || a.level}` : ''}`));
    tr.append(name);
    let state = STATE_TEXT[a.state] || a.state;
    let why = '';
    if (a.shelved) ({ state, reason: why } = shelvedText(a, this.received.get(a.name)));
    if (a.outOfService) state = 'Out of service';
    if (a.acknowledgedBy && a.state === 'activeAcknowledged') state += ` by ${a.acknowledgedBy}`;
    const stateCell = el('td', { class: 'state' }, state);
    if (why) stateCell.append(el('br'), el('span', { class: 'shelve-reason' }, why));
    tr.append(stateCell);
    const input = inputText(a);
    tr.append(el('td', input ? { class: 'alarm-input', 'data-input': a.input, 'data-label': 'Value' } : { 'data-label': 'Value' }, input || alarmValueText(a)));
    tr.append(el('td', { 'data-label': 'Raised' }, formatTime(a.raised)));
    const actions = el('td', { class: 'actions' });
    if (isUnacknowledged(a)) actions.append(this.action('ack', 'Acknowledge', a, ackReason));
    if (!shelveReason) {
      if (a.shelved) actions.append(this.action('unshelve', 'Unshelve', a, ''));
      else if (!a.outOfService) actions.append(this.action('shelve', 'Shelve…', a, '', 'Shelve'));
    }
    if (!manageReason) {
      actions.append(this.action(a.outOfService ? 'inService' : 'outOfService', a.outOfService ? 'Return to service' : 'Out of service', a, ''));
    }
    tr.append(actions);
    return tr;
  }

  action(action, label, a, reason, named = label) {
    const b = el('button', { type: 'button', 'data-action': action, 'data-name': a.name, 'aria-label': `${named}: ${a.name}` }, label);
    if (action === 'shelve') b.setAttribute('aria-haspopup', 'dialog');
    setUnavailable(b, reason);
    return b;
  }

  onRowAction(e) {
    const b = e.target.closest('button[data-action]');
    if (!b) return;
    const action = b.dataset.action;
    if (action === 'shelve') {
      const a = this.alarms.get(b.dataset.name);
      if (a) this.shelveForm.open(a, b);
      return;
    }
    this.request(action, [b.dataset.name]);
  }

  renderBanner(all) {
    if (!this.bannerEl) return;
    this.bannerEl.hidden = all.length === 0;
    const c = countAlarms(all);
    this.bannerEl.dataset.stale = String(!this.app.connected);
    let newest = null;
    for (const a of all) if (isUnacknowledged(a) && (!newest || a.raised > newest.raised)) newest = a;
    this.banner.render({ counts: c, newest, connected: this.app.connected, ackReason: this.app.access?.refusal(alarmRequest('ack', [])) || '', time: formatTime });
    const top = [1, 2, 3, 4].find((p) => c[p].unacknowledged > 0 || c[p].active > 0);
    this.bannerEl.dataset.level = top ? `p${top}` : 'none';
    this.bannerEl.dataset.unacknowledged = String(Object.values(c).reduce((s, x) => s + x.unacknowledged, 0));
  }

  /** Blocks bound to a value with an active or unacknowledged alarm say so in colour and in words. */
  markBlocks(all) {
    const bySignal = new Map();
    for (const a of all) {
      if (!(isActive(a) || isUnacknowledged(a))) continue;
      const worst = bySignal.get(a.signal);
      if (!worst || a.priority < worst.priority) bySignal.set(a.signal, a);
    }
    for (const b of this.app.blocks.values()) {
      const a = b.bindingKind !== 'none' ? bySignal.get(b.bindingTarget) : undefined;
      let tag = b.element.querySelector(':scope > .alarm-tag');
      if (!a) {
        if (tag) tag.remove();
        delete b.element.dataset.alarm;
        continue;
      }
      if (!tag) { tag = el('p', { class: 'alarm-tag' }); b.element.append(tag); }
      const text = `Alarm P${a.priority}${isUnacknowledged(a) ? ' (unacknowledged)' : ''}: ${a.message}`;
      if (tag.textContent !== text) tag.textContent = text;
      b.element.dataset.alarm = `p${a.priority}`;
    }
  }

  // ---- the engineers' editor ----------------------------------------------

  /** The definitions are edited one at a time in the Data panel's alarm form. */
  openEditor() {
    this.app.editor?.dataPanel?.open(() => document.getElementById('data-add-alarm')?.focus());
  }

  // ---- journal and sound ---------------------------------------------------

  /** The alarm journal's state from the host (undefined: no alarm journal); shown above the list when it does not write. */
  showJournal(state) {
    if (!this.journalState) return;
    const notice = alarmJournalNotice(state);
    this.journalState.hidden = !notice;
    if (!notice) return;
    this.journalState.dataset.state = notice.state;
    this.journalState.textContent = notice.text;
  }

  openJournal() {
    if (!this.journal.open) this.journal.showModal();
    this.journal.querySelector('#alarm-journal-rows').replaceChildren();
    this.journalShown = 0;
    this.loadJournal('');
  }

  /** One page of the journal, older than `before` ('' : the newest), added below what is shown. */
  async loadJournal(before) {
    const status = this.journal.querySelector('#alarm-journal-status');
    const rows = this.journal.querySelector('#alarm-journal-rows');
    const older = this.journal.querySelector('#alarm-journal-older');
    older.hidden = true;
    status.textContent = 'Reading the alarm journal…';
    try {
      const q = new URLSearchParams({ limit: String(JOURNAL_PAGE) });
      if (before) q.set('before', before);
      const r = await hostFetch(`/api/alarms/journal?${q}`);
      const body = await r.json();
      if (body.journal) this.showJournal(body.journal);
      if (!r.ok) { status.textContent = `The alarm journal cannot be read: ${body.error || r.status}`; if (before) older.hidden = false; return; }
      rows.append(...body.entries.map((j) => {
        const tr = el('tr', { 'data-event': j.event });
        for (const t of [new Date(j.time).toLocaleString(), j.alarm, j.event, STATE_TEXT[j.to] || j.to, j.value, j.user || '—', j.detail || '']) tr.append(el('td', {}, String(t)));
        return tr;
      }));
      this.journalShown += body.entries.length;
      this.journalNext = body.next || '';
      older.hidden = !body.next;
      status.textContent = `${this.journalShown} entries, newest first${body.next ? '; older ones follow' : ''}.`;
    } catch {
      status.textContent = 'The alarm journal cannot be read: the host is not reachable.';
    }
  }

  beep() {
    try {
      this.audio ||= new AudioContext();
      const o = this.audio.createOscillator();
      const g = this.audio.createGain();
      o.frequency.value = 880;
      g.gain.value = 0.1;
      o.connect(g).connect(this.audio.destination);
      o.start();
      o.stop(this.audio.currentTime + 0.25);
      this.beeps = (this.beeps || 0) + 1;
    } catch { /* no audio device */ }
  }
}
