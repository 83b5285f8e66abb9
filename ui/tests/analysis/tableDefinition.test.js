import { describe, expect, it } from 'vitest';
import {
  cellValue, csvCell, normaliseSortType, parseRangeSpec, shownColumns, splitTableList, subRowLayout, subRowsOf, tableCsv, tablePlainText,
} from '../../src/analysis/table/tableDefinition.js';
import { clampWidth, headerHit, columnEdges, measureWidths, selectionText, stretchWidths } from '../../src/analysis/table/tableGeometry.js';
import { applyColumnFilter, automaticWidths, createWidthMemory, normaliseViewState, sortAfterClick } from '../../src/analysis/table/tableViewState.js';

describe('table lists', () => {
  it.each([
    ['a; [x1;y1 .. x3;y3]; b', ['a', '[x1;y1 .. x3;y3]', 'b']],
    [' ; a;; b ;', ['a', 'b']],
    ['[a;[b;c]];d', ['[a;[b;c]]', 'd']],
    ['', []],
  ])('splits %j', (input, expected) => expect(splitTableList(input)).toEqual(expected));

  it('normalises sort types', () => {
    expect(['Hex ', 'DECIMAL', 'bogus', undefined].map(normaliseSortType)).toEqual(['hex', 'decimal', 'string', 'string']);
  });
});

describe('range columns', () => {
  it('reads items, start and stated maximum', () => {
    expect(parseRangeSpec('[fld1.1;fld1.2 .. fld32.1;fld32.2]')).toEqual({
      items: [{ prefix: 'fld', suffix: '.1' }, { prefix: 'fld', suffix: '.2' }], start: 1, statedMax: 32,
    });
    expect(parseRangeSpec('[x .. y3]')).toBeNull();
    expect(parseRangeSpec('plain')).toBeNull();
  });

  it('expands to the found maximum with numbered headers', () => {
    const cols = shownColumns([{ header: 'T', captureRef: '1' }, { header: '[Name1;Value1]', captureRef: '[f1.1;f1.2 .. f9.1;f9.2]', sortType: 'hex' }],
      { '[f1.1;f1.2 .. f9.1;f9.2]': 2 });
    expect(cols.map((c) => `${c.header}=${c.captureRef}`)).toEqual(['T=1', 'Name1=f1.1', 'Value1=f1.2', 'Name2=f2.1', 'Value2=f2.2']);
    expect(cols[4].sortType).toBe('hex');
  });
});

describe('cell values', () => {
  const line = {
    displayText: 'whole line', captures: ['whole line', 'g1', ''],
    scopedCaptures: { host: 'h1', 'b.user': 'bob', 'x.3': '', empty: '' },
  };
  it.each([
    ['$a.host', 'h1'], ['host', 'h1'], ['a.host', 'h1'], ['$b.user', 'bob'], ['b.host', ''],
    ['0', 'whole line'], ['$1', 'g1'], ['7', ''], ['x.3', ''], ['[empty, 2, $1]', 'g1'], ['[empty]', ''], ['  ', ''], ['nope', ''],
  ])('%s gives %j', (ref, expected) => expect(cellValue(line, ref)).toBe(expected));

  it('falls back from $a.host to the unscoped host', () => {
    expect(cellValue({ scopedCaptures: { host: 'srv' } }, '$a.host')).toBe('srv');
  });
});

describe('sub-rows', () => {
  it('gives one row per filled sub-group, other columns on the first only', () => {
    const layout = subRowLayout([{ header: 'T', captureRef: '1' }, { header: '[K;V]', captureRef: '[s1.1;s1.2 .. s4.1;s4.2]' }]);
    expect(layout.columns.map((c) => c.captureRef)).toEqual(['1', '__subrow_0', '__subrow_1']);
    const line = { captures: ['', 't0'], scopedCaptures: { 's1.1': 'a', 's1.2': '1', 's3.1': 'c' } };
    const rows = subRowsOf(line, 7, layout);
    expect(rows.map((r) => [r.values['1'] ?? '', r.values.__subrow_0, r.values.__subrow_1, Boolean(r.isSubRow)]))
      .toEqual([['t0', 'a', '1', false], ['', 'c', '', true]]);
    expect(rows.every((r) => r.groupIndex === 7)).toBe(true);
    expect(subRowsOf({ captures: ['', 'x'] }, 0, layout)).toHaveLength(1);
  });
});

describe('whole-table text', () => {
  const columns = [{ header: 'A', captureRef: '1' }, { header: 'Bee', captureRef: '2' }];
  const rows = [{ values: { 1: 'x,y', 2: 'say "hi"' } }, { values: { 1: 'two\nlines', 2: 'plain' } }];
  it('quotes CSV cells with commas, quotes, carriage returns or line feeds', () => {
    expect(csvCell('plain')).toBe('plain');
    expect(csvCell('first\rsecond')).toBe('"first\rsecond"');
    expect(tableCsv(columns, rows)).toBe('A,Bee\n"x,y","say ""hi"""\n"two\nlines",plain');
  });
  it('pads plain text to the widest cell', () => {
    expect(tablePlainText(columns, [{ values: { 1: 'abc', 2: 'd' } }])).toBe('A   | Bee\n────┼────\nabc | d  ');
  });
});

