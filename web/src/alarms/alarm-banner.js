// The alarm banner under the header: counts for the priorities that have
// alarms (none said when none has), the newest alarm waiting for
// acknowledgement with a button that acknowledges it in one click, and a
// button that opens the alarm panel. A refusal of the host is said in the
// banner itself, where the click was.

import { setUnavailable } from '../ui/unavailable.js';

/** "P2: 1 unacknowledged, 1 active" for each priority with an active or unacknowledged alarm, highest first. */
export function countParts(counts) {
  return [1, 2, 3, 4].filter((p) => counts[p] && (counts[p].unacknowledged > 0 || counts[p].active > 0))
    .map((p) => `P${p}: ${counts[p].unacknowledged} unacknowledged, ${counts[p].active} active`);
}

export class AlarmBanner {
  /** `onAck(name, onRefused)` and `onOpen()` act for the banner's buttons. */
  constructor(root, { onAck, onOpen }) {
    this.root = root;
    root.replaceChildren();
    const text = document.createElement('div');
    text.className = 'alarm-banner-text';
    this.counts = document.createElement('p');
    this.counts.className = 'alarm-counts';
    this.newest = document.createElement('p');
    this.newest.className = 'alarm-newest';
    text.append(this.counts, this.newest);
    const tools = document.createElement('div');
    tools.className = 'alarm-banner-tools';
    this.ack = document.createElement('button');
    this.ack.type = 'button';
    this.ack.id = 'alarm-ack-newest';
    this.ack.textContent = 'Acknowledge newest';
    this.ack.hidden = true;
    this.open = document.createElement('button');
    this.open.type = 'button';
    this.open.id = 'alarm-banner-open';
    this.open.textContent = 'Alarm list';
    this.open.setAttribute('aria-haspopup', 'dialog');
    tools.append(this.ack, this.open);
    this.note = document.createElement('p');
    this.note.id = 'alarm-banner-note';
    this.note.className = 'alarm-banner-note';
    this.note.hidden = true;
    root.append(text, tools, this.note);
    this.ack.addEventListener('click', () => {
      const name = this.ack.dataset.name;
      if (!name) return;
      this.say('');
      onAck(name, (why) => this.say(`Not acknowledged: ${why}`));
    });
    this.open.addEventListener('click', () => onOpen(this.open));
  }

  /** A refusal or an outcome, in the banner ('' clears it). */
  say(text) {
    this.note.textContent = text;
    this.note.hidden = !text;
  }

  /** Draws from the counts, the newest unacknowledged alarm (or null) and the reason the user may not acknowledge (''). */
  render({ counts, newest, connected, ackReason, time }) {
    const parts = countParts(counts);
    // States the host can no longer confirm are said to be so, never shown as live.
    const lead = connected ? 'Alarms' : 'Alarms as last known (not connected)';
    // No counts at all when no priority has an alarm: a row of zeros says nothing.
    const line = parts.length ? `${lead} — ${parts.join(' · ')}` : connected ? '' : lead;
    if (this.counts.textContent !== line) this.counts.textContent = line;
    this.counts.hidden = !line;
    const text = newest ? `Newest unacknowledged: P${newest.priority} ${newest.message} (${newest.name}, ${time(newest.raised)})` : 'No alarm waits for acknowledgement.';
    if (this.newest.textContent !== text) this.newest.textContent = text;
    this.ack.hidden = !newest;
    // What the banner said of the last click stays until another alarm is the newest.
    if ((newest?.name || '') !== this.lastNewest) this.say('');
    this.lastNewest = newest?.name || '';
    if (newest) {
      this.ack.dataset.name = newest.name;
      this.ack.setAttribute('aria-label', `Acknowledge newest: ${newest.message} (${newest.name})`);
      setUnavailable(this.ack, ackReason);
    } else {
      delete this.ack.dataset.name;
    }
    const waiting = [1, 2, 3, 4].reduce((s, p) => s + (counts[p]?.unacknowledged || 0), 0);
    this.open.textContent = waiting ? `Alarm list (${waiting} unacknowledged)` : 'Alarm list';
  }
}
