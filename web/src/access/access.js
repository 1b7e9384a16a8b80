// The page's side of access control: who is logged in (shown in the header,
// with a way out), which controls the role may not use (shown disabled with
// the reason, and kept from sending), and the journal for engineers. The
// host checks every request itself; this only keeps the page honest about
// what will be refused.

import { rightFor, isBackgroundReport } from '../core/wire.js';
import { hostFetch } from '../core/http.js';

/** Rows of the journal fetched at a time, and the longest value shown (longer ones come cut short). */
const JOURNAL_PAGE = 200;
const JOURNAL_CELL = 2000;
const CONTROL = '.surface[role="slider"], .surface[role="switch"], .surface[role="button"], .radio';

/** Why an action is refused, from the host's table of the role each action needs (its session answer). */
export function reasonFor(action, needs = {}) { return `Needs the ${needs[action] || 'engineer'} role.`; }

export class Access {
  constructor(session) {
    this.session = session;
    /** @type {Record<string, boolean>} what this user may do, per action; an action left out is not refused */
    this.may = { ...(session?.may || {}) };
    /** @type {Record<string, string>} the role each action needs, as the host decides it */
    this.needs = session?.needs || {};
    /** the host's table of which message needs which action (none without access control: nothing is refused) */
    this.actions = session?.actions;
  }

  /** What a message to the host needs ("operate", "edit", "save"), as the host decides it; '' without the host's table. */
  actionOf(msg) { return rightFor(msg, this.actions); }

  get enabled() { return !!this.session?.accessControl; }

  /** Why the role may not send `msg`; empty when it may. */
  refusal(msg) {
    const action = this.actionOf(msg);
    if (!action || this.may[action] !== false) return '';
    // Shelving is the operator's unless the users file leaves it to engineers.
    if (action === 'shelve' && this.needs.shelve === 'engineer') return 'Needs the engineer role: shelving is left to engineers here.';
    return reasonFor(action, this.needs);
  }

  /** Why this role may not operate controls; empty when it may (availability.js asks). */
  operateReason() { return this.enabled && this.may.operate === false ? reasonFor('operate', this.needs) : ''; }

  /** The page's own background reports, dropped without a word. */
  isSilent(msg) { return isBackgroundReport(msg); }

  attach(app) {
    this.app = app;
    app.access = this;
    // The role is part of what the host told the page (its session answer).
    app.store?.setRole(this.enabled ? { user: this.session.user, role: this.session.role, may: { ...this.may } } : null);
    if (!this.enabled) return;
    document.body.dataset.role = this.session.role;
    this.showUser();
    this.guard(document.getElementById('save'), 'save');
    const grid = document.getElementById('grid');
    if (grid) {
      this.markControls(grid);
      new MutationObserver(() => this.markControls(grid)).observe(grid, { childList: true, subtree: true });
      // Before the block's own handlers: a control the role may not use does nothing but say why.
      for (const type of ['pointerdown', 'click', 'keydown', 'wheel']) {
        grid.addEventListener(type, (e) => this.stopDenied(e), { capture: true, passive: false });
      }
    }
    if (this.may.audit && this.session.journal) this.addJournal();
    app.store.subscribe((changes) => {
      for (const c of changes) {
        // The host says so when the session ended under an open page: log in again at once.
        if (c.kind === 'session-ended') this.leave(c);
        // A socket the host refuses says nothing of why: while the link is down
        // the session is asked about (gently), so that a session that really
        // ended leads to the login page and one that was kept carries on.
        else if (c.kind === 'link' && c.status !== 'open') this.checkSoon();
      }
    });
    // A session that ends (logout elsewhere, expiry) sends the user back to the login page.
    this.timer = setInterval(() => this.checkSession(), 30000);
  }

  showUser() {
    const tools = document.querySelector('.top .tools');
    if (!tools) return;
    const badge = document.createElement('p');
    badge.className = 'user-badge';
    badge.id = 'user-badge';
    badge.innerHTML = '<span class="badge-lead">Logged in as </span><strong></strong><span class="badge-tail"> (<span class="badge-role"></span>)</span>';
    badge.querySelector('strong').textContent = this.session.user;
    badge.querySelector('.badge-role').textContent = this.session.role;
    tools.before(badge);
    const out = document.createElement('button');
    out.type = 'button';
    out.id = 'logout';
    out.textContent = 'Log out';
    out.addEventListener('click', () => this.logout());
    tools.append(out);
  }

  /** A tool the role can never use is not shown at all (nothing to wait for, nothing to explain). */
  guard(button, action) {
    if (!button || this.may[action] !== false) return;
    button.hidden = true;
  }

  markControls(root) {
    const operate = this.may.operate !== false;
    const edit = this.may.edit !== false;
    // The block shows the reason (unavailable.js, through availability.js); this keeps the input away.
    for (const el of root.querySelectorAll(CONTROL)) {
      if (operate || el.dataset.accessDenied) continue;
      el.dataset.accessDenied = 'operate';
    }
    for (const el of root.querySelectorAll('.block .edit')) {
      if (edit || el.hidden) continue;
      el.hidden = true;
    }
  }

  stopDenied(e) {
    const el = e.target instanceof Element ? e.target.closest('[data-access-denied]') : null;
    if (!el) return;
    if (e.type === 'keydown' && (e.key === 'Tab' || e.key === 'Escape')) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (e.type !== 'wheel') this.app.showError(`${reasonFor(el.dataset.accessDenied, this.needs)} You are logged in as ${this.session.user} (${this.session.role}).`);
  }

  async logout() {
    try { await hostFetch('/api/logout', { method: 'POST', json: {} }); } catch { /* the session ends on the host either way once it expires */ }
    location.replace('/login.html');
  }

