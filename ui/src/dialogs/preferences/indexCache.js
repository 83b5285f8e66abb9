// The line-index cache section of the preferences: its statistics and the Clear button, whose
// label tells what the last clear did for 2.5 s.
import { clearIndexCache, indexCacheStats } from '../../bridge/prefsCommands.js';
import { formatBytes } from '../../layout/formatting.js';

export const CLEAR_LABEL = 'Clear cache';
const LABEL_MS = 2500;

export const clearedLabel = (n) => (n === 1 ? 'Cleared 1 file' : `Cleared ${n} files`);

// {files, total, cap} of the statistics line, or null while there are none.
export function cacheStatsText(stats) {
  if (!stats) return null;
  const n = stats.fileCount;
  return { files: `${n} ${n === 1 ? 'file' : 'files'}`, total: formatBytes(stats.totalBytes), cap: formatBytes(stats.maxTotalBytes) };
}

// `state`: a reactive {stats, busy, label, cleared}.
export function createIndexCacheControls(state) {
  let labelTimer = null;
  const showLabel = (label, cleared) => {
    state.label = label;
    state.cleared = cleared;
    clearTimeout(labelTimer);
    labelTimer = setTimeout(() => { state.label = CLEAR_LABEL; state.cleared = false; }, LABEL_MS);
  };

  async function loadStats() {
    try {
      state.stats = await indexCacheStats();
    } catch {
      state.stats = null;
    }
  }

  async function busyWhile(work) {
    state.busy = true;
    try {
      await work();
    } finally {
      state.busy = false;
    }
  }

  return {
    refresh: () => busyWhile(loadStats),
    clear: () => busyWhile(async () => {
      try {
        const removed = await clearIndexCache();
        showLabel(clearedLabel(removed), true);
        await loadStats();
      } catch {
        showLabel('Clear failed', false);
      }
    }),
    dispose: () => clearTimeout(labelTimer),
  };
}
