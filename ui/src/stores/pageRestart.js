// When the window's web process dies (a crash, a watchdog, the memory limit), the window loads the
// page again with `?restarted=<reason>`. The core still holds the open files and their sessions,
// unsaved trees included; the entries that pair them live in the page, so a copy of them is kept
// in the tab's session storage, which outlives the page's process, and the new page takes them up.
const KEY = 'qv.openEntries';

// 'crashed' or 'memory' when this page is such a reload, else null.
export function restartReason(search) {
  const reason = new URLSearchParams(search ?? '').get('restarted');
  return reason === 'crashed' || reason === 'memory' ? reason : null;
}

export const RESTART_SUMMARY = 'The window was reloaded';

export function restartDetail(reason) {
  const cause = reason === 'memory' ? 'ran out of memory' : 'stopped unexpectedly';
  return `The window's web view ${cause} and was started again. The open tabs are back with their unsaved ` +
    'changes; a run, dialog or edit that was under way when it stopped has to be started again.';
}

// The entries without their line lengths (the core answers those again).
export function keepEntries(storage, entries, activeFileId) {
  try {
    const kept = entries.map((entry) => ({ ...entry, lineLengths: undefined }));
    storage.setItem(KEY, JSON.stringify({ entries: kept, activeFileId }));
  } catch {
    // Without storage a restart shows the home screen; the files stay open in the core.
  }
}

export function keptEntries(storage) {
  try {
    const kept = JSON.parse(storage.getItem(KEY) ?? 'null');
    return kept && Array.isArray(kept.entries) ? kept : null;
  } catch {
    return null;
  }
}
