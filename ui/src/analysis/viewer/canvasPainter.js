// One frame of the text canvas, drawn onto the off-screen canvas: background and gutter, rows
// with line numbers, selection, decorated text and search tint, the caret and both scrollbars.
import { perScheme, readThemeVar } from './themeVar.js';
import { codePointWidth, columnOfIndex, displayWidth, forEachCodePoint, indexAtColumn } from './textMetrics.js';
import {
  HSCROLL_HEIGHT, MIN_THUMB, SCROLLBAR_WIDTH, TEXT_PADDING, searchMatches, selectedRange, verticalThumb, walkRows,
} from './viewerGeometry.js';

const themeColours = perScheme(() => {
  const alpha = Number.parseFloat(readThemeVar('--qv-search-tint-alpha', '0.38'));
  return {
    bg: readThemeVar('--qv-canvas-bg', '#1a1a2e'),
    gutter: readThemeVar('--qv-canvas-gutter', '#16213e'),
    border: readThemeVar('--qv-canvas-border', '#0f3460'),
    lineNum: readThemeVar('--qv-canvas-line-num', '#4a6fa5'),
    text: readThemeVar('--qv-canvas-text', '#e0e0e0'),
    selection: readThemeVar('--qv-selection', 'rgba(0, 180, 216, 0.3)'),
    tint: readThemeVar('--qv-search-tint', 'rgb(255, 200, 70)'),
    tintAlpha: Number.isFinite(alpha) && alpha !== 0 ? alpha : 0.38,
    caret: readThemeVar('--qv-caret', '#e94560'),
    thumb: readThemeVar('--qv-scrollbar-thumb', 'rgba(74, 111, 165, 0.6)'),
    thumbActive: readThemeVar('--qv-scrollbar-thumb-active', 'rgba(233, 69, 96, 0.8)'),
  };
});

function roundRect(ctx, x, y, w, h, r) {
  ctx.beginPath();
  if (typeof ctx.roundRect === 'function') ctx.roundRect(x, y, w, h, r);
  else ctx.rect(x, y, w, h);
  ctx.fill();
}

// Text on the column grid: runs of width-1 code points together, wide and zero-width ones alone.
const NARROW_ONLY = /^[\u0000-\u02ff]*$/;

function drawTextRun(ctx, text, firstColumn, columnX, y) {
  if (NARROW_ONLY.test(text)) {
    ctx.fillText(text, columnX(firstColumn), y);
    return;
  }
  let column = firstColumn;
  let run = '';
  let runColumn = column;
  const flush = () => {
    if (run !== '') ctx.fillText(run, columnX(runColumn), y);
    run = '';
  };
  forEachCodePoint(text, (cp, i, units) => {
    const w = codePointWidth(cp);
    if (w === 1) {
      if (run === '') runColumn = column;
      run += text.substr(i, units);
    } else {
      flush();
      ctx.fillText(text.substr(i, units), columnX(column), y);
    }
    column += w;
  });
  flush();
}

// Decorations of a row cut to [from, to) of its line and shifted to the row's own text.
function decorationsForRow(decorations, from, to) {
  const cut = [];
  for (const d of decorations) {
    const s = Math.max(d.start, from);
    const e = Math.min(d.end, to);
    if (e > s) cut.push({ ...d, start: s - from, end: e - from });
  }
  return cut.sort((a, b) => a.start - b.start);
}

function drawDecoratedRow(ctx, text, decorations, columnX, rowTop, rowHeight, colours, clipToText) {
  const y = rowTop + rowHeight / 2;
  const colAt = (index) => columnOfIndex(text, index);
  for (const d of decorations) {
    if (!d.bgColor) continue;
    ctx.fillStyle = d.bgColor;
    const [x0, x1] = clipToText(columnX(colAt(d.start)), columnX(colAt(d.end)));
    if (x1 > x0) ctx.fillRect(x0, rowTop, x1 - x0, rowHeight);
  }
  let at = 0;
  const plain = (to) => {
    if (to <= at) return;
    ctx.fillStyle = colours.text;
    drawTextRun(ctx, text.slice(at, to), colAt(at), columnX, y);
  };
  for (const d of decorations) {
    if (d.start < at) continue;
    plain(d.start);
    const colour = d.fgColor || colours.text;
    ctx.fillStyle = colour;
    drawTextRun(ctx, text.slice(d.start, d.end), colAt(d.start), columnX, y);
    if (d.underline) {
      const x0 = columnX(colAt(d.start));
      ctx.fillRect(x0, rowTop + rowHeight - 2, columnX(colAt(d.end)) - x0, 1);
    }
    at = d.end;
  }
  plain(text.length);
}