  /** At most one question every two seconds, however often the link drops. */
  checkSoon() {
    const now = Date.now();
    if (this.checking || now - (this.lastCheck || 0) < 2000) return;
    this.lastCheck = now;
    this.checking = true;
    this.checkSession().finally(() => { this.checking = false; });
  }

  async checkSession() {
    try {
      const r = await hostFetch('/api/session');
      if (r.status === 401) this.leave(await endOf(r));
    } catch { /* the connection status says it */ }
  }

  /** To the login page, once: the feed's word and a session check may both say it. */
  leave(end) {
    if (this.leaving) return;
    this.leaving = true;
    location.replace(loginUrl(end));
  }

  addJournal() {
    const tools = document.querySelector('.top .tools');
    const open = document.createElement('button');
    open.type = 'button';
    open.id = 'journal-open';
    open.textContent = 'Journal';
    tools.prepend(open);
    const dialog = document.createElement('dialog');
    dialog.className = 'journal';
    dialog.id = 'journal';
    dialog.setAttribute('aria-labelledby', 'journal-title');
    dialog.innerHTML = `<h2 id="journal-title">Journal</h2>
      <form method="dialog" id="journal-filter">
        <label>User<input name="user" autocomplete="off"></label>
        <label>Block<input name="block" autocomplete="off"></label>
        <label>From<input name="from" type="datetime-local"></label>
        <label>To<input name="to" type="datetime-local"></label>
        <button type="submit" class="primary" value="filter">Show</button>
        <button type="button" id="journal-close">Close</button>
      </form>
      <p id="journal-status" role="status"></p>
      <div class="table-wrap"><table><thead><tr><th>Time</th><th>User</th><th>Role</th><th>Address</th><th>What</th><th>Block</th><th>Old value</th><th>New value</th><th>Outcome</th></tr></thead><tbody></tbody></table></div>
      <button type="button" id="journal-older" hidden>Load older</button>`;
    document.body.append(dialog);
    const form = dialog.querySelector('form');
    form.addEventListener('submit', (e) => { e.preventDefault(); this.loadJournal(form); });
    dialog.querySelector('#journal-older').addEventListener('click', () => this.loadJournal(form, this.journalNext));
    dialog.querySelector('#journal-close').addEventListener('click', () => dialog.close());
    open.addEventListener('click', () => { dialog.showModal(); this.loadJournal(form); });
  }

  /**
   * One page of the journal: the newest (`before` empty, replacing what is
   * shown) or the one older than `before` (added below). Long values come
   * cut short: a page never grows to megabytes.
   */
  async loadJournal(form, before = '') {
    const q = new URLSearchParams({ limit: String(JOURNAL_PAGE), cell: String(JOURNAL_CELL) });
    if (before) q.set('before', before);
    for (const k of ['user', 'block']) if (form.elements[k].value.trim()) q.set(k, form.elements[k].value.trim());
    for (const k of ['from', 'to']) {
      const v = form.elements[k].value;
      if (v) q.set(k, String(new Date(v).getTime()));
    }
    const status = document.getElementById('journal-status');
    const body = form.closest('dialog').querySelector('tbody');
    const older = document.getElementById('journal-older');
    older.hidden = true;
    if (!before) { body.replaceChildren(); this.journalShown = 0; }
    try {
      const r = await hostFetch(`/api/audit?${q}`);
      const answer = await r.json();
      if (!r.ok || !answer.ok) {
        status.textContent = r.status === 503 ? `The journal cannot answer now: ${answer.error}` : `The host refused: ${answer.error || r.status}`;
        if (before) older.hidden = false;
        return;
      }
      body.append(...answer.entries.map((e) => {
        const tr = document.createElement('tr');
        tr.dataset.outcome = e.outcome;
        const cells = [new Date(e.time).toLocaleString(), e.user, e.role, e.address, e.action, e.block, e.oldValue, e.newValue,
          e.outcome + (e.detail ? `: ${e.detail}` : '')];
        cells.forEach((text, i) => {
          const td = document.createElement('td');
          td.textContent = text;
          if (i === 6 || i === 7) td.className = 'value';
          tr.append(td);
        });
        return tr;
      }));
      this.journalShown += answer.entries.length;
      this.journalNext = answer.next || '';
      older.hidden = !answer.next;
      const state = answer.journal && answer.journal.state !== 'ok'
        ? ` The journal is ${answer.journal.state}: ${answer.journal.reason}; ${answer.journal.waiting} rows not yet written.` : '';
      status.textContent = (this.journalShown ? `${this.journalShown} entries, newest first${answer.next ? '; older ones follow' : ''}.` : 'No entries match.') + state;
    } catch {
      status.textContent = 'The journal cannot be read: the host is not reachable.';
    }
  }
}

/** Why a 401 answer says the session ended ({reason, idleMinutes}), or null. */
async function endOf(response) {
  const body = await response.json().catch(() => ({}));
  return body && body.code === 'session-ended' ? { reason: String(body.reason || 'unknown'), idleMinutes: Number(body.idleMinutes) || 0 } : null;
}

/** The login page, told why the session ended (when known), leading back here. */
function loginUrl(end = null) {
  const q = new URLSearchParams();
  if (end) { q.set('ended', end.reason); if (end.idleMinutes) q.set('idle', String(end.idleMinutes)); }
  q.set('next', location.pathname + location.search + location.hash);
  return `/login.html?${q}`;
}

/** The session from the host; null (after sending the browser to the login page) when there is none. */
export async function loadAccess() {
  try {
    const r = await hostFetch('/api/session');
    if (r.status === 401) { location.replace(loginUrl(await endOf(r))); return null; }
    if (!r.ok) return new Access(null);
    return new Access(await r.json());
  } catch {
    return new Access(null);
  }
}
