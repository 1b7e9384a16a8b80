// Which view of the dashboard this user gets: the full one (engineers, and
// everyone when the host has no users), the operator view (a role that may
// not build the dashboard: no editing chrome at all), or the kiosk view
// (?kiosk, for wall screens: the operator view without header buttons, full
// screen where the browser allows it). The page's CSS hides by body[data-view].

/** 'full', 'operator' or 'kiosk' for this address and session. */
export function viewFor({ search = location.search, access = null } = {}) {
  if (new URLSearchParams(search).has('kiosk')) return 'kiosk';
  if (access?.enabled && access.may?.build === false) return 'operator';
  return 'full';
}

/** Applies the view to the page and the app (the editor asks app.view). */
export function applyView(app, access) {
  const view = viewFor({ access });
  app.view = view;
  document.body.dataset.view = view;
  if (view !== 'full') {
    // Out of the page, not only out of sight: nothing of it can be reached or announced.
    for (const id of ['edit-mode', 'save', 'theme-toggle', 'edit-bar']) {
      const n = document.getElementById(id);
      if (n) n.hidden = true;
    }
    if (app.editor?.editing) app.editor.setEditing(false);
  }
  app.editor?.updateToggle();
  followHeaderHeight();
  if (view === 'kiosk') askFullScreen();
  return view;
}

/**
 * The alarm banner sticks under the header, whatever the header's height;
 * what the page scrolls to (focus, links) comes out below both.
 */
function followHeaderHeight() {
  const top = document.querySelector('header.top');
  if (!top) return;
  const banner = document.getElementById('alarm-banner');
  const root = document.documentElement.style;
  const set = () => {
    const h = Math.round(top.getBoundingClientRect().height);
    const b = banner && !banner.hidden ? Math.round(banner.getBoundingClientRect().height) : 0;
    root.setProperty('--top-h', `${h}px`);
    root.setProperty('--sticky-h', `${h + b}px`);
  };
  // A banner cut to its height on a phone scrolls in itself, so the keyboard can reach it.
  const scrollable = () => {
    if (!banner) return;
    if (banner.scrollHeight > banner.clientHeight + 1) banner.tabIndex = 0;
    else banner.removeAttribute('tabindex');
  };
  set();
  scrollable();
  const ro = new ResizeObserver(() => { set(); scrollable(); });
  ro.observe(top);
  if (banner) {
    ro.observe(banner);
    new MutationObserver(scrollable).observe(banner, { childList: true, subtree: true, characterData: true });
  }
}

/** Browsers go full screen only on a user's gesture: the first touch, click or key asks. */
function askFullScreen() {
  const ask = () => {
    removeEventListener('pointerdown', ask, true);
    removeEventListener('keydown', ask, true);
    if (!document.fullscreenElement) document.documentElement.requestFullscreen?.({ navigationUI: 'hide' }).catch(() => { /* not allowed here: the page stays as it is */ });
  };
  addEventListener('pointerdown', ask, true);
  addEventListener('keydown', ask, true);
}