// What one row shows, and everything of it that a later frame must find the same to keep its pixels.
function rowRecord({ line, sub, top, text }, frame) {
  const { props, selection, caret } = frame;
  const sel = selectedRange(selection, line, text.length);
  const from = sel ? Math.max(sel.from, sub.startIdx) : 0;
  const to = sel ? Math.min(sel.to, sub.endIdx) : 0;
  const decorations = sub.text === '' ? [] : decorationsForRow(props.getLineDecorations(line) ?? [], sub.startIdx, sub.endIdx);
  let caretColumn = null;
  if (caret.visible && caret.head && !frame.caretPlaced && caret.head.line === line
    && caret.head.char >= sub.startIdx && caret.head.char <= sub.endIdx) {
    frame.caretPlaced = true;
    caretColumn = columnOfIndex(sub.text, caret.head.char - sub.startIdx);
  }
  return {
    line, sub, top, text, decorations,
    decorationKey: decorations.length > 0 ? JSON.stringify(decorations) : '',
    selection: to > from ? [from, to] : null,
    tinted: line === props.searchHighlightLine && text !== '',
    caretColumn,
  };
}

const sameRow = (a, b) => a.line === b.line && a.sub.subLineIndex === b.sub.subLineIndex && a.sub.startIdx === b.sub.startIdx
  && a.sub.text === b.sub.text && a.text === b.text && a.decorationKey === b.decorationKey && a.tinted === b.tinted
  && a.caretColumn === b.caretColumn && a.selection?.[0] === b.selection?.[0] && a.selection?.[1] === b.selection?.[1];

function drawRow(ctx, row, frame) {
  const { geometry: g, props, colours, columnX, clipToText, wrap, scrollX } = frame;
  const { line, sub, top, text } = row;
  const midY = top + g.rowHeight / 2;
  if (sub.subLineIndex === 0 && props.showLineNumbers) {
    ctx.fillStyle = colours.lineNum;
    ctx.textAlign = 'right';
    ctx.fillText(String(line + 1), g.gutter - 12, midY);
    ctx.textAlign = 'left';
  }
  ctx.save();
  ctx.beginPath();
  ctx.rect(g.gutter, top, g.textWidth, g.rowHeight);
  ctx.clip();
  const rowColumn = (index) => columnOfIndex(sub.text, index - sub.startIdx);
  if (row.selection) {
    const [x0, x1] = clipToText(columnX(rowColumn(row.selection[0])), columnX(rowColumn(row.selection[1])));
    ctx.fillStyle = colours.selection;
    ctx.fillRect(x0, top, x1 - x0, g.rowHeight);
  }
  if (sub.text !== '') {
    if (row.decorations.length > 0) drawDecoratedRow(ctx, sub.text, row.decorations, columnX, top, g.rowHeight, colours, clipToText);
    else {
      ctx.fillStyle = colours.text;
      // Only the columns in view: a 64 KiB line costs no more than a short one.
      const from = wrap ? 0 : indexAtColumn(sub.text, scrollX);
      const to = wrap ? sub.text.length : indexAtColumn(sub.text, scrollX + g.visibleColumns + 1);
      drawTextRun(ctx, sub.text.slice(from, to), columnOfIndex(sub.text, from), columnX, midY);
    }
  }
  if (row.tinted) {
    ctx.globalAlpha = colours.tintAlpha;
    ctx.fillStyle = colours.tint;
    for (const m of searchMatches(text, props.searchHighlightQuery, props.searchHighlightCaseInsensitive)) {
      const from = Math.max(m.from, sub.startIdx);
      const to = Math.min(m.to, sub.endIdx);
      if (to > from) ctx.fillRect(columnX(rowColumn(from)), top, (rowColumn(to) - rowColumn(from)) * g.charWidth, g.rowHeight);
    }
    ctx.globalAlpha = 1;
  }
  ctx.restore();
  if (row.caretColumn !== null) {
    const x = columnX(row.caretColumn);
    if (x >= g.gutter && x <= g.gutter + g.textWidth) {
      ctx.fillStyle = colours.caret;
      ctx.fillRect(x, top, 2, g.rowHeight);
    }
  }
}

