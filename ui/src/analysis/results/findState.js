// A find over lines (file lines or result rows): the match list, the current match, and the
// query debounce shared by every find field of the tab.
import { reactive } from 'vue';

export const FIND_DEBOUNCE_MS = 280;

export function createFind() {
  const state = reactive({ query: '', matches: [], current: -1 });
  let timer = null;

  function setMatches(list) {
    state.matches = list ?? [];
    state.current = state.matches.length > 0 ? 0 : -1;
  }

  function clear() {
    clearTimeout(timer);
    state.query = '';
    setMatches([]);
  }

  // Runs `search(query)` 280 ms after the last change.
  function debounce(search) {
    clearTimeout(timer);
    timer = setTimeout(() => search(state.query), FIND_DEBOUNCE_MS);
  }

  // Moves by `step` with wrap-around; answers the new current line, or null without matches.
  function step(delta) {
    const n = state.matches.length;
    if (n === 0) return null;
    state.current = (((state.current + delta) % n) + n) % n;
    return state.matches[state.current];
  }

  const currentLine = () => (state.current >= 0 ? state.matches[state.current] : null);
  const counter = () => (state.matches.length > 0 ? `${state.current + 1} / ${state.matches.length}` : '');

  return { state, setMatches, clear, debounce, step, currentLine, counter, dispose: () => clearTimeout(timer) };
}
