// A new lamp's state labels from the add dialog ("Stopped, Running"): its
// starting document with the labels on its states in order, so a lamp with
// labels takes one field instead of the inspector. Pure.

/** `text` split at commas into labels, blanks left out. */
export function labelsFrom(text) { return String(text ?? '').split(',').map((s) => s.trim()).filter(Boolean).slice(0, 16); }

/** A copy of lamp document `doc` with `labels` on its states, in order; null when it has no states. */
export function withStateLabels(doc, labels) {
  const copy = structuredClone(doc);
  const settings = copy?.components?.find((c) => Array.isArray(c?.settings?.states))?.settings;
  if (!settings || !labels.length) return null;
  labels.forEach((label, i) => { if (settings.states[i]) settings.states[i].label = label; });
  return copy;
}