describe('column widths', () => {
  it.each([[40, 52], [52, 52], [300, 300], [5000, 4000]])('clamps %i to %i', (w, expected) => expect(clampWidth(w)).toBe(expected));

  it('measures header and sampled cells, clamped, 160 without a context', () => {
    const measure = (t, bold) => t.length * (bold ? 8 : 7);
    const cols = [{ header: 'H', captureRef: '1' }, { header: 'Message', captureRef: '2' }];
    expect(measureWidths(cols, [{ values: { 1: 'ab', 2: 'x'.repeat(1000) } }], measure)).toEqual([72, 2120]);
    expect(measureWidths(cols, [], null)).toEqual([160, 160]);
  });

  it('stretches only into a wider viewport', () => {
    expect(stretchWidths([100, 100], 300)).toEqual([150, 150]);
    expect(stretchWidths([200, 200], 300)).toEqual([200, 200]);
    expect(stretchWidths([10, 10], 40)).toEqual([10, 10]);
  });

  it('sizes automatic widths from the widest capture text, by ref, its part before the dot, or its group', () => {
    const cols = [{ header: 'H', captureRef: '$host' }, { header: 'U', captureRef: 'b.user' }, { header: 'G', captureRef: '2x' }, { header: 'None', captureRef: 'q' }];
    expect(automaticWidths(cols, { host: 'abcdefghij', b: 'abc', 2: 'abcdefghijkl' }, null)).toEqual([106, 78, 122, 102]);
  });
});

describe('the widths a tab shows', () => {
  const saved = [300, 90];

  it('takes saved widths for the columns they were saved with, and not for other columns of that length', () => {
    const memory = createWidthMemory();
    expect(memory.choose('n1', 'n1\nAa', 2, saved)).toEqual({ widths: saved, automatic: false });
    expect(memory.choose('n1', 'n1\nBb', 2, saved)).toBeNull();
    expect(memory.choose('n1', 'n1\nAa', 2, saved)).toEqual({ widths: saved, automatic: false });
  });

  it('lets widths a run computed afresh beat the saved ones, and a drag beat those', () => {
    const memory = createWidthMemory();
    memory.choose('n1', 'n1\nAa', 2, saved);
    memory.keep('n1\nBb', [120, 80], true);
    expect(memory.choose('n1', 'n1\nBb', 2, saved)).toEqual({ widths: [120, 80], automatic: true });
    memory.keepChosen('n1', 'n1\nBb', [150, 80]);
    expect(memory.choose('n1', 'n1\nBb', 2, [150, 80])).toEqual({ widths: [150, 80], automatic: false });
    expect(memory.choose('n1', 'n1\nAa', 2, [150, 80])).toEqual({ widths: saved, automatic: false });
  });

  it('adopts saved widths it has not seen (a loaded session) and ignores a list of another length', () => {
    const memory = createWidthMemory();
    memory.choose('n1', 'n1\nAa', 2, saved);
    expect(memory.choose('n1', 'n1\nBb', 2, [200, 200])).toEqual({ widths: [200, 200], automatic: false });
    expect(memory.choose('n1', 'n1\nCc', 3, [200, 200])).toBeNull();
    expect(memory.choose('root', null, 2, saved)).toBeNull();
  });
});

describe('header hits and selection', () => {
  const edges = columnEdges([100, 40]);
  // The header text sorts as the sort glyph does; a narrow column has no filter glyph.
  it.each([[97, 'resize'], [60, 'sort'], [85, 'filter'], [20, 'sort'], [120, 'sort']])('x=%i hits %s',
    (x, kind) => expect(headerHit(edges, x).kind).toBe(kind));

  it('copies the selected rectangle, empty cells outside the window', () => {
    const cols = [{ captureRef: 'a' }, { captureRef: 'b' }];
    const rowAt = (i) => (i === 0 ? { values: { a: '1', b: '2' } } : undefined);
    expect(selectionText({ rowStart: 0, rowEnd: 1, colStart: 0, colEnd: 1 }, cols, rowAt)).toBe('1\t2\n\t');
  });
});

describe('view state', () => {
  it('normalises stored state and flips the sort of the same header', () => {
    const s = normaliseViewState({ sortColumn: 'A', columnPatternFilters: { X: { expression: '  err ' }, Y: { expression: ' ' } } });
    expect(s).toEqual({ sortColumn: 'A', sortDescending: false, columnFilters: {}, columnPatternFilters: { X: { expression: 'err' } } });
    expect(normaliseViewState(null).columnPatternFilters).toBeUndefined();
    expect(sortAfterClick(s, 'A').sortDescending).toBe(true);
    expect(sortAfterClick({ ...s, sortDescending: true }, 'B')).toMatchObject({ sortColumn: 'B', sortDescending: false });
  });

  it('applies value and pattern filters', () => {
    const base = { columnFilters: { C: ['x'] }, columnPatternFilters: { C: { expression: 'y' } } };
    const values = ['b', 'a', 'c'];
    expect(applyColumnFilter(base, 'C', { highCardinality: false, selected: ['c', 'a'], values }))
      .toMatchObject({ columnFilters: { C: ['a', 'c'] }, columnPatternFilters: {} });
    expect(applyColumnFilter(base, 'C', { highCardinality: false, selected: values, values }).columnFilters).toEqual({});
    expect(applyColumnFilter(base, 'C', { highCardinality: false, selected: [], values }).columnFilters).toEqual({ C: [] });
    expect(applyColumnFilter(base, 'C', { highCardinality: true, pattern: '  ' })).toBeNull();
    expect(applyColumnFilter(base, 'C', { highCardinality: true, pattern: ' e+ ' }))
      .toMatchObject({ columnFilters: {}, columnPatternFilters: { C: { expression: 'e+' } } });
  });
});
