// One entry's session file: creating an entry from the New Session dialog, saving an entry's
// session, and opening a log file with its session file.
import { raSave, raLoad, raPathExists } from '../bridge/analysisCommands.js';
import { saveDialog, SESSION_FILTERS } from '../bridge/dialogs.js';
import { fileNameOf } from '../layout/formatting.js';

const SESSION_EXTENSION = /\.(qvfilter|qvsession)$/i;

export function withSessionExtension(path) {
  return SESSION_EXTENSION.test(path) ? path : `${path}.qvfilter`;
}

export const chosenPath = (answer) => (typeof answer === 'string' && answer !== '' ? answer : null);

export function askSessionSavePath(entry) {
  return saveDialog({
    title: `Save Quorvane Filter (.qvfilter) (${entry.metadata?.filePath ?? ''})`,
    filters: SESSION_FILTERS,
  }).then(chosenPath);
}

// `ctx`: {fileSession, preferences, consent, layout: {clearEditorDirty, bumpExternalLoad, leaveHome}, refreshDrafts,
// takeSessionPath(fileId, path)}.
export function createEntrySessions(ctx) {
  const { fileSession, preferences, layout } = ctx;
  const findEntry = (fileId) => fileSession.workspaceFiles.value.find((e) => e.fileId === fileId) ?? null;

  function markSessionFile(fileId, path) {
    fileSession.updateEntrySessionPath(fileId, path);
    fileSession.setDirtyState(fileId, false);
  }

  // Where every save of an entry's session file ends, from whichever screen: the entry's path and
  // clean state, the Recent list and the workspace rows.
  function sessionFileSaved(fileId, path) {
    fileSession.updateEntrySessionPath(fileId, path);
    layout.clearEditorDirty(fileId);
    fileSession.setDirtyState(fileId, false);
    const entry = findEntry(fileId);
    if (entry?.sourceType === 'file') preferences.recordRecentLogSession(entry.sourcePath, path, fileNameOf(path));
    ctx.takeSessionPath(fileId, path);
  }

  // Answers true when saved, false when the user cancelled the file dialog.
  async function saveEntrySession(entry) {
    const path = entry.sessionPath || await askSessionSavePath(entry);
    if (!path) return false;
    const target = withSessionExtension(path);
    await raSave(entry.sessionId, target);
    sessionFileSaved(entry.fileId, target);
    return true;
  }

  // Replaces the workspace with one log file and its session file; throws on any failure.
  async function openLogWithSession(logPath, sessionPath) {
    await fileSession.clearWorkspace();
    ctx.setWorkspacePath(null);
    const log = String(logPath).trim();
    const fileId = await fileSession.addWorkspaceRow(log);
    const entry = findEntry(fileId);
    if (!entry) throw new Error('Failed to open log workspace');
    const session = String(sessionPath).trim();
    if (!(await raPathExists(session))) throw new Error(`Session file not found: ${session}`);
    await raLoad(entry.sessionId, session);
    markSessionFile(fileId, session);
    ctx.refreshDrafts();
    layout.bumpExternalLoad();
    layout.leaveHome();
    preferences.recordRecentLogSession(log, session, fileNameOf(log));
  }

  // `payload`: the New Session dialog's {sourceType, sourceValue, sessionMode, sessionPath}. An entry
  // added before a failure stays in the workspace.
  async function createEntry({ sourceType, sourceValue, sessionMode, sessionPath }) {
    // A command typed into this window is the user's own: it runs without the question that a
    // workspace file's commands need.
    if (sourceType === 'command') ctx.consent.recordConsent(sourceValue, 'trust');
    const fileId = sourceType === 'command'
      ? await fileSession.addWorkspaceCommand(sourceValue)
      : await fileSession.addWorkspaceRow(sourceValue);
    const entry = findEntry(fileId);
    if (!entry) throw new Error('Workspace could not be created');
    let attached = null;
    if (sessionPath) {
      attached = sessionMode === 'existing' ? sessionPath : withSessionExtension(sessionPath);
      if (sessionMode === 'existing') await raLoad(entry.sessionId, attached);
      else await raSave(entry.sessionId, attached);
      markSessionFile(fileId, attached);
    }
    ctx.refreshDrafts();
    fileSession.setActiveFile(fileId);
    layout.leaveHome();
    layout.bumpExternalLoad();
    if (sourceType !== 'command') preferences.recordRecentLogSession(sourceValue, attached, fileNameOf(sourceValue));
  }

  return { saveEntrySession, sessionFileSaved, openLogWithSession, createEntry, markSessionFile, findEntry };
}
