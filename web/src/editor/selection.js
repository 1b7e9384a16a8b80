// The items chosen in edit mode (blocks, trend panels and other items, by
// name: one name space): a click chooses one, Shift or Ctrl + click adds or
// takes away one, each item's Select button does the same by keyboard. The
// chosen items are copied, duplicated, moved and removed together.

export class Selection {
  /**
   * `onChange(names)` hears every change.
   * @param {(names: Set<string>) => void} [onChange]
   */
  constructor(onChange = () => {}) {
    this.names = new Set();
    this.onChange = onChange;
  }

  has(name) { return this.names.has(name); }
  get size() { return this.names.size; }

  /** Only `name` chosen (a plain click). */
  only(name) { this.names = new Set([name]); this.onChange(this.names); }

  /** `name` added, or taken away when it was chosen. */
  toggle(name) {
    if (!this.names.delete(name)) this.names.add(name);
    this.onChange(this.names);
  }

  clear() { if (!this.names.size) return; this.names.clear(); this.onChange(this.names); }

  /** The chosen ones of `items`, in their order. */
  of(items) { return items.filter((it) => this.names.has(it.name)); }
}
