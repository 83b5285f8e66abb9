// The state of the pattern-discovery dialog. Every opening and every closing takes a new request
// generation, so an answer that arrives after the dialog was closed (or reopened) is dropped.
import { reactive, computed } from 'vue';
import { errorText } from '../../bridge/invoke.js';
import { raAutoMergePatterns, raDiscoverPatterns, raMergePatterns } from '../../bridge/analysisCommands.js';

export const NO_FURTHER_MERGES = 'No further merges possible — patterns are already maximally condensed.';

// Confidence as the quality column shows it: {text, level} with level high, medium or low.
export function qualityOf(row) {
  if (row.isMerged) return { text: 'merged', level: 'merged' };
  const c = Number(row.confidence) || 0;
  return { text: `${Math.round(c * 100)}%`, level: c >= 0.9 ? 'high' : c >= 0.7 ? 'medium' : 'low' };
}

export function usePatternDiscovery() {
  const state = reactive({
    status: 'idle', rows: [], selected: [], error: '', mergeMessage: '', mergeError: '', merging: false, autoMerging: false,
  });
  let generation = 0;
  let nextId = 1;
  const keyed = (rows) => (rows ?? []).map((r) => ({ ...r, _id: nextId++ }));
  const selectedRegexes = computed(() => new Set(state.selected.map((r) => r.regex)));

  function reset() {
    Object.assign(state, {
      status: 'idle', rows: [], selected: [], error: '', mergeMessage: '', mergeError: '', merging: false, autoMerging: false,
    });
  }

  async function run(sessionId, nodeId) {
    const mine = ++generation;
    reset();
    state.status = 'running';
    try {
      const rows = await raDiscoverPatterns(sessionId, nodeId);
      if (mine !== generation) return;
      state.rows = keyed(rows);
      state.status = 'done';
    } catch (e) {
      if (mine !== generation) return;
      state.error = errorText(e);
      state.status = 'error';
    }
  }

  function close() {
    generation += 1;
    reset();
  }

  // Runs a merge request; its answer is applied only while the generation is unchanged.
  async function merging(flag, request, applyAnswer) {
    const mine = generation;
    state[flag] = true;
    state.mergeError = '';
    state.mergeMessage = '';
    try {
      const answer = await request();
      if (mine === generation) applyAnswer(answer);
    } catch (e) {
      if (mine === generation) state.mergeError = errorText(e);
    } finally {
      if (mine === generation) state[flag] = false;
    }
  }

  const autoMerge = () => merging('autoMerging', () => raAutoMergePatterns(state.rows.map(stripKey)),
    (answer) => {
      const before = state.rows.length;
      const kept = selectedRegexes.value;
      state.rows = keyed(answer);
      state.selected = state.rows.filter((r) => kept.has(r.regex));
      if (state.rows.length === before) state.mergeMessage = NO_FURTHER_MERGES;
    });

  // The expression goes along: whether it allows leading blanks is known from it alone when the
  // example line happens to have none.
  const mergeSelected = () => merging('merging', () => raMergePatterns(
    state.selected.map((r) => ({ sigParts: r.sigParts, count: r.count, example: r.example, regex: r.regex })),
  ), (answer) => {
    const merged = keyed([answer])[0];
    const gone = selectedRegexes.value;
    state.rows = [merged, ...state.rows.filter((r) => !gone.has(r.regex))];
    state.selected = [merged];
  });

  return { state, run, close, autoMerge, mergeSelected };
}

function stripKey(row) {
  const copy = { ...row };
  delete copy._id;
  return copy;
}
