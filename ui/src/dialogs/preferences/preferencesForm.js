// The preferences dialog's pending values: copied from the store at every opening and written
// back by Apply, each through its store setter and only when it differs from what the store held
// at opening, so that an unchanged dialog saves nothing. The setters run in the order below: the
// buffer size before the threshold it bounds.
import { unref } from 'vue';
import { mcpSetLlmHistoryEnabled } from '../../bridge/mcpCommands.js';
import { setterName } from '../../stores/preferenceRules.js';

export const SPILL_FOLDER_REQUIRED = 'A spill directory is required when disk storage is enabled. '
  + 'Click the folder icon to choose a directory, then Apply.';

const trimmed = (v) => String(v ?? '').trim();
const same = (v) => v;

// `key`: the pending value and its store value; `toPending` / `toStore` convert between the two;
// `normalize` is applied on Apply and to the snapshot taken at opening.
const FIELDS = [
  { key: 'bufferSize' },
  { key: 'threshold' },
  {
    key: 'runTimeoutSeconds', store: 'runTimeoutMs',
    toPending: (ms) => Math.round(ms / 1000),
    // An emptied field is no number: the store takes its default for it.
    toStore: (s) => (typeof s === 'number' ? s * 1000 : NaN),
  },
  { key: 'parallelEnabled' },
  { key: 'maxParallelWorkers' },
  { key: 'maxResultsPerNode' },
  { key: 'spillEnabled' },
  { key: 'spillThreshold' },
  { key: 'spillDirectory', normalize: trimmed },
  { key: 'reportDirectory', normalize: trimmed },
  { key: 'colorScheme' },
  { key: 'viewFontFamily' },
  { key: 'viewFontSize' },
  { key: 'ollamaPromptGuidelines' },
  { key: 'llmHistoryEnabled' },
  { key: 'ollamaMaxIterations' },
  { key: 'mcpRegenerateTokenEachStart' },
  { key: 'mcpAllowNonLocalOllama' },
].map((f) => {
  const store = f.store ?? f.key;
  return {
    toPending: same, toStore: same, normalize: same, ...f, store,
    setter: setterName(store),
  };
});

// The pending values as the dialog's fields show them.
export function pendingFrom(store) {
  return Object.fromEntries(FIELDS.map((f) => [f.key, f.toPending(unref(store[f.store]))]));
}

// What Apply compares against: the store's values at opening, in pending form.
export function snapshotFrom(store) {
  return Object.fromEntries(FIELDS.map((f) => [f.key, f.normalize(f.toPending(unref(store[f.store])))]));
}

// The largest preload threshold the pending buffer size allows.
export const thresholdMax = (pending) => Math.floor((Number(pending.bufferSize) || 0) / 2);

// The reason Apply cannot go on, or null.
export function pendingError(pending) {
  return pending.spillEnabled && trimmed(pending.spillDirectory) === '' ? SPILL_FOLDER_REQUIRED : null;
}

// Writes the changed values through the store's setters; a changed history switch also reaches
// a running tool server at once (not awaited, and its failure is not reported).
export function applyPending(store, snapshot, pending) {
  for (const f of FIELDS) {
    const value = f.normalize(pending[f.key]);
    if (value !== snapshot[f.key]) store[f.setter](f.toStore(value));
  }
  if (pending.llmHistoryEnabled !== snapshot.llmHistoryEnabled) {
    mcpSetLlmHistoryEnabled(Boolean(pending.llmHistoryEnabled)).catch(() => {});
  }
}
