// The inline marks of a help text: **bold** and `code`. Answers the text's pieces in order, each
// {mark: 'b', 'code' or null, text}; a mark without its closing pair stays plain text.
const MARKS = /\*\*(.+?)\*\*|`(.+?)`/g;

export function inlineMarks(text) {
  const pieces = [];
  let at = 0;
  for (const m of text.matchAll(MARKS)) {
    if (m.index > at) pieces.push({ mark: null, text: text.slice(at, m.index) });
    pieces.push(m[1] !== undefined ? { mark: 'b', text: m[1] } : { mark: 'code', text: m[2] });
    at = m.index + m[0].length;
  }
  if (at < text.length) pieces.push({ mark: null, text: text.slice(at) });
  return pieces;
}
