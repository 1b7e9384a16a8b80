// Entry point of index.html (a file of its own: the page allows no inline scripts).
import { start } from './app.js';
import { startMqttStatus } from './mqtt-status.js';

// ?fake runs the page against an in-page stand-in of the host.
if (new URLSearchParams(location.search).has('fake')) {
  const { installFakeHost } = await import('./fake-host.js');
  installFakeHost();
}
start();
if (!new URLSearchParams(location.search).has('fake')) startMqttStatus(document.getElementById('mqtt-status'));
