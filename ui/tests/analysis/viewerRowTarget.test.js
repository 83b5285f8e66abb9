import { describe, it, expect, vi } from 'vitest';
import { commandRow, sourceLineOfRow } from '../../src/analysis/results/viewerRowTarget.js';

describe('the row a viewer command acts on', () => {
  it('is the row under the menu, else in a table the primary selected row', () => {
    expect(commandRow(true, { line: 4, row: 4 }, () => 9)).toBe(4);
    expect(commandRow(true, { line: 0, row: null }, () => 9)).toBe(9);
    expect(commandRow(true, null, () => null)).toBeNull();
    expect(commandRow(false, { line: 7 }, () => 9)).toBe(7);
  });

  it('opens a table row at its own source line, a sub-row too, and asks the core only for rows not loaded', async () => {
    // Sub-row mode: table row 2 is the second sub-row of result 0, whose line is 40.
    const tableRows = [{ sourceLine: 40 }, { sourceLine: 40, isSubRow: true }, { sourceLine: 40, isSubRow: true }];
    const fetchResult = vi.fn(async (row) => ({ lineNumber: 100 + row }));
    const sources = { tableSourceLine: (row) => tableRows[row]?.sourceLine, resultRow: () => undefined, fetchResult };
    expect(await sourceLineOfRow(true, 2, sources)).toBe(40);
    expect(fetchResult).not.toHaveBeenCalled();
    expect(await sourceLineOfRow(true, 7, sources)).toBe(107);
    const text = { tableSourceLine: () => undefined, resultRow: (row) => (row === 3 ? { lineNumber: 12 } : undefined), fetchResult };
    expect(await sourceLineOfRow(false, 3, text)).toBe(12);
    expect(await sourceLineOfRow(false, 5, { ...text, fetchResult: async () => [][0] })).toBeUndefined();
  });
});
