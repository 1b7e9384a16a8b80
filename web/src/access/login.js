// The login page: sends the name and password to the host and, once it
// answers with a session, goes back to the page the user asked for.

import { hostFetch } from '../core/http.js';

const form = document.getElementById('login-form');
const user = /** @type {HTMLInputElement} */ (document.getElementById('login-user'));
const password = /** @type {HTMLInputElement} */ (document.getElementById('login-password'));
const message = document.getElementById('login-message');
const submit = /** @type {HTMLButtonElement} */ (document.getElementById('login-submit'));

try {
  const t = localStorage.getItem('vx-theme');
  if (t) document.documentElement.dataset.theme = t;
} catch { /* private mode */ }

/**
 * Only a page of this site: `next` is read the way the browser will read
 * it (it drops tabs and newlines and takes a backslash for a slash), and
 * anything that lands on another origin goes to the start page. The answer
 * is the whole address: a bare path such as `//evil.example` (left by
 * `/.//evil.example`) would itself be read as another host.
 */
function nextPage() {
  const next = new URLSearchParams(location.search).get('next');
  if (!next) return '/';
  let target;
  try {
    target = new URL(next, location.origin);
  } catch {
    return '/';
  }
  if (target.origin !== location.origin) return '/';
  return target.href;
}

function say(text) { message.textContent = text; }

/** What the login page says of a session that ended, by the host's reason code. */
export function endedText(reason, idleMinutes) {
  switch (reason) {
    case 'restart': return 'Your session ended: the host was restarted and sessions could not be kept.';
    case 'revoked': return 'Your session ended: you were signed out by an engineer.';
    case 'idle': return idleMinutes > 0 ? `Your session ended: it expired after ${idleMinutes} minutes idle.` : 'Your session ended: it expired after a time idle.';
    case 'max-age': return 'Your session ended: it reached its longest allowed age.';
    case 'changed': return 'Your session ended: your password or role changed.';
    case 'logout': return 'Your session ended: you logged out.';
    default: return 'Your session ended. Log in again to carry on.';
  }
}

{
  const q = new URLSearchParams(location.search);
  const ended = q.get('ended');
  const note = document.getElementById('login-ended');
  if (ended && note) {
    note.textContent = endedText(ended, Number(q.get('idle')) || 0);
    note.hidden = false;
  }
}

form.addEventListener('submit', async (event) => {
  event.preventDefault();
  if (!user.value || !password.value) { say('Enter your user name and password.'); (user.value ? password : user).focus(); return; }
  submit.disabled = true;
  say('');
  try {
    const r = await hostFetch('/api/login', { method: 'POST', json: { user: user.value, password: password.value } });
    if (r.ok) { location.replace(nextPage()); return; }
    password.value = '';
    if (r.status === 401) say('Wrong user name or password.');
    else {
      const body = await r.json().catch(() => ({}));
      say(body.error ? `The host refused: ${body.error}.` : `The host refused (HTTP ${r.status}).`);
    }
    password.focus();
  } catch {
    say('The host cannot be reached. Check the connection and try again.');
  } finally {
    submit.disabled = false;
  }
});
user.focus();
