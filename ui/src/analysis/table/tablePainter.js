// One frame of the table canvas: the rows of the visible window with their stripes, cell styles,
// selection, search highlight and wrapped last column, then the header row with its sort and
// filter glyphs. The view hands over what it holds; the painter keeps only what is worth keeping
// between frames: the palette of the colour scheme and the cells' shortened texts.
import { perScheme, readThemeVar } from '../viewer/themeVar.js';
import { HEADER_HEIGHT, MIN_COLUMN_WIDTH, fitText } from './tableGeometry.js';

const tableColours = perScheme(() => ({
  bg: readThemeVar('--qv-canvas-bg', '#1a1a2e'), even: readThemeVar('--qv-row-even', '#1a1a2e'),
  odd: readThemeVar('--qv-row-odd', '#16213e'), select: readThemeVar('--qv-cell-select', 'rgba(110, 170, 255, 0.16)'),
  text: readThemeVar('--qv-canvas-text', '#e0e0e0'), grid: readThemeVar('--qv-table-grid', '#2a3551'),
  headerBg: readThemeVar('--qv-table-header-bg', '#1a2a4a'), headerText: readThemeVar('--qv-table-header-text', '#8ab4e0'),
  sortOn: readThemeVar('--qv-table-sort-active', '#c8d8f6'), muted: readThemeVar('--qv-table-sort-muted', '#5a6b88'),
  filterOn: readThemeVar('--qv-table-filter-on', '#6eaaff'), loadingText: readThemeVar('--qv-loading-text', '#8fa1bd'),
  highlight: readThemeVar('--qv-cell-highlight', 'rgba(255, 210, 90, 0.45)'),
}));

// Shortened cell texts by font, width and text: scrolling shows the same cells frame after frame,
// and measuring text is most of a frame's cost. Bounded, so a long scroll does not grow it.
const FITTED_LIMIT = 20000;

export function createTextFitter() {
  const fitted = new Map();
  return (value, maxWidth, font, measure, ellipsis) => {
    const key = `${font}\u0000${maxWidth}\u0000${ellipsis}\u0000${value}`;
    let shown = fitted.get(key);
    if (shown === undefined) {
      if (fitted.size >= FITTED_LIMIT) fitted.clear();
      shown = fitText(value, maxWidth, measure, ellipsis);
      fitted.set(key, shown);
    }
    return shown;
  };
}

function inSelection(sel, i, k) {
  return sel && i >= sel.rowStart && i <= sel.rowEnd && k >= sel.colStart && k <= sel.colEnd;
}

// The lines of a wrapped cell, with the search matches marked behind them.
function paintWrappedCell(ctx, frame, cell) {
  const { x, y, band, value, style, highlight, lines, measure } = cell;
  const { colours, lineHeight: lh, query } = frame;
  const shownLines = lines.slice(0, Math.max(1, Math.floor((band - 8) / lh)));
  const matches = highlight ? frame.findMatches(value, query) : [];
  shownLines.forEach((line, n) => {
    const ly = y + 4 + n * lh;
    ctx.fillStyle = colours.highlight;
    for (const at of matches) {
      const from = Math.max(at, line.start);
      const to = Math.min(at + query.length, line.end);
      if (from >= to) continue;
      const hx = x + 10 + measure(line.text.slice(0, from - line.start));
      ctx.fillRect(hx - 1, ly - 1, measure(line.text.slice(from - line.start, to - line.start)) + 2, lh + 2);
    }
    ctx.fillStyle = style.color ?? colours.text;
    ctx.fillText(line.text, x + 10, ly + lh / 2);
  });
}

