import { describe, it, expect } from 'vitest';
import { installFakeCore } from './fakeCore.js';
import { getLineLengths, LINE_LENGTHS_PIECE } from '../src/bridge/fileCommands.js';

// The lengths cross from the window in pieces of lines; the page puts them back in line order.
describe('getLineLengths', () => {
  it('puts the pieces of a file of several pieces back in line order', async () => {
    const lineCount = 2 * LINE_LENGTHS_PIECE + 5;
    const whole = Uint16Array.from({ length: lineCount }, (_, i) => (i * 7919) % 65536);
    const asked = [];
    installFakeCore({ 'data/line-lengths': () => whole });
    const fetchPiece = globalThis.fetch;
    globalThis.fetch = (url) => { asked.push(String(url)); return fetchPiece(url); };

    const lengths = await getLineLengths({ fileId: 'f 1', lineCount });

    expect(lengths).toBeInstanceOf(Uint16Array);
    expect(lengths.length).toBe(lineCount);
    expect(lengths.every((length, i) => length === whole[i])).toBe(true);
    expect(asked).toEqual([
      `/data/line-lengths/f%201/0/${LINE_LENGTHS_PIECE}`,
      `/data/line-lengths/f%201/${LINE_LENGTHS_PIECE}/${2 * LINE_LENGTHS_PIECE}`,
      `/data/line-lengths/f%201/${2 * LINE_LENGTHS_PIECE}/${lineCount}`,
    ]);
  });

  it('asks once for an empty file, so that a file the core does not hold still fails', async () => {
    installFakeCore({ 'data/line-lengths': ({ fileId }) => { if (fileId !== 'f1') throw new Error(`File not found in session: ${fileId}`); return []; } });
    expect(await getLineLengths({ fileId: 'f1', lineCount: 0 })).toEqual(new Uint16Array(0));
    await expect(getLineLengths({ fileId: 'gone', lineCount: 0 })).rejects.toBe('File not found in session: gone');
  });
});
