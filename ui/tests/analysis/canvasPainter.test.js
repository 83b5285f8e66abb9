// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { paintFrame } from '../../src/analysis/viewer/canvasPainter.js';
import { computeGeometry } from '../../src/analysis/viewer/viewerGeometry.js';

// A 2D context that keeps the texts drawn and the images copied.
function recordingContext() {
  const ctx = { texts: [], copies: [], measureText: (t) => ({ width: t.length * 8 }) };
  for (const name of ['fillRect', 'save', 'restore', 'beginPath', 'rect', 'clip', 'setTransform', 'roundRect', 'fill']) {
    ctx[name] = () => {};
  }
  ctx.fillText = (text) => ctx.texts.push(text);
  ctx.drawImage = (...args) => ctx.copies.push(args);
  return ctx;
}

const ROW = 19; // rows of a 13 px font
const lines = Array.from({ length: 100 }, (_, i) => `line ${i} text`);

function paint(shown, { scrollLine = 0, width = 600, getLine = (i) => lines[i], head = null } = {}) {
  const geometry = computeGeometry({ charWidth: 8, fontSizePx: 13, totalLines: 100, showLineNumbers: true, width, height: 10 * ROW });
  const ctx = recordingContext();
  const painted = paintFrame(ctx, {
    geometry, width, height: 10 * ROW, ratio: 1, font: '13px mono', subLinesOf: (line, text) => [{ subLineIndex: 0, startIdx: 0, endIdx: text.length, text }],
    props: {
      totalLines: 100, scrollLine, subLineOffset: 0, scrollX: 0, maxScrollLine: 99, wrapEnabled: false, showLineNumbers: true,
      maxLineLength: 0, getLine, getLineDecorations: () => [], searchHighlightLine: null, searchHighlightQuery: null,
      searchHighlightCaseInsensitive: true,
    },
    selection: head ? { start: head, end: head } : null,
    caret: { visible: !!head, head },
    dragging: null,
    shown: shown ? { canvas: 'shown canvas', frame: shown.frame } : null,
  });
  return { ...painted, ctx };
}

describe('text frames after a scroll', () => {
  it('copy the rows still in view and draw only those that came into it', () => {
    const first = paint(null);
    expect(first.ctx.texts).toContain('line 9 text');
    expect(first.ctx.copies).toEqual([]);
    const down = paint(first, { scrollLine: 3 });
    // Lines 3..9 move up three rows in one copy; 10..12 are new, with their numbers.
    expect(down.ctx.copies).toEqual([['shown canvas', 0, 3 * ROW, 600 - 14, 7 * ROW, 0, 0, 600 - 14, 7 * ROW]]);
    expect(down.ctx.texts).toEqual(['11', 'line 10 text', '12', 'line 11 text', '13', 'line 12 text']);
    const up = paint(down, { scrollLine: 1 });
    expect(up.ctx.texts).toEqual(['2', 'line 1 text', '3', 'line 2 text']);
    expect(up.rows.map((r) => r.text)).toEqual(lines.slice(1, 11));
  });

  it('draw again a row whose text, caret or selection changed, and everything for another layout', () => {
    const first = paint(null, { getLine: (i) => (i === 4 ? '' : lines[i]) });
    const loaded = paint(first);
    expect(loaded.ctx.texts).toEqual(['5', 'line 4 text']);
    const caret = paint(loaded, { head: { line: 6, char: 2 } });
    expect(caret.ctx.texts).toEqual(['7', 'line 6 text']);
    const wider = paint(caret, { width: 700, head: { line: 6, char: 2 } });
    expect(wider.ctx.copies).toEqual([]);
    expect(wider.ctx.texts).toHaveLength(20);
  });
});
