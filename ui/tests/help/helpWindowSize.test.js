import { describe, it, expect } from 'vitest';
import { loadSize, saveSize } from '../../src/help/helpWindowSize.js';

const storageWith = (value) => ({ getItem: () => value, setItem() { throw new Error('full'); } });
const wide = { width: 2000, height: 1000 };

describe('help window size', () => {
  it.each([
    ['texts in vw and vh', '{"width":"80vw","height":"90vh"}', wide, { width: 1600, height: 900 }],
    ['a small bare number text falls back to the default', '{"width":"40","height":"500px"}', wide, { width: 1100, height: 500 }],
    ['a too small number is raised', '{"width":300,"height":430.6}', wide, { width: 640, height: 431 }],
    ['a narrow window keeps the minimum', '{"width":900,"height":720}', { width: 600, height: 400 }, { width: 640, height: 420 }],
    ['the bounds of a large window hold', '{"width":"5000px","height":"99vh"}', wide, { width: 1960, height: 960 }],
    ['malformed JSON', '{width', wide, { width: 1100, height: 720 }],
    ['nothing stored', null, wide, { width: 1100, height: 720 }],
    ['other value kinds', '{"width":true,"height":-3}', wide, { width: 1100, height: 720 }],
  ])('%s', (_, stored, viewport, size) => {
    expect(loadSize(storageWith(stored), 'k', viewport)).toEqual(size);
  });

  it('stores the clamped size and ignores a failing storage', () => {
    const stored = {};
    saveSize({ setItem: (k, v) => { stored[k] = v; } }, 'k', { width: 100, height: 5000 }, wide);
    expect(JSON.parse(stored.k)).toEqual({ width: 640, height: 960 });
    expect(() => saveSize(storageWith(null), 'k', { width: 700, height: 500 }, wide)).not.toThrow();
  });
});
