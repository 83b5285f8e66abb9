// The window of file lines behind the root text view: `bufferSize` lines around the viewport,
// reloaded when the viewport leaves it or comes within `threshold` lines of an edge. One load
// at a time; only the latest request made meanwhile is kept.
import { ref, watch } from 'vue';
import { getLines } from '../../bridge/fileCommands.js';
import { usePreferences } from '../../stores/preferences.js';

const NO_DECORATIONS = Object.freeze([]);
const fileGoneError = (text) => /not found|session/.test(text);

// `currentFile`: a ref or getter of the open file's metadata. `options.settings()` answers
// {bufferSize, threshold}; `options.loadLines(fileId, from, to)` the rows of [from, to).
export function useFileLineWindow(currentFile, options = {}) {
  const preferences = usePreferences();
  const settings = options.settings ?? (() => ({ bufferSize: preferences.bufferSize.value, threshold: preferences.threshold.value }));
  const loadLines = options.loadLines ?? getLines;
  const file = () => (typeof currentFile === 'function' ? currentFile() : currentFile.value);

  let texts = [];
  let start = 0;
  let end = 0;
  let pending = null;
  // The lines asked for while the file was lent to a run, asked again by `retry` once it is back.
  let refused = null;
  let onLoaded = null;
  const isLoading = ref(false);

  const isLineLoaded = (line) => end > 0 && line >= start && line < end;

  function invalidateBuffer() {
    texts = [];
    start = 0;
    end = 0;
  }

  function needsLoad(first, last) {
    const { threshold } = settings();
    return end === 0 || first < start || last >= end || first - start < threshold || end - last < threshold;
  }

  async function ensureLinesLoaded(first, last) {
    const current = file();
    if (!current) return;
    if (isLoading.value) {
      pending = { first, last };
      return;
    }
    if (!needsLoad(first, last)) return;
    const { bufferSize } = settings();
    const half = Math.floor(bufferSize / 2);
    const from = Math.max(0, Math.floor((first + last) / 2) - half);
    const to = Math.min(current.lineCount, from + bufferSize);
    isLoading.value = true;
    refused = null;
    try {
      const rows = await loadLines(current.fileId, from, to);
      if (file()?.fileId === current.fileId) {
        // A file cut short since its index answers fewer lines: only those count as loaded, so the
        // rest are asked again and come back once the file holds them again.
        texts = (rows ?? []).slice(0, to - from).map((row) => row?.text ?? '');
        start = from;
        end = from + texts.length;
        onLoaded?.();
      }
    } catch (e) {
      if (!fileGoneError(String(e?.message ?? e))) throw e;
      invalidateBuffer();
      refused = { first, last };
    } finally {
      isLoading.value = false;
      const next = pending;
      pending = null;
      // A failure of the replayed request has no caller left to tell.
      if (next) ensureLinesLoaded(next.first, next.last).catch(() => {});
    }
  }

  // After a run: the lines it kept from the view are loaded now.
  function retry() {
    const again = refused;
    refused = null;
    return again ? ensureLinesLoaded(again.first, again.last) : Promise.resolve();
  }

  watch(() => file()?.fileId, () => {
    invalidateBuffer();
    refused = null;
  });

  return {
    getLine: (line) => (isLineLoaded(line) ? texts[line - start] : ''),
    getLineDecorations: () => NO_DECORATIONS,
    isLineLoaded,
    ensureLinesLoaded,
    invalidateBuffer,
    retry,
    setOnLinesLoaded: (fn) => { onLoaded = fn; },
    isLoading,
    range: () => ({ start, end }),
  };
}
