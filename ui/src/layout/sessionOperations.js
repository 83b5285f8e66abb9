// Creating an entry from the New Session dialog, saving an entry's session file, and opening a log
// file with a session file at launch.
import { raSave, raLoad, raPathExists } from '../bridge/analysisCommands.js';
import { saveDialog, SESSION_FILTERS } from '../bridge/dialogs.js';
import { fileNameOf } from './formatting.js';

const SESSION_EXTENSION = /\.(qvfilter|qvsession)$/i;

export function withSessionExtension(path) {
  return SESSION_EXTENSION.test(path) ? path : `${path}.qvfilter`;
}

// `hooks`: {clearEditorDirty(fileId), afterExternalLoad()} from the main layout.
export function createSessionOperations(fileSession, preferences, hooks) {
  // Answers true when saved, false when the user cancelled the file dialog.
  async function saveEntrySession(entry) {
    let path = entry.sessionPath;
    if (!path) {
      path = await saveDialog({
        title: `Save Quorvane Filter (.qvfilter) (${entry.metadata?.filePath ?? ''})`,
        filters: SESSION_FILTERS,
      });
      if (typeof path !== 'string' || path === '') return false;
    }
    path = withSessionExtension(path);
    await raSave(entry.sessionId, path);
    fileSession.updateEntrySessionPath(entry.fileId, path);
    hooks.clearEditorDirty(entry.fileId);
    fileSession.setDirtyState(entry.fileId, false);
    if (entry.sourceType === 'file') preferences.recordRecentLogSession(entry.sourcePath, path, fileNameOf(path));
    return true;
  }

  // Replaces the workspace with one log file and its session file; throws on any failure.
  async function openLogWithSession(logPath, sessionPath) {
    await fileSession.clearWorkspace();
    const log = String(logPath).trim();
    const fileId = await fileSession.addWorkspaceRow(log);
    const entry = fileSession.workspaceFiles.value.find((e) => e.fileId === fileId);
    if (!entry) throw new Error('Failed to open log workspace');
    const session = String(sessionPath).trim();
    if (!(await raPathExists(session))) throw new Error(`Session file not found: ${session}`);
    await raLoad(entry.sessionId, session);
    fileSession.updateEntrySessionPath(fileId, session);
    fileSession.setDirtyState(fileId, false);
    hooks.afterExternalLoad();
    preferences.recordRecentLogSession(log, session, fileNameOf(log));
  }

  // `payload`: the New Session dialog's {sourceType, sourceValue, sessionMode, sessionPath}. An entry
  // added before a failure stays in the workspace.
  async function createEntry({ sourceType, sourceValue, sessionMode, sessionPath }) {
    const fileId = sourceType === 'command'
      ? await fileSession.addWorkspaceCommand(sourceValue)
      : await fileSession.addWorkspaceRow(sourceValue);
    const entry = fileSession.workspaceFiles.value.find((e) => e.fileId === fileId);
    if (!entry) throw new Error('Workspace could not be created');
    let attached = null;
    if (sessionPath) {
      attached = sessionMode === 'existing' ? sessionPath : withSessionExtension(sessionPath);
      if (sessionMode === 'existing') await raLoad(entry.sessionId, attached);
      else await raSave(entry.sessionId, attached);
      fileSession.updateEntrySessionPath(fileId, attached);
      fileSession.setDirtyState(fileId, false);
    }
    fileSession.setActiveFile(fileId);
    hooks.afterExternalLoad();
    if (sourceType !== 'command') preferences.recordRecentLogSession(sourceValue, attached, fileNameOf(sourceValue));
  }

  return { saveEntrySession, openLogWithSession, createEntry };
}