// The background of [0, right) × [top, bottom) with the gutter and its edge over it.
function clearBand(ctx, frame, top, bottom, right) {
  const { geometry: g, colours } = frame;
  ctx.fillStyle = colours.bg;
  ctx.fillRect(0, top, right, bottom - top);
  if (g.gutter > 0) {
    ctx.fillStyle = colours.gutter;
    ctx.fillRect(0, top, g.gutter, bottom - top);
    ctx.fillStyle = colours.border;
    ctx.fillRect(g.gutter, top, 1, bottom - top);
  }
}

// How far the rows of the frame now shown moved (px, positive upwards), when this frame can start
// from its pixels: the same layout, colours and font, the shift a whole number of device pixels,
// and some of its rows still in view. Null otherwise.
function shiftFromShown(shown, key, rows, ratio) {
  if (!shown || shown.key !== key) return null;
  const before = new Map(shown.rows.map((r) => [`${r.line}:${r.sub.subLineIndex}`, r]));
  for (const row of rows) {
    const was = before.get(`${row.line}:${row.sub.subLineIndex}`);
    if (!was) continue;
    const dy = was.top - row.top;
    return Number.isInteger(dy * ratio) ? dy : null;
  }
  return null;
}

// Moves the pixels of the rows above `textHeight` by `dy` px upwards, `source` holding the frame
// now shown, its backing store `ratio` times the CSS size.
function copyShifted(ctx, source, dy, width, textHeight, ratio) {
  const keep = textHeight - Math.abs(dy);
  if (keep <= 0 || dy === 0) return;
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  const from = Math.max(0, dy) * ratio;
  const to = Math.max(0, -dy) * ratio;
  ctx.drawImage(source, 0, from, width * ratio, keep * ratio, 0, to, width * ratio, keep * ratio);
  ctx.restore();
}

