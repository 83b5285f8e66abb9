import { describe, it, expect } from 'vitest';
import { installFakeCore } from './fakeCore.js';
import { decodeLineLengths, getLineLengths, LINE_LENGTHS_PIECE } from '../src/bridge/fileCommands.js';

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

// The core's answers at the escape edges (the bytes its encoder test expects), its last byte
// naming the form: 1, a byte a line with 255 for 255 and more, then those lines' lengths as
// little-endian u16; 2, u16 a line.
describe('decodeLineLengths', () => {
  it.each([
    ['an empty piece', [1], []],
    ['lengths below the escape', [0, 1, 254, 1], [0, 1, 254]],
    ['255 escaped', [254, 255, 0, 0, 255, 0, 1], [254, 255, 0, 0]],
    ['256 escaped', [255, 0, 0, 0, 1, 1], [256, 0, 0]],
    ['the saturated length escaped', [255, 0, 7, 255, 255, 1], [65535, 0, 7]],
    ['two escaped in line order', [255, 9, 255, 9, 9, 0x2c, 0x01, 0, 1, 1], [300, 9, 256, 9, 9]],
    ['two bytes a line', [255, 0, 0, 0, 2], [255, 0]],
    ['two bytes a line, saturated', [0x2c, 0x01, 255, 255, 2], [300, 65535]],
  ])('%s', (_, bytes, lengths) => {
    const into = new Uint16Array(lengths.length);
    expect(decodeLineLengths(new Uint8Array(bytes).buffer, into)).toEqual(Uint16Array.from(lengths));
  });

  it('fills only the lines it was asked for, in place', () => {
    const lengths = new Uint16Array(5).fill(9);
    decodeLineLengths(new Uint8Array([3, 255, 0, 1, 1]).buffer, lengths.subarray(1, 3));
    expect(lengths).toEqual(Uint16Array.from([9, 3, 256, 9, 9]));
    decodeLineLengths(new Uint8Array([4, 0, 5, 0, 2]).buffer, lengths.subarray(3, 5));
    expect(lengths).toEqual(Uint16Array.from([9, 3, 256, 4, 5]));
  });

  // A source with fewer lines than asked for (a line count read before it changed) answers those.
  it.each([
    ['fewer lines', [3, 1], [3, 0]],
    ['fewer lines, one escaped', [255, 0, 1, 1], [256, 0]],
    ['fewer lines of two bytes', [3, 0, 2], [3, 0]],
  ])('puts %s first', (_, bytes, lengths) => {
    expect(decodeLineLengths(new Uint8Array(bytes).buffer, new Uint16Array(2))).toEqual(Uint16Array.from(lengths));
  });
});
