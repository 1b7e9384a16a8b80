// The inspector's binding field: which value the block shows or sets, chosen
// from the values that fit its kind (a display shows a signal, a control
// sets a parameter or variable). "Bind" is an edit of its own (rebind_block),
// on the editor's undo history like every other; the refusal shows under the
// field.

/** The values a block bound as `kind` may be bound to: [[binding kind, name], ...]. */
export function fittingValues(kind, names) {
  if (kind === 'signal') return (names.signals || []).map((n) => ['signal', n]);
  if (kind === 'parameter' || kind === 'variable') {
    return [...(names.parameters || []).map((n) => ['parameter', n]), ...(names.variables || []).map((n) => ['variable', n])];
  }
  return [];
}

/**
 * Adds the binding field for block `b` to `form` through `field(parent,
 * label, input)`; `app` gives the names and the editor.
 */
export function bindingField(form, b, app, field, onBound) {
  if (b.bindingKind === 'none' || !app.editor) {
    const out = document.createElement('output');
    out.textContent = b.bindingKind === 'none' ? 'not bound (standalone)' : `${b.bindingKind} ${b.bindingTarget}`;
    field(form, 'Binding', out);
    return;
  }
  // The form gives each field the element its error shows in (inspector.js).
  const select = /** @type {HTMLSelectElement & { errorEl: HTMLElement }} */ (document.createElement('select'));
  for (const [kind, name] of fittingValues(b.bindingKind, app.store.names)) {
    const o = document.createElement('option');
    o.value = JSON.stringify({ kind, target: name });
    o.textContent = `${kind} ${name}`;
    select.appendChild(o);
  }
  select.value = JSON.stringify({ kind: b.bindingKind, target: b.bindingTarget });
  select.dataset.member = 'target';
  // Choosing is no unapplied edit of the document: Bind sends it on its own.
  for (const type of ['input', 'change']) select.addEventListener(type, (e) => e.stopPropagation());
  field(form, 'Bound to', select);
  const bind = document.createElement('button');
  bind.type = 'button';
  bind.textContent = 'Bind';
  bind.id = 'inspector-bind';
  bind.setAttribute('aria-label', `Bind ${b.label} to the chosen value`);
  bind.addEventListener('click', () => {
    const binding = JSON.parse(select.value);
    select.errorEl.textContent = '';
    select.removeAttribute('aria-invalid');
    if (binding.kind === b.bindingKind && binding.target === b.bindingTarget) { select.errorEl.textContent = `Already bound to ${binding.target}.`; return; }
    const sent = app.editor.rebind(b, binding, (text, info) => {
      select.setAttribute('aria-invalid', 'true');
      select.errorEl.textContent = info?.lost ? 'The connection was lost; the block may not have been bound.' : info?.text || text;
    });
    if (!sent) { select.errorEl.textContent = app.connected ? 'Not allowed.' : 'Not connected to the host: nothing was changed.'; return; }
    onBound?.(b.name);
  });
  select.parentElement.insertBefore(bind, select.errorEl);
}
