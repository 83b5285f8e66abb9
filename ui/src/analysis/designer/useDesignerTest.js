// The shared state of both designers: the texts, the session's regex macros, and the core's test
// of the macro-expanded pattern 150 ms after the last change.
import { reactive, computed, watch } from 'vue';
import { errorText } from '../../bridge/invoke.js';
import { raGetRegexMacros, raTestRegex, raTestReplacement } from '../../bridge/analysisCommands.js';
import { expandMacros } from '../editor/editorFields.js';
import { exampleTextOf, withUtf16Offsets } from './designerCanvas.js';

export const DESIGNER_TEST_DELAY_MS = 150;

// `withReplacement`: test with `ra_test_replacement` instead of `ra_test_regex`.
export function useDesignerTest({ withReplacement = false } = {}) {
  const state = reactive({ pattern: '', example: '', replacement: '', macros: {}, result: null, open: false });
  let timer = null;
  let seq = 0;

  const expanded = computed(() => expandMacros(state.pattern, state.macros));
  const error = computed(() => state.result?.error ?? null);

  async function test() {
    const mine = ++seq;
    if (state.pattern === '') {
      state.result = null;
      return;
    }
    const text = exampleTextOf(state.example);
    let result;
    try {
      const answer = withReplacement
        ? await raTestReplacement(expanded.value, state.replacement, text)
        : await raTestRegex(expanded.value, text);
      result = withUtf16Offsets(answer, text);
    } catch (e) {
      result = { matched: false, captures: [], error: errorText(e) };
    }
    if (mine === seq && state.open) state.result = result;
  }

  function schedule() {
    clearTimeout(timer);
    if (state.open) timer = setTimeout(test, DESIGNER_TEST_DELAY_MS);
  }

  async function open({ pattern, example, replacement, sessionId }) {
    Object.assign(state, { pattern: pattern ?? '', example: example ?? '', replacement: replacement ?? '', result: null, open: true });
    state.macros = sessionId ? (await raGetRegexMacros(sessionId).catch(() => ({}))) ?? {} : {};
    await test();
  }

  function close() {
    state.open = false;
    seq += 1;
    clearTimeout(timer);
  }

  watch(() => [state.pattern, state.example, state.replacement, state.macros], schedule);

  // The view of the example canvas.
  const exampleView = computed(() => {
    const r = state.result;
    const base = { text: state.example, captures: r?.captures ?? [], highlight: Boolean(r?.matched) };
    const whole = (r?.captures ?? []).find((c) => c.group === 0);
    base.match = whole ? { start: whole.start, end: whole.end } : null;
    if (withReplacement && state.example === '') return { ...base, emptyText: 'No content', emptyColour: '#666' };
    if (state.example === '' && state.pattern === '') return { ...base, emptyText: 'Enter example text and a regex pattern', emptyColour: '#666' };
    if (state.pattern !== '' && r && !r.matched && !r.error) return { ...base, emptyText: 'No match', emptyColour: '#888' };
    return base;
  });

  // The view of the replacement designer's replaced-text canvas.
  const replacedView = computed(() => {
    const r = state.result;
    if (r?.matched && state.replacement === '') return { text: '', emptyText: 'No replacement defined', emptyColour: '#888' };
    if (r && !r.matched && !r.error) return { text: '', emptyText: 'No match', emptyColour: '#888' };
    return { text: r?.replacedText ?? '', textColour: '#c8ffc8', highlight: false };
  });

  return { state, expanded, error, exampleView, replacedView, open, close, test };
}
