// Table viewer geometry: column widths, hit zones of the header, the visible row range and the
// text of a selected rectangle.

export const HEADER_HEIGHT = 30;
export const MIN_COLUMN_WIDTH = 52;
export const MAX_COLUMN_WIDTH = 4000;
export const GLYPH_ZONE = 44;
export const RESIZE_HANDLE = 6;
export const SAMPLE_ROWS = 400;
export const SAMPLE_CHARS = 300;
// The web view's overlay scroll bars take no layout space, yet a press this close to the scrolling
// edge goes to the bar.
export const OVERLAY_SCROLLBAR_BAND = 21;

// Whether a press at (x, y) from the top left of the scrolling box `box` (its client, offset and
// scroll sizes) lands on one of its scroll bars: laid-out bars take the difference between the
// offset and client sizes, overlay ones the band along the edge, each only where the box scrolls.
export function onScrollBar(x, y, box) {
  const verticalBar = box.offsetWidth - box.clientWidth || OVERLAY_SCROLLBAR_BAND;
  const horizontalBar = box.offsetHeight - box.clientHeight || OVERLAY_SCROLLBAR_BAND;
  const onVertical = box.scrollHeight > box.clientHeight && x >= box.offsetWidth - verticalBar && x < box.offsetWidth;
  const onHorizontal = box.scrollWidth > box.clientWidth && y >= box.offsetHeight - horizontalBar && y < box.offsetHeight;
  return onVertical || onHorizontal;
}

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

// Wrap mode: the last column takes the rest of the viewport, at least 220 px.
export function fillLastColumn(widths, viewportWidth) {
  if (widths.length === 0) return widths;
  const others = widths.slice(0, -1).reduce((a, b) => a + b, 0);
  return [...widths.slice(0, -1), Math.max(220, viewportWidth - others)];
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

// What a header press at content x hits: {kind: 'resize'|'sort'|'filter'|null, column}. In wrap
// mode (`lastFills`) the last column fills the rest of the width and has no resize handle.
export function headerHit(edges, x, lastFills = false) {
  const handles = lastFills ? edges.length - 2 : edges.length - 1;
  for (let i = 0; i < handles; i += 1) {
    if (Math.abs(x - edges[i + 1]) <= RESIZE_HANDLE) return { kind: 'resize', column: i };
  }
  const column = columnAt(edges, x);
  if (column < 0) return { kind: null, column };
  // The header text sorts as its glyph does; only the filter glyph and the edge do otherwise.
  const right = edges[column + 1];
  if (x >= right - 2) return { kind: null, column };
  const wide = right - edges[column] >= MIN_COLUMN_WIDTH;
  if (wide && x >= right - 22) return { kind: 'filter', column };
  return { kind: 'sort', column };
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
  // The longest prefix of code points that fits, found by halving: a long cell measures a few
  // prefixes instead of one per character it is cut by.
  const chars = [...value];
  let fits = 1;
  let tooLong = chars.length;
  while (tooLong - fits > 1) {
    const mid = (fits + tooLong) >> 1;
    if (measure(chars.slice(0, mid).join('')) <= maxWidth) fits = mid;
    else tooLong = mid;
  }
  return chars.slice(0, fits > 1 ? fits - 1 : 1).join('') + ellipsis;
}

// Tables taller than this scroll over a native range of this height, the content offset mapped
// onto it in proportion: WebKit's layout units end near 33.5 million px, which a million rows
// of 30 px nearly reach.
export const MAX_NATIVE_SCROLL = 8_000_000;

// The native scroll range of a table `contentHeight` px high seen through `viewportHeight`:
// {spacer (px of content the spacer stands for), maxTop (largest content offset), maxNative,
//  toNative(offset), toContent(nativeTop), slack (the native move that shifts the scroll bar's
//  thumb by half a pixel: on a long table a wheel step moves it far less)}.
export function scrollMapping(contentHeight, viewportHeight) {
  const body = Math.max(0, viewportHeight - HEADER_HEIGHT);
  const spacer = Math.min(contentHeight, MAX_NATIVE_SCROLL);
  const maxTop = Math.max(0, contentHeight - body);
  const maxNative = Math.max(0, spacer - body);
  const ratio = maxNative > 0 && maxTop > maxNative ? maxTop / maxNative : 1;
  return {
    spacer, maxTop, maxNative,
    toNative: (offset) => offset / ratio,
    toContent: (nativeTop) => Math.min(maxTop, Math.max(0, nativeTop * ratio)),
    slack: body > 0 ? Math.max(1, maxNative / body / 2) : 1,
  };
}

// Whether the native scroll at `current` must be written as `wanted`: only when the thumb would
// show the move, and always to reach either end.
export function nativeScrollMoves(map, current, wanted) {
  const off = Math.abs(current - wanted);
  const atEnd = wanted <= 0 || wanted >= map.maxNative;
  return off >= map.slack || (atEnd && off >= 1);
}

// Rows on either side of the view whose wrapped heights are kept measured: the whole window of
// a paged table, a bounded stretch of a table that holds all its rows.
export const WRAP_MEASURE_MARGIN = 360;

// Row heights of a wrapped table and their running sums. Heights start at `rowHeight`; `grow`
// keeps the measured ones, and `settle` rebuilds the sums from the first changed row only.
export function createRowHeights(rowHeight) {
  let heights = new Float64Array(0);
  let tops = new Float64Array(1);
  let count = 0;
  let dirtyFrom = 0;

  function resize(n) {
    if (n > heights.length) {
      const capacity = Math.max(n, heights.length * 2, 1024);
      const nextHeights = new Float64Array(capacity);
      nextHeights.set(heights.subarray(0, count));
      const nextTops = new Float64Array(capacity + 1);
      nextTops.set(tops.subarray(0, count + 1));
      heights = nextHeights;
      tops = nextTops;
    }
    if (n > count) heights.fill(rowHeight, count, n);
    dirtyFrom = Math.min(dirtyFrom, count, n);
    count = n;
  }

  function set(i, h) {
    if (i < 0 || i >= count || heights[i] === h) return false;
    heights[i] = h;
    dirtyFrom = Math.min(dirtyFrom, i);
    return true;
  }

  function settle() {
    for (let i = dirtyFrom; i < count; i += 1) tops[i + 1] = tops[i] + heights[i];
    dirtyFrom = count;
  }

  // The row at content offset y, clamped to [0, count − 1].
  function rowAt(y) {
    let lo = 0;
    let hi = count - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (tops[mid] <= y) lo = mid;
      else hi = mid - 1;
    }
    return Math.max(0, lo);
  }

  return {
    rowHeight, resize, set, settle, rowAt,
    top: (i) => tops[i],
    height: (i) => heights[i],
    total: () => tops[count],
    get count() { return count; },
  };
}

