import { describe, it, expect } from 'vitest';
import { codePointWidth, displayWidth, columnOfIndex, indexAtColumn } from '../../src/analysis/viewer/textMetrics.js';
import { wrapLine, useSoftWrap, MAX_SUB_LINES } from '../../src/analysis/viewer/softWrap.js';
import { computeGeometry, verticalThumb, selectedRange, searchMatches } from '../../src/analysis/viewer/viewerGeometry.js';

describe('display columns', () => {
  it.each([
    ['ASCII letter', 0x41, 1], ['zero-width space', 0x200b, 0], ['byte-order mark', 0xfeff, 0],
    ['combining acute', 0x0301, 0], ['Hangul jamo', 0x1100, 2], ['CJK ideograph', 0x4e2d, 2],
    ['fullwidth A', 0xff21, 2], ['emoji', 0x1f600, 2], ['supplementary ideograph', 0x20000, 2],
    ['Latin e-acute', 0xe9, 1], ['after the emoji block', 0x1f650, 1],
  ])('%s', (_, cp, width) => expect(codePointWidth(cp)).toBe(width));

  it('counts CJK at two columns, a combining accent at none and a surrogate pair as one code point', () => {
    expect(displayWidth('中文字')).toBe(6);
    expect(columnOfIndex('中文字x', 3)).toBe(6); // the caret after the third character
    expect(displayWidth('e\u0301')).toBe(1);
    expect(displayWidth('a😀b')).toBe(4);
    expect(columnOfIndex('a😀b', 3)).toBe(3);
  });

  it('finds the index of a column without splitting a wide character', () => {
    expect(indexAtColumn('中文字', 0)).toBe(0);
    expect(indexAtColumn('中文字', 1)).toBe(0);
    expect(indexAtColumn('中文字', 2)).toBe(1);
    expect(indexAtColumn('中文字', 5)).toBe(2);
    expect(indexAtColumn('abc', 99)).toBe(3);
    expect(indexAtColumn('a😀b', 3)).toBe(3);
  });
});

describe('soft wrap', () => {
  it('breaks a 200-column line after the last break character in the second half of each row', () => {
    const words = Array.from({ length: 40 }, (_, i) => `w${String(i).padStart(2, '0')}x`).join(' '); // 5-char words
    const line = words.slice(0, 200);
    const rows = wrapLine(0, line, 80);
    expect(rows.map((r) => r.text).join('')).toBe(line);
    for (const row of rows.slice(0, -1)) {
      expect(row.text.endsWith(' ')).toBe(true);
      expect(row.text.length).toBeGreaterThan(40);
      expect(row.text.length).toBeLessThanOrEqual(80);
    }
    expect(rows[1].startIdx).toBe(rows[0].endIdx);
  });

  it('never splits a surrogate pair or a grapheme cluster, and wraps wide characters by columns', () => {
    const rows = wrapLine(0, '😀'.repeat(30), 9);
    expect(rows.every((r) => r.text.length % 2 === 0)).toBe(true);
    expect(rows[0].text).toBe('😀'.repeat(4)); // 8 columns; a fifth would take 10
    const accented = 'e\u0301'.repeat(12);
    expect(wrapLine(0, accented, 10).every((r) => !r.text.startsWith('\u0301'))).toBe(true);
  });

  it('caps a line at 100,000 sub-lines, the rest in the last one', () => {
    const rows = wrapLine(3, 'x'.repeat(10 * (MAX_SUB_LINES + 5)), 10);
    expect(rows).toHaveLength(MAX_SUB_LINES);
    expect(rows.at(-1).text).toHaveLength(60);
    expect(rows.at(-1).lineNumber).toBe(3);
  }, 120_000); // a million characters: give a busy machine room

  it('keeps a fitting line whole and re-wraps a cached line whose text changed', () => {
    const wrap = useSoftWrap();
    wrap.setEnabled(true);
    wrap.setWrapWidth(10);
    expect(wrap.getSubLines(0, 'short')).toHaveLength(1);
    const first = wrap.getSubLines(5, 'aaaaaaaaaa bbbbbbbbbb');
    const other = wrap.getSubLines(5, 'cccccccccc dddddddddd');
    expect(first[0].text).toBe('aaaaaaaaaa');
    expect(other[0].text).toBe('cccccccccc');
    expect(wrap.getSubLines(0, '')).toEqual([{ lineNumber: 0, subLineIndex: 0, startIdx: 0, endIdx: 0, text: '' }]);
  });
});

describe('canvas geometry', () => {
  it('sizes the gutter from the line count and the text area from what is left', () => {
    const g = computeGeometry({ charWidth: 8, fontSizePx: 13, totalLines: 1234567, showLineNumbers: true, width: 800, height: 400 });
    expect(g.rowHeight).toBe(19);
    expect(g.digits).toBe(8);
    expect(g.gutter).toBe(8 * 8 + 20);
    expect(g.textWidth).toBe(800 - 84 - 14);
    expect(g.visibleRows).toBe(21);
    expect(g.wrapWidth).toBe(Math.floor((702 - 8) / 8));
    const bare = computeGeometry({ charWidth: 8, fontSizePx: 13, totalLines: 10, showLineNumbers: false, width: 100, height: 50 });
    expect(bare.gutter).toBe(0);
    expect(bare.digits).toBe(5);
    expect(bare.wrapWidth).toBe(10);
  });

  it('gives a 1-line source a thumb of at least 30 px at the top', () => {
    expect(verticalThumb({ visibleRows: 20, totalLines: 1, scrollLine: 0, maxScrollLine: 0, trackHeight: 400 }))
      .toEqual({ height: 400, top: 0 });
    const huge = verticalThumb({ visibleRows: 20, totalLines: 10_000_000, scrollLine: 5_000_000, maxScrollLine: 9_999_999, trackHeight: 400 });
    expect(huge.height).toBe(30);
    expect(huge.top).toBeCloseTo(185, 0);
  });

  it('cuts a selection to each line and shows no band on an empty line', () => {
    const sel = { start: { line: 1, char: 2 }, end: { line: 3, char: 1 } };
    expect(selectedRange(sel, 0, 5)).toBeNull();
    expect(selectedRange(sel, 1, 5)).toEqual({ from: 2, to: 5 });
    expect(selectedRange(sel, 2, 0)).toBeNull();
    expect(selectedRange(sel, 3, 5)).toEqual({ from: 0, to: 1 });
  });

  it('finds every query occurrence, case-insensitively unless asked otherwise', () => {
    expect(searchMatches('Error error ERROR', ' error ', true)).toEqual([{ from: 0, to: 5 }, { from: 6, to: 11 }, { from: 12, to: 17 }]);
    expect(searchMatches('Error error', 'error', false)).toEqual([{ from: 6, to: 11 }]);
    expect(searchMatches('aaaa', 'aa', true)).toEqual([{ from: 0, to: 2 }, { from: 2, to: 4 }]);
    expect(searchMatches('abc', '  ', true)).toEqual([]);
  });
});
