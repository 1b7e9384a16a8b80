// A status line of the page header kept up to date by asking the host every
// few seconds (the broker, the devices, the journals): one poll loop for all.

import { hostFetch } from '../core/http.js';

/**
 * Polls `url` and shows in `el` what `viewOf(answer)` gives ({state, text,
 * title}; null hides it). A refused answer hides it unless `keepWhenRefused`;
 * an unreachable host shows `unreachableView` when one is given and the line
 * is showing (the connection status says the rest). Returns a function that
 * stops it.
 */
export function pollStatus(el, url, { viewOf, keepWhenRefused = false, unreachableView = null, everyMs = 3000, fetchImpl = hostFetch }) {
  if (!el) return () => {};
  let timer = 0;
  let stopped = false;
  const show = (view) => {
    el.hidden = !view;
    if (!view) return;
    el.dataset.state = view.state;
    el.textContent = view.text;
    el.title = view.title;
  };
  const poll = async () => {
    try {
      const r = await fetchImpl(url, { fresh: true });
      if (r.ok) show(viewOf(await r.json()));
      else if (!keepWhenRefused) show(null);
    } catch {
      if (unreachableView && !el.hidden) show(unreachableView);
    }
    if (!stopped) timer = setTimeout(poll, everyMs);
  };
  poll();
  return () => { stopped = true; clearTimeout(timer); };
}
