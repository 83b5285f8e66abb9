// The window of table rows: the visible rows ± 360, fetched again only when a request comes within
// 120 rows of an end, and then only the rows it lacks, the visible ones first. One range is loaded
// at a time: a request made meanwhile waits, and of several waiting only the newest is loaded, so
// a fast scroll never queues pages nobody will see. In sub-row mode every result is read in pages
// of 500 and expanded here.
import { ref, shallowRef, triggerRef } from 'vue';
import { raGetResults } from '../../bridge/analysisCommands.js';
import { errorText } from '../../bridge/invoke.js';
import { SUBROW_PAGE, subRowsOf, tableRowOf } from './tableDefinition.js';

export const TABLE_MARGIN = 360;
export const REFETCH_SLACK = 120;

// `ctx`: {sessionId(), nodeId(), count(), columns(), notify(level, summary, detail), fetch?}.
export function useTableWindow(ctx) {
  const fetchRows = ctx.fetch ?? raGetResults;
  const rows = shallowRef([]);
  const start = ref(0);
  const end = ref(0);
  const loading = ref(false);
  const progress = ref(null); // {loaded, total} while sub-rows are read
  let seq = 0;
  // The running load: {pending: the newest range asked for meanwhile, done: its promise}.
  let loader = null;

  function clear() {
    seq += 1;
    loader = null;
    rows.value = [];
    start.value = 0;
    end.value = 0;
    loading.value = false;
    progress.value = null;
  }

  // The table rows of [from, to): those already loaded are kept, only the rest is fetched (one
  // piece on each side at most). False when a newer request took over meanwhile.
  async function fill(from, to, mine) {
    const columns = ctx.columns();
    const fetchPiece = async (a, b) => (b <= a ? [] : (await fetchRows(ctx.sessionId(), ctx.nodeId(), a, b - a)) ?? []);
    // Rows are built only from answers still wanted.
    const built = (lines) => lines.map((line) => tableRowOf(line, columns));
    const keepFrom = Math.max(from, start.value);
    const keepTo = Math.min(to, end.value);
    let next;
    if (keepFrom < keepTo) {
      const [before, after] = await Promise.all([fetchPiece(from, keepFrom), fetchPiece(keepTo, to)]);
      if (mine !== seq) return false;
      const kept = rows.value.slice(keepFrom - start.value, keepTo - start.value);
      // A short piece before the kept rows means the count shrank: only that piece is whole.
      next = before.length < keepFrom - from ? built(before) : [...built(before), ...kept, ...built(after)];
    } else {
      const lines = await fetchPiece(from, to);
      if (mine !== seq) return false;
      next = built(lines);
    }
    rows.value = next;
    start.value = from;
    end.value = from + next.length;
    return true;
  }

  // The visible rows that the window lacks come first, on their own, so that they paint at once;
  // the margin around them follows unless a newer range is already waiting.
  async function load(first, last, mine) {
    const count = ctx.count();
    const lo = Math.min(Math.max(0, first), count);
    const hi = Math.min(Math.max(0, last), count);
    const loaded = end.value > start.value;
    if (loaded && lo >= start.value && hi <= end.value && lo - start.value > REFETCH_SLACK && end.value - hi > REFETCH_SLACK) return;
    const from = Math.max(0, lo - TABLE_MARGIN);
    const to = Math.min(count, hi + TABLE_MARGIN);
    if (loaded && from === start.value && to === end.value) return;
    const id = ++seq;
    loading.value = true;
    try {
      const apart = !loaded || hi <= start.value || lo >= end.value;
      if (apart && hi > lo && (!(await fill(lo, hi, id)) || mine.pending)) return;
      await fill(from, to, id);
    } catch (e) {
      if (id === seq) ctx.notify('error', 'Failed to load result range', errorText(e));
    } finally {
      if (id === seq) loading.value = false;
    }
  }

  function request(first, last) {
    if (loader) {
      loader.pending = [first, last];
      return loader.done;
    }
    const mine = { pending: null, done: null };
    loader = mine;
    mine.done = (async () => {
      try {
        for (let range = [first, last]; range && loader === mine; range = mine.pending) {
          mine.pending = null;
          await load(range[0], range[1], mine);
        }
      } finally {
        if (loader === mine) loader = null;
      }
    })();
    return mine.done;
  }

  // Reads every result in pages of 500, each one command whose answer comes back as a task of
  // its own, so the page stays responsive between them; the rows built so far are shown as they
  // grow. A newer load or `clear` ends the reading at the next page.
  async function loadSubRows(layout) {
    loader = null;
    const mine = ++seq;
    const total = ctx.count();
    const built = [];
    rows.value = built;
    start.value = 0;
    end.value = 0;
    loading.value = true;
    progress.value = { loaded: 0, total };
    try {
      for (let offset = 0; offset < total; offset += SUBROW_PAGE) {
        const page = await fetchRows(ctx.sessionId(), ctx.nodeId(), offset, Math.min(SUBROW_PAGE, total - offset));
        if (mine !== seq) return;
        (page ?? []).forEach((line, i) => { for (const row of subRowsOf(line, offset + i, layout)) built.push(row); });
        end.value = built.length;
        triggerRef(rows);
        progress.value = { loaded: Math.min(total, offset + SUBROW_PAGE), total };
        if (!page || page.length === 0) break;
      }
    } catch (e) {
      if (mine === seq) ctx.notify('error', 'Failed to load result range', errorText(e));
    } finally {
      if (mine === seq) {
        loading.value = false;
        progress.value = null;
      }
    }
  }

  return { rows, start, end, loading, progress, clear, request, loadSubRows };
}
