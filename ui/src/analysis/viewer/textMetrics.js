// Display columns of text on the monospace grid: zero-width joiners and combining marks take no
// column, East Asian wide characters and most emoji take two, everything else one. Indices are
// UTF-16 code units, the page's own string indexing.

const ZERO_WIDTH = [
  [0x200b, 0x200d], [0xfeff, 0xfeff], [0x0300, 0x036f], [0x0483, 0x0489], [0x0591, 0x05bd],
  [0x0610, 0x061a], [0x064b, 0x065f], [0x1ab0, 0x1aff], [0x1dc0, 0x1dff], [0x20d0, 0x20ff],
  [0xfe20, 0xfe2f],
];
const DOUBLE_WIDTH = [
  [0x1100, 0x115f], [0x2e80, 0x303e], [0x3041, 0x33ff], [0x3400, 0x4dbf], [0x4e00, 0x9fff],
  [0xa000, 0xa4cf], [0xac00, 0xd7a3], [0xf900, 0xfaff], [0xfe10, 0xfe19], [0xfe30, 0xfe6f],
  [0xff00, 0xff60], [0xffe0, 0xffe6], [0x1f300, 0x1f64f], [0x1f900, 0x1f9ff], [0x20000, 0x3fffd],
];

const inRanges = (cp, ranges) => ranges.some(([lo, hi]) => cp >= lo && cp <= hi);

export function codePointWidth(cp) {
  if (cp < 0x0300) return 1; // the common case: ASCII and Latin-1
  if (inRanges(cp, ZERO_WIDTH)) return 0;
  if (inRanges(cp, DOUBLE_WIDTH)) return 2;
  return 1;
}

// Calls `visit(codePoint, index, unitLength)` for each code point; stops when it answers false.
export function forEachCodePoint(text, visit) {
  for (let i = 0; i < text.length;) {
    const cp = text.codePointAt(i);
    const units = cp > 0xffff ? 2 : 1;
    if (visit(cp, i, units) === false) return;
    i += units;
  }
}

export function displayWidth(text) {
  let columns = 0;
  for (let i = 0; i < text.length; i += 1) {
    const unit = text.charCodeAt(i);
    if (unit < 0x0300) { columns += 1; continue; }
    const cp = text.codePointAt(i);
    if (cp > 0xffff) i += 1;
    columns += codePointWidth(cp);
  }
  return columns;
}

export function columnOfIndex(text, index) {
  const stop = Math.min(index, text.length);
  let columns = 0;
  forEachCodePoint(text, (cp, i) => {
    if (i >= stop) return false;
    columns += codePointWidth(cp);
    return true;
  });
  return columns;
}

export function indexAtColumn(text, column) {
  if (column <= 0) return 0;
  let columns = 0;
  let found = text.length;
  forEachCodePoint(text, (cp, i) => {
    const next = columns + codePointWidth(cp);
    if (next > column) {
      found = i;
      return false;
    }
    columns = next;
    return true;
  });
  return found;
}
