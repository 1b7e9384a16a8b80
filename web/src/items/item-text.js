// An item's formatted text as DOM nodes: paragraphs (a blank line between),
// line breaks, **bold** and *italic*. Built from text nodes only, never
// from HTML, so whatever an engineer typed stays text.

/** The nodes of one paragraph's line: text with **bold** and *italic* runs. */
function inline(line) {
  const out = [];
  const re = /\*\*([^*]+)\*\*|\*([^*]+)\*/g;
  let at = 0;
  for (let m = re.exec(line); m; m = re.exec(line)) {
    if (m.index > at) out.push(document.createTextNode(line.slice(at, m.index)));
    const e = document.createElement(m[1] !== undefined ? 'strong' : 'em');
    e.textContent = m[1] ?? m[2];
    out.push(e);
    at = m.index + m[0].length;
  }
  if (at < line.length) out.push(document.createTextNode(line.slice(at)));
  return out;
}

/** `text` as <p> elements. */
export function formattedText(text) {
  const paragraphs = String(text ?? '').replace(/\r\n?/g, '\n').split(/\n\s*\n/).filter((p) => p.trim());
  return paragraphs.map((p) => {
    const e = document.createElement('p');
    p.split('\n').forEach((line, i) => {
      if (i) e.append(document.createElement('br'));
      e.append(...inline(line));
    });
    return e;
  });
}
