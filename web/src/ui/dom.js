// Building HTML elements for the page's forms and panels.

/**
 * A new `tag` element: `attrs` are attributes, except `text` (its text) and
 * `on…` (event listeners); `children` are appended in order.
 */
export function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v);
  }
  e.append(...children);
  return e;
}
