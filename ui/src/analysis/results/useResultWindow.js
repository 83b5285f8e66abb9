// The window of result rows behind the text results view: 250 rows of margin around what is on
// screen, asked of the core page by page; an answer that is no longer the latest is dropped.
import { ref, shallowRef } from 'vue';
import { raGetResults } from '../../bridge/analysisCommands.js';
import { errorText } from '../../bridge/invoke.js';

export const RESULT_MARGIN = 250;

// `ctx`: {sessionId(), nodeId(), count(), notify(level, summary, detail), onLoaded?(), fetch?}.
export function useResultWindow(ctx) {
  const fetchRows = ctx.fetch ?? raGetResults;
  const rows = shallowRef([]);
  const start = ref(0);
  const end = ref(0);
  const loading = ref(false);
  let seq = 0;

  function clear() {
    seq += 1;
    rows.value = [];
    start.value = 0;
    end.value = 0;
    loading.value = false;
  }

  const rowAt = (i) => (i >= start.value && i < end.value ? rows.value[i - start.value] : undefined);

  async function load(first, last) {
    const count = ctx.count();
    const from = Math.max(0, first - RESULT_MARGIN);
    const to = Math.min(count, last + RESULT_MARGIN + 1);
    if (to <= from) return;
    if (end.value > start.value && from >= start.value && to <= end.value) return;
    const mine = ++seq;
    loading.value = true;
    try {
      const answer = await fetchRows(ctx.sessionId(), ctx.nodeId(), from, to - from);
      if (mine !== seq) return;
      rows.value = answer ?? [];
      start.value = from;
      end.value = from + rows.value.length;
      ctx.onLoaded?.();
    } catch (e) {
      if (mine === seq) ctx.notify('error', 'Failed to load result range', errorText(e));
    } finally {
      if (mine === seq) loading.value = false;
    }
  }

  return { rows, start, end, loading, clear, load, rowAt };
}