function paintRows(ctx, frame, measure) {
  const { colours, columns, edges, widths, width, top, sel } = frame;
  // Columns wholly left or right of the viewport draw nothing.
  const seenFrom = frame.left;
  const seenTo = frame.left + frame.viewportWidth;
  for (let i = frame.first; i < frame.end; i += 1) {
    const row = frame.rowAt(i);
    if (!row) continue;
    const y = HEADER_HEIGHT + frame.rowTop(i) - top;
    const band = frame.rowBand(i);
    const stripe = row.groupIndex ?? i;
    ctx.fillStyle = stripe % 2 === 0 ? colours.even : colours.odd;
    ctx.fillRect(0, y, width, band);
    const highlight = frame.query && i === frame.highlightRow;
    columns.forEach((col, k) => {
      const x = edges[k];
      const w = widths[k];
      if (x + w <= seenFrom || x >= seenTo) return;
      const style = row.cellStyles?.[col.captureRef] ?? {};
      if (style.backgroundColor) {
        ctx.fillStyle = style.backgroundColor;
        ctx.fillRect(x + 1, y + 1, w - 2, band - 2);
      }
      if (inSelection(sel, i, k)) {
        ctx.fillStyle = colours.select;
        ctx.fillRect(x + 1, y + 1, w - 2, band - 2);
      }
      const value = String(row.values?.[col.captureRef] ?? '');
      if (k === frame.wrappedColumn) {
        const lines = frame.wrappedLines(i, value, w - 20, measure);
        paintWrappedCell(ctx, frame, { x, y, band, value, style, highlight, lines, measure });
        return;
      }
      const shown = frame.fit(value, w - 20, frame.fonts.body, measure, '...');
      const mid = y + band / 2;
      if (highlight) {
        const lh = frame.lineHeight;
        ctx.fillStyle = colours.highlight;
        for (const at of frame.findMatches(shown, frame.query)) {
          const hx = x + 10 + measure(shown.slice(0, at));
          ctx.fillRect(hx - 1, mid - (lh + 4) / 2, measure(shown.slice(at, at + frame.query.length)) + 2, lh + 4);
        }
      }
      ctx.fillStyle = style.color ?? colours.text;
      ctx.fillText(shown, x + 10, mid);
    });
    ctx.fillStyle = colours.grid;
    ctx.fillRect(0, y + band - 1, width, 1);
  }
}

function paintHeader(ctx, frame, measure) {
  const { colours, columns, edges, widths, width, height, fonts } = frame;
  ctx.fillStyle = colours.headerBg;
  ctx.fillRect(0, 0, width, HEADER_HEIGHT);
  ctx.fillStyle = colours.grid;
  ctx.fillRect(0, HEADER_HEIGHT - 1, width, 1);
  ctx.textBaseline = 'middle';
  columns.forEach((col, k) => {
    const x = edges[k];
    const w = widths[k];
    const right = x + w;
    ctx.font = fonts.header;
    ctx.fillStyle = colours.headerText;
    ctx.fillText(frame.fit(col.header, w - 58, fonts.header, measure, '…'), x + 10, HEADER_HEIGHT / 2);
    if (w >= MIN_COLUMN_WIDTH) {
      ctx.font = fonts.glyph;
      const sorted = frame.sortColumn === col.header;
      ctx.fillStyle = sorted ? colours.sortOn : colours.muted;
      ctx.fillText(sorted ? (frame.sortDescending ? '▼' : '▲') : '⇅', right - 38, HEADER_HEIGHT / 2);
      ctx.fillStyle = frame.filteredColumns.includes(col.header) ? colours.filterOn : colours.muted;
      ctx.fillText('ƒ', right - 20, HEADER_HEIGHT / 2);
    }
    ctx.fillStyle = colours.grid;
    ctx.fillRect(right - 1, 0, 1, height);
  });
}

// Draws `frame` (content x: the drawing moves left by the sideways scroll `left`):
// {ratio, width, height, viewportWidth, top, left, fonts: {body, header, glyph}, lineHeight,
//  columns, edges, widths, first, end (rows to draw), rowAt, rowTop, rowBand, sel, query,
//  highlightRow, findMatches, wrappedColumn, wrappedLines, fit, sortColumn, sortDescending,
//  filteredColumns, emptyText (shown when no row is loaded, else null)}.
export function paintTable(ctx, frame) {
  const colours = tableColours();
  const painted = { ...frame, colours };
  ctx.setTransform(frame.ratio, 0, 0, frame.ratio, -frame.left * frame.ratio, 0);
  ctx.fillStyle = colours.bg;
  ctx.fillRect(0, 0, frame.width, frame.height);
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, HEADER_HEIGHT, frame.width, frame.height - HEADER_HEIGHT);
  ctx.clip();
  ctx.font = frame.fonts.body;
  ctx.textBaseline = 'middle';
  const measure = (t) => ctx.measureText(t).width;
  paintRows(ctx, painted, measure);
  if (frame.emptyText) {
    ctx.fillStyle = colours.loadingText;
    ctx.textBaseline = 'alphabetic';
    ctx.fillText(frame.emptyText, 12, 54);
  }
  ctx.restore();
  paintHeader(ctx, painted, measure);
}
