// The minimap's mapping of file lines to pixel rows, and its histogram of line lengths.

export const MINIMAP_WIDTH = 120;

export const linesPerRow = (totalLines, height) => (height <= 0 ? 1 : Math.max(1, Math.ceil(totalLines / height)));

// The longest line of each pixel row: one bar per row whatever the file's size.
export function rowMaxima(lineLengths, totalLines, height) {
  const perRow = linesPerRow(totalLines, height);
  const count = Math.min(lineLengths.length, totalLines);
  const rows = Math.min(height, Math.ceil(count / perRow));
  const maxima = new Uint32Array(Math.max(0, rows));
  for (let r = 0; r < rows; r += 1) {
    let best = 0;
    const end = Math.min((r + 1) * perRow, count);
    for (let i = r * perRow; i < end; i += 1) if (lineLengths[i] > best) best = lineLengths[i];
    maxima[r] = best;
  }
  return maxima;
}

export function lineAtY(y, totalLines, height) {
  const line = Math.floor(y * linesPerRow(totalLines, height));
  return Math.max(0, Math.min(line, totalLines - 1));
}
