// The alarm list as a panel over the dashboard, opened from anywhere: the
// header's Alarms button (with the count waiting), the banner, or Alt+A.
// A modal dialog (focus goes in and comes back, Escape or Close ends it);
// the list itself is moved into it while open and back under the blocks
// after, so its filters and page stay as they were.

export class AlarmOverlay {
  constructor({ list, headerButton }) {
    this.list = list;
    this.headerButton = headerButton;
    /** @type {(() => void) | undefined} set by the panel: draws the list again where it came back */
    this.onRestore = undefined;
    this.home = document.createComment('alarm list');
    list.before(this.home);
    this.dialog = document.createElement('dialog');
    this.dialog.id = 'alarm-panel';
    this.dialog.className = 'alarm-panel';
    this.dialog.setAttribute('aria-labelledby', 'alarms-title');
    const bar = document.createElement('div');
    bar.className = 'alarm-panel-bar';
    this.closeBtn = document.createElement('button');
    this.closeBtn.type = 'button';
    this.closeBtn.id = 'alarm-panel-close';
    this.closeBtn.textContent = 'Close';
    this.closeBtn.setAttribute('aria-label', 'Close the alarm list');
    bar.append(this.closeBtn);
    this.dialog.append(bar);
    document.body.append(this.dialog);
    this.closeBtn.addEventListener('click', () => this.close());
    this.dialog.addEventListener('close', () => this.restore());
    headerButton?.addEventListener('click', () => this.open(headerButton));
    addEventListener('keydown', (e) => {
      // By the key's place, so that a layout whose Alt+A types a letter still opens it.
      if (e.altKey && !e.ctrlKey && !e.metaKey && e.code === 'KeyA') {
        e.preventDefault();
        if (this.isOpen) this.close(); else this.open(document.activeElement);
      }
    });
  }

  get isOpen() { return this.dialog.open; }

  open(opener) {
    if (this.isOpen) return;
    this.opener = opener instanceof HTMLElement ? opener : null;
    this.dialog.append(this.list);
    this.list.hidden = false;
    this.list.dataset.place = 'panel';
    this.dialog.showModal();
    // The first thing to do is in the list; Close is always there to leave.
    (this.list.querySelector('#alarm-table button[data-action]:not(.unavailable)') || this.closeBtn).focus();
  }

  close() { if (this.isOpen) this.dialog.close(); }

  restore() {
    this.home.after(this.list);
    delete this.list.dataset.place;
    this.onRestore?.();
    if (this.opener?.isConnected) this.opener.focus();
    this.opener = null;
  }

  /** The header button's count of alarms waiting for acknowledgement; hidden when the model has no alarms. */
  setCount(waiting, hasAlarms) {
    const b = this.headerButton;
    if (!b) return;
    b.hidden = !hasAlarms;
    const text = waiting ? `Alarms (${waiting})` : 'Alarms';
    if (b.textContent !== text) b.textContent = text;
    b.title = `${waiting ? `${waiting} alarm${waiting === 1 ? '' : 's'} waiting for acknowledgement. ` : ''}Opens the alarm list (Alt+A).`;
  }
}
