// Closing the window: the page ends the process itself, after asking about unsaved sessions and an
// unsaved workspace.
import { exitApp } from '../bridge/appCommands.js';
import { savePreferencesNow } from '../stores/preferences.js';
import { showDialog } from '../dialogs/dialogStore.js';
import { unsavedChangesText } from '../workspace/unsavedChanges.js';

// `deps`: {workspace, unsavedSessions()}.
export function createQuitFlow({ workspace, unsavedSessions }) {
  let quitting = false;

  async function quit() {
    quitting = true;
    await savePreferencesNow();
    await exitApp(0);
  }

  async function onCloseRequested() {
    if (quitting) return;
    const unsaved = await unsavedSessions();
    const workspaceUnsaved = workspace.unsaved.value;
    if (unsaved.length === 0 && !workspaceUnsaved) {
      await quit();
      return;
    }
    const choice = await showDialog('unsavedChanges', {
      text: unsavedChangesText(unsaved.length, workspaceUnsaved, workspace.path.value, 'Save before quitting?'),
      discardLabel: 'Discard & Quit',
      saveLabel: 'Save All & Quit',
      // The sessions are collected again: one may have been saved meanwhile.
      save: () => workspace.saveOutcome(async () => workspace.saveAllUnsaved(await unsavedSessions(), workspaceUnsaved),
        'Could not save before quitting'),
    });
    if (choice === 'discard' || choice === 'saved') await quit();
  }

  return { onCloseRequested };
}