// `view`: {geometry, width, height, ratio, font, props, subLinesOf, selection, caret: {visible, head},
// dragging: 'v' | 'h' | null, shown: {canvas, frame} (the canvas that shows the last frame and
// what this painter answered for it, or null)}. Answers the layout the pointer handling needs, the
// rows drawn and, as `frame`, what the next frame needs to start from this one.
// A frame that finds rows of the shown one unchanged, only moved by a scroll, copies their pixels
// and draws the rest: drawing the text is nearly all of a frame's cost.
export function paintFrame(ctx, view) {
  const { geometry: g, width, height, props, subLinesOf, selection } = view;
  const ratio = view.ratio ?? 1;
  const colours = themeColours();
  const wrap = props.wrapEnabled;
  const scrollX = wrap ? 0 : props.scrollX;
  let contentWidth = 0;
  let showHBar = false;
  if (!wrap) {
    contentWidth = props.maxLineLength;
    const lastMeasured = Math.min(props.totalLines, props.scrollLine + g.visibleRows + 1);
    for (let line = props.scrollLine; line < lastMeasured; line += 1) {
      contentWidth = Math.max(contentWidth, displayWidth(props.getLine(line) ?? ''));
    }
    showHBar = contentWidth > g.visibleColumns;
  }
  const hLimit = Math.max(0, contentWidth - g.visibleColumns);
  const textHeight = showHBar ? height - HSCROLL_HEIGHT : height;
  const origin = g.gutter + TEXT_PADDING;
  const columnX = (c) => origin + (c - scrollX) * g.charWidth;
  const clipToText = (x0, x1) => [Math.max(x0, g.gutter), Math.min(x1, g.gutter + g.textWidth)];
  const frame = { geometry: g, props, selection, caret: view.caret, colours, columnX, clipToText, wrap, scrollX, caretPlaced: false };

  const walk = { ...props, subLineOffset: props.subLineOffset, rowHeight: g.rowHeight, height: textHeight, subLinesOf };
  const rows = [];
  walkRows(walk, (visit) => {
    rows.push(rowRecord(visit, frame));
    return true;
  });
  // Everything every row's pixels depend on besides its own record.
  const key = [width, height, ratio, view.font, g.gutter, g.charWidth, g.rowHeight, g.textWidth, g.visibleColumns, textHeight,
    wrap, scrollX, props.showLineNumbers, props.searchHighlightQuery, props.searchHighlightCaseInsensitive,
    colours.bg, colours.text, colours.gutter, colours.border, colours.lineNum, colours.selection, colours.tint,
    colours.tintAlpha, colours.caret].join('\u0000');
  const trackX = width - SCROLLBAR_WIDTH;
  const dy = shiftFromShown(view.shown?.frame, key, rows, ratio);
  let kept = [];
  if (dy === null) {
    clearBand(ctx, frame, 0, height, width);
  } else {
    copyShifted(ctx, view.shown.canvas, dy, trackX, textHeight, ratio);
    // A row keeps its pixels when the shown frame drew it whole, with the same content.
    const shownAt = new Map(view.shown.frame.rows.map((r) => [r.top, r]));
    kept = rows.map((row) => {
      const was = shownAt.get(row.top + dy);
      return !!was && was.top + g.rowHeight <= textHeight && sameRow(was, row);
    });
  }
  ctx.font = view.font;
  ctx.textBaseline = 'middle';
  rows.forEach((row, i) => {
    if (kept[i]) return;
    if (dy !== null) clearBand(ctx, frame, row.top, row.top + g.rowHeight, trackX);
    drawRow(ctx, row, frame);
  });
  const bottom = rows.length * g.rowHeight;
  if (dy !== null && bottom < textHeight) clearBand(ctx, frame, bottom, textHeight, trackX);

  ctx.fillStyle = colours.gutter;
  ctx.fillRect(trackX, 0, SCROLLBAR_WIDTH, textHeight);
  ctx.fillStyle = colours.border;
  ctx.fillRect(trackX, 0, 1, textHeight);
  let vThumb = null;
  if (props.totalLines > 0) {
    vThumb = verticalThumb({
      visibleRows: g.visibleRows, totalLines: props.totalLines, scrollLine: props.scrollLine,
      maxScrollLine: props.maxScrollLine, trackHeight: textHeight,
    });
    ctx.fillStyle = view.dragging === 'v' ? colours.thumbActive : colours.thumb;
    roundRect(ctx, trackX + 2, vThumb.top, 10, vThumb.height, 3);
  }

  let hBar = null;
  if (showHBar) {
    const trackWidth = Math.max(0, width - g.gutter - SCROLLBAR_WIDTH);
    const top = height - HSCROLL_HEIGHT;
    const fraction = contentWidth === 0 ? 1 : Math.min(1, g.visibleColumns / contentWidth);
    const thumbWidth = Math.max(fraction * trackWidth, MIN_THUMB);
    const thumbX = g.gutter + (hLimit === 0 ? 0 : Math.min(1, props.scrollX / hLimit)) * (trackWidth - thumbWidth);
    ctx.fillStyle = colours.gutter;
    ctx.fillRect(g.gutter, top, trackWidth, HSCROLL_HEIGHT);
    ctx.fillStyle = colours.border;
    ctx.fillRect(g.gutter, top, trackWidth, 1);
    ctx.fillStyle = view.dragging === 'h' ? colours.thumbActive : colours.thumb;
    roundRect(ctx, thumbX + 1, top + 2, Math.max(8, thumbWidth - 2), 8, 3);
    hBar = { trackX: g.gutter, trackWidth, thumbX, thumbWidth, limit: hLimit };
  }
  return {
    textHeight, vThumb, hBar,
    rows: rows.map(({ line, sub, top }) => ({ line, text: sub.text, top })),
    frame: { key, rows },
  };
}
