// The one way the page says that a control cannot be used now, and why:
// it looks disabled, stays focusable, and shows its reason in a tip on focus
// and on hover (also read out as its description). Every control the page
// disables goes through setUnavailable; a button so marked does nothing when
// clicked but show its reason.

const TIP_ID = 'unavailable-tip';
let tip = null;
let tipFor = null;

/** Marks `el` unavailable for `reason` (text), or available again (''). */
export function setUnavailable(el, reason) {
  if (!el) return;
  if (reason) {
    el.setAttribute('aria-disabled', 'true');
    el.dataset.reason = reason;
    el.title = reason;
    el.classList.add('unavailable');
    if (tipFor === el) showTip(el);
    return;
  }
  if (!el.classList.contains('unavailable')) return;
  el.removeAttribute('aria-disabled');
  delete el.dataset.reason;
  el.removeAttribute('title');
  el.classList.remove('unavailable');
  if (tipFor === el) hideTip();
}

/** Whether `el` is marked unavailable. */
export const isUnavailable = (el) => !!el?.classList.contains('unavailable');

function showTip(el, { hover = false } = {}) {
  if (!tip) return;
  if (tipFor && tipFor !== el) hideTip();
  tipFor = el;
  tip.textContent = el.dataset.reason;
  tip.hidden = false;
  // Read out with the control while the tip is up.
  const described = (el.getAttribute('aria-describedby') || '').split(/\s+/).filter(Boolean);
  if (!described.includes(TIP_ID)) el.setAttribute('aria-describedby', [...described, TIP_ID].join(' '));
  // Under the pointer the native tooltip would say it a second time.
  if (hover) el.removeAttribute('title');
  const r = el.getBoundingClientRect();
  const t = tip.getBoundingClientRect();
  const below = r.bottom + 6 + t.height <= innerHeight;
  tip.style.left = `${Math.max(4, Math.min(innerWidth - t.width - 4, r.left + r.width / 2 - t.width / 2))}px`;
  tip.style.top = `${below ? r.bottom + 6 : Math.max(4, r.top - 6 - t.height)}px`;
}

function hideTip() {
  if (!tip || !tipFor) return;
  const el = tipFor;
  tipFor = null;
  tip.hidden = true;
  const rest = (el.getAttribute('aria-describedby') || '').split(/\s+/).filter((id) => id && id !== TIP_ID);
  if (rest.length) el.setAttribute('aria-describedby', rest.join(' '));
  else el.removeAttribute('aria-describedby');
  if (el.dataset.reason) el.title = el.dataset.reason;
}

const marked = (target) => (target instanceof Element ? target.closest('.unavailable') : null);

/** Puts the tip into the page and follows focus and the pointer (once per page). */
export function installUnavailableTips(doc = document) {
  if (tip) return;
  tip = doc.createElement('div');
  tip.id = TIP_ID;
  tip.className = 'unavailable-tip';
  tip.setAttribute('role', 'tooltip');
  tip.hidden = true;
  // Inside the header's landmark (it is placed on the screen, not in the flow).
  (doc.querySelector('header.top') || doc.body).append(tip);
  doc.addEventListener('focusin', (e) => { const el = marked(e.target); if (el) showTip(el); else hideTip(); });
  doc.addEventListener('focusout', (e) => { if (marked(e.target) === tipFor && !tipFor?.matches(':hover')) hideTip(); });
  doc.addEventListener('pointerover', (e) => { const el = marked(e.target); if (el) showTip(el, { hover: true }); });
  doc.addEventListener('pointerout', (e) => {
    const el = marked(e.target);
    if (el && el === tipFor && !(e.relatedTarget instanceof Node && el.contains(e.relatedTarget)) && doc.activeElement !== el) hideTip();
  });
  addEventListener('scroll', () => { if (tipFor && doc.activeElement !== tipFor) hideTip(); else if (tipFor) showTip(tipFor); }, { passive: true });
  // A marked button or link does nothing but say why (the controls on the blocks say it themselves).
  doc.addEventListener('click', (e) => {
    const el = marked(e.target);
    if (!el || !el.matches('button, a')) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    showTip(el);
  }, { capture: true });
}
