// Saving and loading the tab's session file. The core keeps the tree as it was when a load fails,
// so a failed load only restores the remembered path, reloads what the core has and says why.
import * as ra from '../../bridge/analysisCommands.js';
import { openDialog, saveDialog, SESSION_FILTERS } from '../../bridge/dialogs.js';
import { errorText } from '../../bridge/invoke.js';
import { showDialog } from '../../dialogs/dialogStore.js';
import { ROOT_ID } from '../tree/treeDisplay.js';

// A chosen path keeps a session extension in any letter case; any other gets ".qvfilter".
export function sessionFilePathFor(path) {
  return /\.(qvfilter|qvsession)$/i.test(path) ? path : `${path}.qvfilter`;
}

export const aiCreatedCount = (nodes) => nodes.filter((n) => n.id !== ROOT_ID && n.mcpCreated).length;

// options: sessionId(), fileId(), nodes(), filePath (a ref), notify, hasUnsavedChanges() → Promise<bool>,
// reload() after a load or a failed one, onSaved(path), onLoaded(path).
export function useSessionFiles(options) {
  const { filePath, notify } = options;

  async function write(path, stripAiNodes) {
    try {
      await ra.raSave(options.sessionId(), path, stripAiNodes);
    } catch (e) {
      notify('error', 'Save failed', errorText(e));
      return 'failed';
    }
    filePath.value = path;
    options.onSaved(path);
    return 'saved';
  }

  // Answers "saved", "cancelled" or "failed" (already reported).
  async function save() {
    const chosen = await saveDialog({
      title: 'Save Quorvane Filter (.qvfilter)', defaultPath: filePath.value ?? undefined, filters: SESSION_FILTERS,
    });
    if (!chosen) return 'cancelled';
    const path = sessionFilePathFor(String(chosen));
    const count = aiCreatedCount(options.nodes());
    if (count === 0) return write(path, false);
    const choice = await showDialog('aiNodesSave', { count });
    if (choice === 'all') return write(path, false);
    if (choice === 'withoutAi') return write(path, true);
    return 'cancelled';
  }

  // Unsaved changes are offered a save first; cancelling the question or the save keeps the tab as it is.
  async function confirmDiscard() {
    if (!(await options.hasUnsavedChanges())) return true;
    const choice = await showDialog('unsavedChanges', {
      text: 'This session has unsaved filter changes. Save before loading another session file?',
      discardLabel: 'Discard & Load',
      saveLabel: 'Save & Load',
      save,
    });
    return choice === 'discard' || choice === 'saved';
  }

  async function load() {
    if (!(await confirmDiscard())) return false;
    const chosen = await openDialog({
      title: 'Load Quorvane Filter (.qvfilter)', defaultPath: filePath.value ?? undefined, filters: SESSION_FILTERS,
      multiple: false,
    });
    if (!chosen) return false;
    const path = String(Array.isArray(chosen) ? chosen[0] : chosen);
    const previous = filePath.value;
    try {
      await ra.raLoad(options.sessionId(), path);
    } catch (e) {
      filePath.value = previous;
      notify('error', 'Load failed', errorText(e));
      await options.reload({ loaded: false }).catch(() => {});
      return false;
    }
    filePath.value = path;
    await options.reload({ loaded: true });
    options.onLoaded(path);
    return true;
  }

  return { save, load };
}
