// Table viewer geometry: column widths, hit zones of the header, the visible row range and the
// text of a selected rectangle.

export const HEADER_HEIGHT = 30;
export const MIN_COLUMN_WIDTH = 52;
export const MAX_COLUMN_WIDTH = 4000;
export const GLYPH_ZONE = 44;
export const RESIZE_HANDLE = 6;
export const SAMPLE_ROWS = 400;
export const SAMPLE_CHARS = 300;

export const clampWidth = (w) => Math.min(MAX_COLUMN_WIDTH, Math.max(MIN_COLUMN_WIDTH, w));

// Widths stretched to a wider viewport, rounded down; unchanged otherwise.
export function stretchWidths(widths, viewportWidth) {
  const sum = widths.reduce((a, b) => a + b, 0);
  if (viewportWidth <= 40 || sum <= 0 || sum >= viewportWidth) return widths;
  return widths.map((w) => Math.floor((w * viewportWidth) / sum));
}

// Widths measured from the header and the first sampled rows; `measure(text, bold)` gives px,
// or is null without a measuring context.
export function measureWidths(columns, rows, measure) {
  if (!measure) return columns.map(() => 160);
  return columns.map((c) => {
    let widest = measure(c.header, true) + 64;
    for (const row of rows.slice(0, SAMPLE_ROWS)) {
      const value = String(row?.values?.[c.captureRef] ?? '').slice(0, SAMPLE_CHARS);
      widest = Math.max(widest, measure(value, false) + 20);
    }
    return clampWidth(Math.ceil(widest));
  });
}

export function columnEdges(widths) {
  const edges = [0];
  for (const w of widths) edges.push(edges[edges.length - 1] + w);
  return edges;
}

// Column index at content x, or -1.
export function columnAt(edges, x) {
  for (let i = 0; i + 1 < edges.length; i += 1) if (x >= edges[i] && x < edges[i + 1]) return i;
  return -1;
}

// What a header press at content x hits: {kind: 'resize'|'sort'|'filter'|null, column}.
export function headerHit(edges, x) {
  for (let i = 0; i + 1 < edges.length; i += 1) {
    if (Math.abs(x - edges[i + 1]) <= RESIZE_HANDLE) return { kind: 'resize', column: i };
  }
  const column = columnAt(edges, x);
  if (column < 0) return { kind: null, column };
  const right = edges[column + 1];
  if (edges[column + 1] - edges[column] < MIN_COLUMN_WIDTH) return { kind: null, column };
  if (x >= right - 44 && x < right - 24) return { kind: 'sort', column };
  if (x >= right - 22 && x < right - 2) return { kind: 'filter', column };
  return { kind: null, column };
}

export function visibleRowRange(scrollTop, viewportHeight, rowHeight, totalRows) {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight));
  const count = Math.max(1, Math.ceil((viewportHeight - HEADER_HEIGHT) / rowHeight) + 2);
  return { first, end: Math.min(totalRows, first + count) };
}

export const maxScrollTop = (contentHeight, viewportHeight) => Math.max(0, contentHeight - (viewportHeight - HEADER_HEIGHT));

// The selection as text: cells joined with tabs, rows with line feeds; `rowAt(i)` answers a row
// or undefined outside the loaded window.
export function selectionText(bounds, columns, rowAt) {
  if (!bounds) return '';
  const lines = [];
  for (let r = bounds.rowStart; r <= bounds.rowEnd; r += 1) {
    const row = rowAt(r);
    const cells = [];
    for (let c = bounds.colStart; c <= bounds.colEnd; c += 1) cells.push(String(row?.values?.[columns[c]?.captureRef] ?? ''));
    lines.push(cells.join('\t'));
  }
  return lines.join('\n');
}

// A text shortened to `maxWidth` with `ellipsis`, keeping at least one character.
export function fitText(value, maxWidth, measure, ellipsis) {
  if (measure(value) <= maxWidth) return value;
  let chars = [...value];
  while (chars.length > 1 && measure(chars.join('')) > maxWidth) chars = chars.slice(0, -1);
  if (chars.length > 1) chars = chars.slice(0, -1);
  return chars.join('') + ellipsis;
}
