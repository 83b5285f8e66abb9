import { describe, it, expect } from 'vitest';
import { linesPerRow, rowMaxima, lineAtY } from '../../src/analysis/minimap/minimapGeometry.js';

describe('minimap geometry', () => {
  it.each([
    [3, 600, 1], [1_000_000, 500, 2000], [1_000_001, 500, 2001], [10, 0, 1], [0, 300, 1],
  ])('%i lines in %i px take %i lines per row', (lines, height, perRow) => {
    expect(linesPerRow(lines, height)).toBe(perRow);
  });

  it('draws a 3-line file in the top three rows and maps a click below them to the last line', () => {
    expect([...rowMaxima([4, 9, 2], 3, 600)]).toEqual([4, 9, 2]);
    expect(lineAtY(500, 3, 600)).toBe(2);
    expect(lineAtY(-5, 3, 600)).toBe(0);
  });

  it('shows the longest line of each row of a large file', () => {
    const lengths = new Uint16Array(1_000_000);
    lengths[1999] = 70;
    lengths[2000] = 40;
    lengths[999_999] = 65535;
    const maxima = rowMaxima(lengths, lengths.length, 500);
    expect(maxima).toHaveLength(500);
    expect([maxima[0], maxima[1], maxima[2], maxima[499]]).toEqual([70, 40, 0, 65535]);
    expect(lineAtY(250, 1_000_000, 500)).toBe(500_000);
  });

  it('has no bars for an empty length list', () => {
    expect(rowMaxima([], 100, 50)).toHaveLength(0);
  });
});
