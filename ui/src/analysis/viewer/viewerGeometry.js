// Layout of the text canvas on the monospace grid, and the walk over the rows it shows.

export const SCROLLBAR_WIDTH = 14;
export const HSCROLL_HEIGHT = 12;
export const TEXT_PADDING = 8;
export const MIN_THUMB = 30;

// `charWidth` is the measured width of "M"; sizes are CSS pixels.
export function computeGeometry({ charWidth, fontSizePx, totalLines, showLineNumbers, width, height }) {
  const rowHeight = Math.ceil(1.4 * fontSizePx);
  const digits = Math.max(4, String(Math.max(0, Math.floor(totalLines))).length) + 1;
  const gutter = showLineNumbers ? digits * charWidth + 8 + 12 : 0;
  const textWidth = width - gutter - SCROLLBAR_WIDTH;
  return {
    charWidth,
    rowHeight,
    digits,
    gutter,
    textWidth,
    visibleRows: Math.floor(height / rowHeight),
    wrapWidth: Math.max(10, Math.floor((textWidth - TEXT_PADDING) / charWidth)),
    visibleColumns: Math.max(1, Math.floor((textWidth - TEXT_PADDING) / charWidth)),
  };
}

// Rows from `scrollLine` (its first `subLineOffset` sub-lines skipped) while the row top stays
// above `height`. `visit(row)` gets {line, sub, top, text} and may answer false to stop. Answers
// the line after the last one walked.
export function walkRows({ scrollLine, subLineOffset, totalLines, rowHeight, height, getLine, subLinesOf }, visit) {
  let top = 0;
  let line = scrollLine;
  let skip = subLineOffset;
  while (top < height && line < totalLines) {
    const text = getLine(line) ?? '';
    const subs = subLinesOf(line, text);
    for (let s = Math.min(skip, subs.length - 1); s < subs.length && top < height; s += 1) {
      if (visit({ line, sub: subs[s], top, text }) === false) return line;
      top += rowHeight;
    }
    skip = 0;
    line += 1;
  }
  return line;
}

// Vertical thumb of a track of `trackHeight`: {height, top}.
export function verticalThumb({ visibleRows, totalLines, scrollLine, maxScrollLine, trackHeight }) {
  const fraction = Math.min(1, Math.max(visibleRows / totalLines, 0.02)); // never taller than its track
  const height = Math.max(fraction * trackHeight, MIN_THUMB);
  const position = maxScrollLine === 0 ? 0 : scrollLine / maxScrollLine;
  return { height, top: position * (trackHeight - height) };
}

// Selected UTF-16 range of a line of `length` for a selection in document order, or null.
export function selectedRange(selection, line, length) {
  if (!selection) return null;
  const { start, end } = selection;
  if (line < start.line || line > end.line) return null;
  const from = line === start.line ? start.char : 0;
  const to = line === end.line ? end.char : length;
  return to > from ? { from, to } : null;
}

// Every occurrence of `query` in `text`: [{from, to}].
export function searchMatches(text, query, caseInsensitive) {
  const q = (query ?? '').trim();
  if (q === '' || text === '') return [];
  const hay = caseInsensitive ? text.toLowerCase() : text;
  const needle = caseInsensitive ? q.toLowerCase() : q;
  const found = [];
  let at = hay.indexOf(needle);
  while (at >= 0) {
    found.push({ from: at, to: at + needle.length });
    at = hay.indexOf(needle, at + Math.max(1, needle.length));
  }
  return found;
}

export const positionBefore = (a, b) => a.line < b.line || (a.line === b.line && a.char < b.char);
export function orderedSelection(anchor, head) {
  if (!anchor || !head) return null;
  return positionBefore(head, anchor) ? { start: head, end: anchor } : { start: anchor, end: head };
}
