// The result canvases of the regex and replacement designers: the example text wrapped into rows,
// the match and its groups drawn over it, and a scroll bar when the rows outgrow the canvas.
// Positions are UTF-16 offsets of the example text with carriage returns removed, the text the
// core matched.

export const GROUP_COLOURS = ['rgba(100, 100, 100, 0.25)', '#E74C3C', '#3498DB', '#2ECC71', '#F39C12', '#9B59B6', '#1ABC9C',
  '#E67E22', '#2980B9', '#D35400', '#8E44AD', '#16A085', '#C0392B'];
export const groupColour = (group) => GROUP_COLOURS[Math.min(group, GROUP_COLOURS.length - 1)];

const BACKGROUND = '#1a1a2e';
const LEFT = 12;
const TOP = 8;
const ROW = 20;
const LABEL_ROW = 16;
const BAR = 8;
const FONT = '14px monospace';

export const exampleTextOf = (text) => String(text ?? '').replace(/\r/g, '');

const utf8Length = (codePoint) => (codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4);

// The core's test answer with its byte offsets (UTF-8 of `text`, the example without carriage
// returns) turned into UTF-16 offsets of `text`, the positions the canvases draw at.
export function withUtf16Offsets(result, text) {
  if (!result?.matched) return result;
  const unitsAtByte = new Map([[0, 0]]);
  let bytes = 0;
  let units = 0;
  for (const ch of text) {
    bytes += utf8Length(ch.codePointAt(0));
    units += ch.length;
    unitsAtByte.set(bytes, units);
  }
  const at = (byte) => unitsAtByte.get(byte) ?? units;
  const converted = { ...result, captures: (result.captures ?? []).map((c) => ({ ...c, start: at(c.start), end: at(c.end) })) };
  if ('fullMatchStart' in result) Object.assign(converted, { fullMatchStart: at(result.fullMatchStart), fullMatchEnd: at(result.fullMatchEnd) });
  return converted;
}

export const wrapColumns = (canvasWidth, charWidth) => Math.max(1, Math.floor((canvasWidth - 8 - 24) / Math.max(1, charWidth)));

// Rows {start, end, text, height}: the text split at line breaks, each line cut every `columns`.
export function layoutRows(text, columns, captures = []) {
  const rows = [];
  let offset = 0;
  for (const line of exampleTextOf(text).split('\n')) {
    for (let at = 0; at === 0 || at < line.length; at += columns) {
      const piece = line.slice(at, at + columns);
      const start = offset + at;
      const end = start + piece.length;
      const grouped = captures.some((c) => c.group > 0 && c.start < Math.max(end, start + 1) && c.end > start);
      rows.push({ start, end, text: piece, height: ROW + (grouped ? LABEL_ROW : 0) });
    }
    offset += line.length + 1;
  }
  return rows;
}

export const contentHeight = (rows) => rows.reduce((sum, r) => sum + r.height, 0) + 8;

export const maxScroll = (rows, visible) => Math.max(0, contentHeight(rows) - visible);

// The thumb {top, height} of the bar, or null when everything fits.
export function scrollThumb(rows, visible, scroll) {
  const content = contentHeight(rows);
  if (content <= visible) return null;
  const height = Math.max(20, (visible / content) * visible);
  return { top: (scroll / (content - visible)) * (visible - height), height };
}

function triangles(ctx, x, top, colour) {
  ctx.fillStyle = colour;
  ctx.beginPath();
  ctx.moveTo(x - 5, top - 5);
  ctx.lineTo(x + 5, top - 5);
  ctx.lineTo(x, top);
  ctx.moveTo(x - 5, top + ROW + 5);
  ctx.lineTo(x + 5, top + ROW + 5);
  ctx.lineTo(x, top + ROW);
  ctx.fill();
}

function paintScrollBar(ctx, rows, width, height, scroll) {
  const thumb = scrollThumb(rows, height, scroll);
  if (!thumb) return;
  ctx.fillStyle = 'rgba(74,111,165,0.15)';
  ctx.fillRect(width - BAR, 0, BAR, height);
  ctx.fillStyle = 'rgba(74,111,165,0.5)';
  ctx.beginPath();
  ctx.roundRect(width - BAR + 1, thumb.top, 6, thumb.height, 3);
  ctx.fill();
}

function message(ctx, text, colour) {
  ctx.font = '13px monospace';
  ctx.fillStyle = colour;
  ctx.fillText(text, 12, 24);
}

// Paints `view` {text, captures, match: {start, end} | null, emptyText, emptyColour, textColour,
// highlight} onto a canvas of `width` x `height` CSS pixels; answers the rows painted.
export function paintDesignerCanvas(ctx, width, height, scroll, view) {
  ctx.fillStyle = BACKGROUND;
  ctx.fillRect(0, 0, width, height);
  if (view.emptyText) {
    message(ctx, view.emptyText, view.emptyColour ?? '#888');
    return [];
  }
  ctx.font = FONT;
  const charWidth = ctx.measureText('M').width || 8;
  const captures = view.highlight ? view.captures ?? [] : [];
  const rows = layoutRows(view.text, wrapColumns(width, charWidth), captures);
  const xOf = (row, offset) => LEFT + (Math.max(row.start, Math.min(row.end, offset)) - row.start) * charWidth;
  let top = TOP - scroll;
  for (const row of rows) {
    if (top + row.height >= 0 && top <= height) {
      for (const c of captures) {
        if (c.end <= row.start || c.start >= Math.max(row.end, row.start + 1)) continue;
        const x0 = xOf(row, c.start);
        const x1 = Math.max(x0 + 2, xOf(row, c.end));
        if (c.group === 0) {
          ctx.fillStyle = 'rgba(255,255,255,0.08)';
          ctx.fillRect(x0, top, x1 - x0, ROW);
          continue;
        }
        ctx.fillStyle = `${groupColour(c.group)}30`;
        ctx.fillRect(x0, top, x1 - x0, ROW);
        ctx.strokeStyle = groupColour(c.group);
        ctx.lineWidth = 2;
        ctx.strokeRect(x0, top, x1 - x0, ROW);
        ctx.font = '11px monospace';
        ctx.fillStyle = groupColour(c.group);
        ctx.textAlign = 'center';
        ctx.fillText(`$${c.group}${c.name ? `(${c.name})` : ''}`, (x0 + x1) / 2, top + ROW + 12);
        ctx.textAlign = 'left';
        ctx.font = FONT;
      }
      ctx.fillStyle = view.textColour ?? '#e0e0e0';
      ctx.fillText(row.text, LEFT, top + ROW * 0.72);
      const m = view.highlight ? view.match : null;
      if (m && m.end > row.start && m.end <= row.end) triangles(ctx, xOf(row, m.end), top, '#E74C3C');
      if (m && m.start > 0 && m.start > row.start && m.start < row.end) triangles(ctx, xOf(row, m.start), top, '#2ECC71');
    }
    top += row.height;
  }
  paintScrollBar(ctx, rows, width, height, scroll);
  return rows;
}
