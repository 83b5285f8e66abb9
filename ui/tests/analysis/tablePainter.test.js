// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { fitText } from '../../src/analysis/table/tableGeometry.js';
import { createTextFitter } from '../../src/analysis/table/tablePainter.js';
import { perScheme } from '../../src/analysis/viewer/themeVar.js';

const mono = (t) => [...t].length * 10; // 10 px per code point

// The cut that drops one code point at a time until the text fits, then one more for the ellipsis.
function cutOneByOne(value, maxWidth, measure, ellipsis) {
  if (measure(value) <= maxWidth) return value;
  let chars = [...value];
  while (chars.length > 1 && measure(chars.join('')) > maxWidth) chars = chars.slice(0, -1);
  if (chars.length > 1) chars = chars.slice(0, -1);
  return chars.join('') + ellipsis;
}

describe('shortened cells', () => {
  it.each([
    ['fits whole', 'abc', 30],
    ['one too many', 'abcd', 30],
    ['long text', 'x'.repeat(400), 95],
    ['narrower than one character', 'abc', 5],
    ['code points beyond the basic plane', '😀😀😀😀😀😀', 42],
    ['empty', '', 10],
  ])('%s cuts where dropping one character at a time cuts', (_name, value, width) => {
    expect(fitText(value, width, mono, '...')).toBe(cutOneByOne(value, width, mono, '...'));
  });

  it('measures a long cell a few times, not once per character cut', () => {
    let measured = 0;
    const counting = (t) => { measured += 1; return mono(t); };
    fitText('y'.repeat(2000), 100, counting, '…');
    expect(measured).toBeLessThan(20);
  });

  it('keeps each shortened text per font and width between frames', () => {
    const fit = createTextFitter();
    let measured = 0;
    const counting = (t) => { measured += 1; return mono(t); };
    const first = fit('z'.repeat(50), 100, '13px mono', counting, '...');
    const again = measured;
    expect(fit('z'.repeat(50), 100, '13px mono', counting, '...')).toBe(first);
    expect(measured).toBe(again);
    expect(fit('z'.repeat(50), 200, '13px mono', counting, '...')).not.toBe(first);
  });
});

describe('palettes per colour scheme', () => {
  it('reads the colours again only when the scheme changes', () => {
    let reads = 0;
    const palette = perScheme(() => { reads += 1; return { scheme: document.documentElement.dataset.colorScheme }; });
    document.documentElement.dataset.colorScheme = 'dark';
    expect(palette().scheme).toBe('dark');
    palette();
    expect(reads).toBe(1);
    document.documentElement.dataset.colorScheme = 'light';
    expect(palette().scheme).toBe('light');
    expect(reads).toBe(2);
  });
});
