// The scroll state of one text view. The viewer only sends events; its owner moves this model.
import { reactive, computed } from 'vue';

export function useVirtualScroll() {
  const state = reactive({ scrollLine: 0, subLineOffset: 0, scrollX: 0, totalLines: 0, visibleLines: 0 });
  let subLineCount = () => 1;
  let atEnd = false; // the last screen was asked for and nothing has scrolled since
  const maxScrollLine = computed(() => Math.max(0, state.totalLines - 1));

  function init(total) {
    atEnd = false;
    state.totalLines = total;
    state.scrollLine = 0;
    state.subLineOffset = 0;
    state.scrollX = 0;
  }

  function scrollDown(n = 1) {
    atEnd = false;
    for (let i = 0; i < n; i += 1) {
      if (state.subLineOffset + 1 < subLineCount(state.scrollLine)) state.subLineOffset += 1;
      else if (state.scrollLine < state.totalLines - 1) {
        state.scrollLine += 1;
        state.subLineOffset = 0;
      }
    }
  }

  function scrollUp(n = 1) {
    atEnd = false;
    for (let i = 0; i < n; i += 1) {
      if (state.subLineOffset > 0) state.subLineOffset -= 1;
      else if (state.scrollLine > 0) {
        state.scrollLine -= 1;
        state.subLineOffset = subLineCount(state.scrollLine) - 1;
      }
    }
  }

  // The last screen: the last line at the bottom of the view, the rows above it filled.
  function scrollToEnd() {
    atEnd = true;
    let remaining = Math.max(1, state.visibleLines);
    for (let line = state.totalLines - 1; line >= 0; line -= 1) {
      const rows = subLineCount(line);
      if (rows >= remaining) {
        state.scrollLine = line;
        state.subLineOffset = rows - remaining;
        return;
      }
      remaining -= rows;
    }
    state.scrollLine = 0;
    state.subLineOffset = 0;
  }

  // A line past the last one asks for the last screen.
  function scrollToLine(line) {
    if (line >= state.totalLines) {
      scrollToEnd();
      return;
    }
    atEnd = false;
    state.scrollLine = Math.max(0, Math.floor(line));
    state.subLineOffset = 0;
  }

  // Fewer rows fit (the horizontal scroll bar came): the last screen keeps its last line in view.
  function setVisibleLines(n) {
    state.visibleLines = n;
    if (atEnd) scrollToEnd();
  }

  const page = () => Math.max(1, state.visibleLines - 1);

  return {
    state,
    maxScrollLine,
    init,
    setVisibleLines,
    setSubLineCountFn: (fn) => { subLineCount = fn; },
    scrollDown,
    scrollUp,
    scrollToLine,
    pageDown: () => scrollDown(page()),
    pageUp: () => scrollUp(page()),
    scrollHorizontal: (delta) => { state.scrollX = Math.max(0, state.scrollX + delta); },
    setHScroll: (x) => { state.scrollX = Math.max(0, x); },
    handleWheel(deltaY) {
      if (deltaY > 0) scrollDown(3);
      else if (deltaY < 0) scrollUp(3);
    },
  };
}
