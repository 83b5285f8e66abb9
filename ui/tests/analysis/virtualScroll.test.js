import { describe, it, expect } from 'vitest';
import { useVirtualScroll } from '../../src/analysis/viewer/useVirtualScroll.js';

function scroll(total, visible, subLines = () => 1) {
  const s = useVirtualScroll();
  s.init(total);
  s.setVisibleLines(visible);
  s.setSubLineCountFn(subLines);
  return s;
}

describe('virtual scroll', () => {
  it.each([
    ['a long file', 1000, 40, 960],
    ['a file shorter than the view', 10, 40, 0],
    ['a file of exactly one screen', 40, 40, 0],
  ])('the end of %s fills the last screen', (_, total, visible, top) => {
    const s = scroll(total, visible);
    s.scrollToLine(total);
    expect(s.state.scrollLine).toBe(top);
    expect(s.state.subLineOffset).toBe(0);
  });

  it('the end counts wrapped rows: the last screen starts inside a wrapped line', () => {
    const s = scroll(100, 10, (line) => (line === 95 ? 4 : 1));
    s.scrollToLine(100);
    // Lines 96 to 99 take 4 rows, line 95 four more, lines 93 and 94 the last two.
    expect([s.state.scrollLine, s.state.subLineOffset]).toEqual([93, 0]);
    const t = scroll(100, 6, (line) => (line === 95 ? 4 : 1));
    t.scrollToLine(100);
    expect([t.state.scrollLine, t.state.subLineOffset]).toEqual([95, 2]);
  });

  it('the last screen keeps its last line whole when fewer rows fit, until something else scrolls', () => {
    const s = scroll(1000, 40);
    s.scrollToLine(1000);
    s.setVisibleLines(39); // the horizontal scroll bar came with the last lines
    expect(s.state.scrollLine).toBe(961);
    s.scrollUp(5);
    s.setVisibleLines(40);
    expect(s.state.scrollLine).toBe(956);
  });

  it('a line within the file goes to the top; a negative one to the first line', () => {
    const s = scroll(1000, 40);
    s.scrollToLine(500.7);
    expect(s.state.scrollLine).toBe(500);
    s.scrollToLine(-3);
    expect(s.state.scrollLine).toBe(0);
  });
});
