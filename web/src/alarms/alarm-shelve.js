// Shelving an alarm from the page: a short list of durations up to the
// longest the host takes, and a reason, which the host requires. The host
// checks the right, the duration and the reason; what it refuses is said
// under the field, and the form closes once the alarm shows as shelved.

import { el } from '../ui/dom.js';

/** The durations offered (seconds), before the host's maximum cuts them. */
export const SHELVE_CHOICES = [15 * 60, 3600, 4 * 3600, 8 * 3600];
/** The longest reason the host takes (characters). */
export const REASON_MAX = 200;

/** The choices up to `max` seconds, the maximum itself last when it is not one of them. */
export function shelveChoices(max) {
  if (!(max > 0)) return SHELVE_CHOICES.slice();
  const choices = SHELVE_CHOICES.filter((s) => s <= max);
  if (!choices.includes(max)) choices.push(max);
  return choices;
}

/** "15 min", "1 h", "1 h 30 min", "45 s": a duration as people say it. */
export function durationText(seconds) {
  const s = Math.max(0, Math.round(seconds));
  if (s < 60) return `${s} s`;
  const h = Math.floor(s / 3600);
  const m = Math.round((s % 3600) / 60);
  if (h === 0) return `${m} min`;
  return m ? `${h} h ${m} min` : `${h} h`;
}

/** What the list says of a shelved alarm: who, until when, how long is left, and why. */
export function shelvedText(a, receivedAt = Date.now()) {
  const left = Math.max(0, a.shelvedFor ?? 0);
  const until = new Date(receivedAt + left * 1000).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', hour12: false });
  const by = a.shelvedBy ? ` by ${a.shelvedBy}` : '';
  return { state: `Shelved${by} until ${until} (${durationText(left)} left)`, reason: a.shelveReason ? `Reason: ${a.shelveReason}` : '' };
}

export class ShelveForm {
  /** `send(name, seconds, reason, onRefused)` returns false when nothing could be sent. */
  constructor({ send }) {
    this.send = send;
    this.maxSeconds = SHELVE_CHOICES[SHELVE_CHOICES.length - 1];
    this.name = '';
    this.dialog = el('dialog', { class: 'journal alarm-shelve', id: 'alarm-shelve', 'aria-labelledby': 'alarm-shelve-title' });
    this.title = el('h2', { id: 'alarm-shelve-title', text: 'Shelve alarm' });
    this.what = el('p', { id: 'alarm-shelve-what' });
    this.duration = el('select', { id: 'alarm-shelve-duration' });
    this.reason = el('input', { id: 'alarm-shelve-reason', type: 'text', maxlength: String(REASON_MAX), autocomplete: 'off', 'aria-required': 'true', 'aria-describedby': 'alarm-shelve-error' });
    this.error = el('p', { id: 'alarm-shelve-error', class: 'field-error', role: 'alert' });
    this.apply = el('button', { type: 'button', id: 'alarm-shelve-apply', class: 'primary', text: 'Shelve' });
    this.cancel = el('button', { type: 'button', id: 'alarm-shelve-cancel', text: 'Cancel' });
    const fields = el('div', { class: 'alarm-shelve-fields' });
    fields.append(el('label', { for: 'alarm-shelve-duration', text: 'For how long' }), this.duration,
      el('label', { for: 'alarm-shelve-reason', text: `Reason (required, at most ${REASON_MAX} characters)` }), this.reason, this.error);
    const buttons = el('div', { class: 'alarm-shelve-buttons' });
    buttons.append(this.apply, this.cancel);
    this.dialog.append(this.title, this.what, fields, buttons);
    this.apply.addEventListener('click', () => this.submit());
    this.cancel.addEventListener('click', () => this.dialog.close());
    this.reason.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); this.submit(); } });
    this.dialog.addEventListener('close', () => { this.name = ''; this.opener?.focus?.(); });
    this.fillChoices();
  }

  /** The host's longest shelve (seconds), from its full alarms message. */
  setMaximum(seconds) {
    if (!(seconds > 0) || seconds === this.maxSeconds) return;
    this.maxSeconds = seconds;
    this.fillChoices();
  }

  fillChoices() {
    const keep = Number(this.duration.value);
    this.duration.replaceChildren(...shelveChoices(this.maxSeconds).map((s) => el('option', { value: String(s), text: durationText(s) })));
    if (keep && [...this.duration.options].some((o) => Number(o.value) === keep)) this.duration.value = String(keep);
  }

  open(alarm, opener) {
    this.name = alarm.name;
    this.opener = opener;
    this.title.textContent = `Shelve alarm ${alarm.name}`;
    this.what.textContent = `P${alarm.priority} ${alarm.message}. While shelved it is not annunciated; when the time is up it is evaluated again.`;
    this.reason.value = '';
    this.error.textContent = '';
    this.reason.removeAttribute('aria-invalid');
    this.apply.disabled = false;
    if (!this.dialog.open) this.dialog.showModal();
    this.reason.focus();
  }

  submit() {
    if (!this.name) return;
    const name = this.name;
    this.error.textContent = '';
    this.reason.removeAttribute('aria-invalid');
    const sent = this.send(name, Number(this.duration.value), this.reason.value, (err, o) => {
      if (this.name !== name) return;
      this.refused(o?.lost ? 'the connection was lost.' : String(err).replace(/^alarm: /, ''));
    });
    if (!sent) this.refused('not connected to the host.');
  }

  refused(why) {
    this.error.textContent = `Not shelved: ${why}`;
    this.reason.setAttribute('aria-invalid', 'true');
    this.reason.focus();
  }

  /** The alarm's new status came: the form is done once it shows as shelved. */
  noteStatus(a) {
    if (this.dialog.open && a.name === this.name && a.shelved) this.dialog.close();
  }
}