// The visible rows of a wrapped table: from the row at the scroll top to 3 past the row at the
// body's bottom.
export function wrappedRowRange(scrollTop, viewportHeight, rowHeights) {
  const total = rowHeights.count;
  if (total === 0) return { first: 0, end: 0 };
  const first = rowHeights.rowAt(scrollTop);
  const last = rowHeights.rowAt(scrollTop + Math.max(1, viewportHeight - HEADER_HEIGHT));
  return { first, end: Math.min(total, last + 3) };
}

// The longest prefix length of `text` (at least one character, a surrogate pair kept whole)
// that `measure` fits in `width`.
function longestFit(text, width, measure) {
  let lo = 1;
  let hi = text.length;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (measure(text.slice(0, mid)) <= width) lo = mid;
    else hi = mid - 1;
  }
  const code = text.charCodeAt(lo - 1);
  if (code >= 0xd800 && code <= 0xdbff && lo < text.length) lo += lo > 1 ? -1 : 1;
  return lo;
}

// A cell text wrapped to `width`: its lines as {text, start, end}, the offsets into the whole
// value, so that a match found in the value lands on its line.
export function wrapText(value, width, measure) {
  const lines = [];
  const pieces = [];
  let from = 0;
  for (const m of value.matchAll(/\r?\n/g)) {
    pieces.push([from, m.index]);
    from = m.index + m[0].length;
  }
  pieces.push([from, value.length]);
  for (const [start, end] of pieces) {
    if (start === end) {
      lines.push({ text: '', start, end });
      continue;
    }
    let at = start;
    while (at < end) {
      const rest = value.slice(at, end);
      if (measure(rest) <= width) {
        lines.push({ text: rest, start: at, end });
        break;
      }
      const fit = longestFit(rest, width, measure);
      const space = rest.lastIndexOf(' ', fit - 1);
      const cut = space >= Math.floor(0.6 * fit) ? space + 1 : fit;
      const text = rest.slice(0, cut).trimEnd();
      lines.push({ text, start: at, end: at + text.length });
      at += cut;
      while (at < end && /\s/.test(value[at])) at += 1;
    }
  }
  return lines;
}

// Offsets of `query` in `value` (case-insensitive when asked), matches not overlapping.
export function matchOffsets(value, query, caseInsensitive) {
  const hay = caseInsensitive ? value.toLowerCase() : value;
  const needle = caseInsensitive ? query.toLowerCase() : query;
  const out = [];
  if (needle === '') return out;
  for (let at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + needle.length)) out.push(at);
  return out;
}
