// Entry point of index.html (a file of its own: the page allows no inline scripts).
import { start } from './app.js';
import { startMqttStatus } from '../status/mqtt-status.js';
import { startJournalStatus } from '../status/journal-status.js';
import { historyStatusView, showHistoryStatus } from '../status/history-status.js';
import { startDeviceStatus } from '../status/device-status.js';
import { loadAccess } from '../access/access.js';
import { applyView } from './view.js';
import { installUnavailableTips } from '../ui/unavailable.js';

// ?fake runs the page against an in-page stand-in of the host.
if (new URLSearchParams(location.search).has('fake')) {
  const { installFakeHost } = await import('../../dev/fake-host.js');
  installFakeHost();
}
// The session first: without one the host answers nothing but the login page.
const access = await loadAccess();
if (access) {
  installUnavailableTips();
  const app = start();
  access.attach(app);
  applyView(app, access);
  if (!new URLSearchParams(location.search).has('fake')) {
    startMqttStatus(document.getElementById('mqtt-status'));
    const historyLine = document.getElementById('history-status');
    startJournalStatus(document.getElementById('journal-status'), {
      onStates: (s) => app.alarms?.showJournal(s.alarms),
      onHealth: (h) => showHistoryStatus(historyLine, historyStatusView(h.history)),
    });
    startDeviceStatus(document.getElementById('device-status'));
  }
}
