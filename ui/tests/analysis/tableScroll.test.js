import { describe, expect, it } from 'vitest';
import {
  MAX_NATIVE_SCROLL, OVERLAY_SCROLLBAR_BAND, createRowHeights, fillLastColumn, headerHit, columnEdges, matchOffsets,
  nativeScrollMoves, onScrollBar, scrollMapping, wrapText, wrappedRowRange,
} from '../../src/analysis/table/tableGeometry.js';
import { localMatches } from '../../src/analysis/table/tableViewState.js';

const mono = (t) => t.length * 10; // 10 px per character

describe('wrapped cells', () => {
  it.each([
    ['breaks after a space at or beyond 60 % of the fitting prefix', 'aaaaaa bbbbbbbbb', 100, ['aaaaaa', 'bbbbbbbbb']],
    ['cuts a word when the last space comes too early', 'aa bbbbbbbbbbbbbb', 100, ['aa bbbbbbb', 'bbbbbbb']],
    ['drops the blanks that start the next line', 'aaaaaaa   bbb', 100, ['aaaaaaa', 'bbb']],
    ['keeps empty lines between line breaks', 'a\n\nb', 100, ['a', '', 'b']],
    ['takes at least one character', 'abc', 5, ['a', 'b', 'c']],
  ])('%s', (_, value, width, lines) => expect(wrapText(value, width, mono).map((l) => l.text)).toEqual(lines));

  it('keeps each line\'s offsets into the value, so a match after CR LF lands on the second line', () => {
    const value = 'a\r\nb';
    const lines = wrapText(value, 100, mono);
    const [at] = matchOffsets(value, 'B', true);
    expect(lines).toEqual([{ text: 'a', start: 0, end: 1 }, { text: 'b', start: 3, end: 4 }]);
    expect(lines.findIndex((l) => at >= l.start && at < l.end)).toBe(1);
  });

  it('never splits a surrogate pair', () => {
    const lines = wrapText('😀😀😀', 25, mono); // one pair is 20 px
    expect(lines.map((l) => l.text)).toEqual(['😀', '😀', '😀']);
  });
});

describe('wrap mode columns and rows', () => {
  it('fills the rest of the width with the last column, at least 220 px, which has no resize handle', () => {
    expect(fillLastColumn([100, 80], 600)).toEqual([100, 500]);
    expect(fillLastColumn([500, 80], 600)).toEqual([500, 220]);
    const edges = columnEdges([100, 500]);
    expect(headerHit(edges, 598, true).kind).toBe(null);
    expect(headerHit(edges, 98, true).kind).toBe('resize');
    expect(headerHit(edges, 598, false).kind).toBe('resize');
  });

  it('sums measured heights and finds the row at an offset', () => {
    const rows = createRowHeights(28);
    rows.resize(5);
    rows.set(1, 60);
    rows.settle();
    expect([rows.top(2), rows.total()]).toEqual([88, 172]);
    expect([0, 27, 28, 87, 88, 171, 500].map(rows.rowAt)).toEqual([0, 0, 1, 1, 2, 4, 4]);
    expect(wrappedRowRange(28, 30 + 60, rows)).toEqual({ first: 1, end: 5 });
  });

  it('keeps measured heights while the table grows', () => {
    const rows = createRowHeights(28);
    rows.resize(3);
    rows.set(2, 100);
    rows.settle();
    rows.resize(5000);
    rows.settle();
    expect(rows.height(2)).toBe(100);
    expect(rows.total()).toBe(4999 * 28 + 100);
    rows.resize(2);
    rows.settle();
    expect(rows.total()).toBe(56);
  });
});

describe('native scroll range', () => {
  it('is the content itself for ordinary tables', () => {
    const map = scrollMapping(28 * 1000, 530);
    expect(map.spacer).toBe(28000);
    expect(map.toNative(1234)).toBe(1234);
    expect(map.maxTop).toBe(28000 - 500);
  });

  it('is scaled on tables taller than the browser can lay out, with both ends reachable', () => {
    const content = 30 * 5_000_000;
    const map = scrollMapping(content, 530);
    expect(map.spacer).toBe(MAX_NATIVE_SCROLL);
    const nativeEnd = MAX_NATIVE_SCROLL - 500;
    expect(map.toContent(nativeEnd)).toBe(content - 500);
    expect(map.toNative(content - 500)).toBeCloseTo(nativeEnd);
    expect(map.toContent(map.toNative(12345678))).toBeCloseTo(12345678);
    expect(map.toContent(-5)).toBe(0);
  });

  it('is written only for moves the thumb shows, and always to reach either end', () => {
    const long = scrollMapping(30 * 1_000_000, 530);
    const wheelStep = long.toNative(120);
    expect(nativeScrollMoves(long, 40000, 40000 + wheelStep)).toBe(false);
    expect(nativeScrollMoves(long, 40000, 40000 + 20 * wheelStep)).toBe(false);
    // Half a pixel of the thumb's travel over the 500 px body.
    expect(nativeScrollMoves(long, 40000, 40000 + long.maxNative / 1000)).toBe(true);
    expect(nativeScrollMoves(long, 2, 0)).toBe(true);
    expect(nativeScrollMoves(long, long.maxNative - 2, long.maxNative)).toBe(true);
    const short = scrollMapping(28 * 1000, 530);
    // A thousand rows of 28 px: a row's move shows, a pixel's does not.
    expect([1, 27, 28].map((d) => nativeScrollMoves(short, 1000, 1000 + d))).toEqual([false, false, true]);
  });
});

describe('find over built sub-rows', () => {
  const rows = Array.from({ length: 50000 }, (_, i) => ({ values: { a: i % 10000 === 7 ? 'Needle' : 'hay', b: '' } }));

  it('matches any cell, ignoring case, across its slices', async () => {
    expect(await localMatches(rows, ' needle ')).toEqual([7, 10007, 20007, 30007, 40007]);
  });

  it('stops when the query is no longer wanted', async () => {
    let calls = 0;
    expect(await localMatches(rows, 'needle', () => (calls += 1) < 2)).toBeNull();
  });
});

describe('presses on the scroll bars', () => {
  const box = (over) => ({
    clientWidth: 1000, clientHeight: 600, offsetWidth: 1000, offsetHeight: 600, scrollWidth: 1000, scrollHeight: 90000, ...over,
  });
  it('takes the band along the edge for overlay bars and the laid-out width otherwise, only where the box scrolls', () => {
    const edge = 1000 - OVERLAY_SCROLLBAR_BAND;
    expect([edge - 1, edge, 999, 1000].map((x) => onScrollBar(x, 300, box()))).toEqual([false, true, true, false]);
    // Laid-out bars of 12 px: the client area ends where they begin.
    const laidOut = box({ clientWidth: 988, clientHeight: 588, scrollWidth: 3000 });
    expect([987, 988, 999].map((x) => onScrollBar(x, 300, laidOut))).toEqual([false, true, true]);
    expect([587, 588].map((y) => onScrollBar(10, y, laidOut))).toEqual([false, true]);
    // Nothing to scroll, no bar.
    expect(onScrollBar(999, 599, box({ scrollHeight: 600 }))).toBe(false);
  });
});
