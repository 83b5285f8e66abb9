// The rows of the workspace table: the source and session paths typed into them (kept apart from
// the entries until Apply), applying a row, saving every session, and creating a session file that
// a row names but that does not exist.
import { reactive, watch } from 'vue';
import { errorText } from '../bridge/invoke.js';
import { raCreateSession, raLoad, raPathExists, raRemoveSession, raSave } from '../bridge/analysisCommands.js';
import { openDialog, SESSION_FILTERS } from '../bridge/dialogs.js';
import { showDialog } from '../dialogs/dialogStore.js';
import { withSessionExtension, askSessionSavePath, chosenPath } from './entrySessions.js';

const comparable = (path) => String(path ?? '').trim().replace(/\\/g, '/');
const currentSource = (entry) => (entry.sourceType === 'command' ? entry.sourcePath : entry.metadata?.filePath);

// `ctx`: {fileSession, notify, consent, layout: {bumpExternalLoad}, sessions (createEntrySessions)}.
export function createWorkspaceRows(ctx) {
  const { fileSession, notify, sessions } = ctx;
  const drafts = reactive({ source: {}, session: {} });

  function refreshDrafts() {
    drafts.source = {};
    drafts.session = {};
    for (const e of fileSession.workspaceFiles.value) {
      drafts.source[e.fileId] = currentSource(e) ?? '';
      drafts.session[e.fileId] = e.sessionPath ?? '';
    }
  }

  // A session file saved elsewhere becomes the row's session path; other rows keep what is typed.
  function takeSessionPath(fileId, path) {
    drafts.session[fileId] = path ?? '';
  }

  // An entry added to the store by other means than the operations here starts from its own
  // paths; drafts being typed stay as they are.
  watch(() => fileSession.workspaceFiles.value.map((e) => e.fileId), () => {
    for (const e of fileSession.workspaceFiles.value) {
      if (!(e.fileId in drafts.source)) drafts.source[e.fileId] = currentSource(e) ?? '';
      if (!(e.fileId in drafts.session)) drafts.session[e.fileId] = e.sessionPath ?? '';
    }
  });

  const sourceChanged = (entry) => comparable(drafts.source[entry.fileId]) !== comparable(currentSource(entry));
  const sessionChanged = (entry) => comparable(drafts.session[entry.fileId]) !== comparable(entry.sessionPath ?? '');

  // "applied", "pending" or "missing".
  function applyState(entry) {
    if (entry.status === 'missingFile' || entry.status === 'sessionLoadError') return 'pending';
    if (comparable(drafts.source[entry.fileId]) === '') return 'missing';
    return sourceChanged(entry) || sessionChanged(entry) ? 'pending' : 'applied';
  }

  async function applyRow(fileId) {
    const entry = sessions.findEntry(fileId);
    if (!entry) return;
    const state = applyState(entry);
    if (state === 'applied') return;
    if (state === 'missing') {
      notify('warn', 'Workspace apply blocked', entry.sourceType === 'command'
        ? 'Please specify a command before applying. (Session file is optional.)'
        : 'Please specify a log file before applying. (Session file is optional.)');
      return;
    }
    const source = String(drafts.source[fileId]).trim();
    const session = String(drafts.session[fileId] ?? '').trim();
    try {
      let id = fileId;
      if (sourceChanged(entry)) {
        if (entry.sourceType === 'command') {
          ctx.consent.recordConsent(source, 'trust'); // typed here, not read from a workspace file
          fileSession.updateWorkspaceCommandSource(id, source);
        } else {
          const newId = await fileSession.replaceWorkspaceLogFile(id, source);
          if (newId) {
            drafts.source[newId] = source;
            drafts.session[newId] = session;
            id = newId;
          }
        }
      }
      const current = sessions.findEntry(id);
      if (!current) return;
      let attachedChanged = false;
      if (session !== '') {
        if (!(await raPathExists(session))) {
          resolveMissingSession(id, session);
          return;
        }
        await raLoad(current.sessionId, session);
        sessions.markSessionFile(id, session);
        ctx.layout.bumpExternalLoad();
        attachedChanged = true;
      } else if (current.sessionPath) {
        fileSession.updateEntrySessionPath(id, null);
        attachedChanged = true;
      }
      if (attachedChanged && sessions.findEntry(id)?.status === 'sessionLoadError') fileSession.setEntryStatus(id, 'ready');
      // One change at a time: what other rows hold unapplied goes back to their entries.
      refreshDrafts();
    } catch (e) {
      notify('error', 'Workspace apply failed', errorText(e));
      refreshDrafts();
    }
  }

  // Writes `fill(scratchSessionId)`'s tree to `path` through a scratch session and only then loads
  // the file into the entry: a failed write leaves the entry's tree as it was.
  async function writeSessionFileThenLoad(entry, path, fill) {
    const scratch = await raCreateSession(entry.fileId);
    try {
      await fill(scratch);
      await raSave(scratch, path);
    } finally {
      await raRemoveSession(scratch).catch(() => {});
    }
    await raLoad(entry.sessionId, path);
    sessions.markSessionFile(entry.fileId, path);
    refreshDrafts();
    ctx.layout.bumpExternalLoad();
  }

  // The Session File Not Found dialog for the row; each of its actions answers whether it is done.
  function resolveMissingSession(fileId, typedPath) {
    const path = withSessionExtension(typedPath);
    const attempt = async (summary, failure, fill) => {
      const entry = sessions.findEntry(fileId);
      if (!entry) return true;
      try {
        await writeSessionFileThenLoad(entry, path, fill);
      } catch (e) {
        notify('error', failure, errorText(e));
        return false;
      }
      notify('info', summary, path);
      return true;
    };
    const createBlank = () => attempt('Session file created', 'Could not create the session file', async () => {});
    const duplicateTemplate = async () => {
      if (!sessions.findEntry(fileId)) return true;
      const template = chosenPath(await openDialog({
        title: 'Select Quorvane Filter Template (.qvfilter)', multiple: false, filters: SESSION_FILTERS,
      }));
      if (!template) return false;
      return attempt('Session file created from template', 'Could not create the session file from the template',
        (scratch) => raLoad(scratch, template));
    };
    return showDialog('sessionFileNotFound', { sessionPath: typedPath, createBlank, duplicateTemplate });
  }

  // Saves every entry's session in order; a cancelled file dialog skips that entry.
  async function saveAllFilters() {
    for (const entry of [...fileSession.workspaceFiles.value]) {
      const path = entry.sessionPath || await askSessionSavePath(entry);
      if (!path) continue;
      const target = withSessionExtension(path);
      await raSave(entry.sessionId, target);
      sessions.markSessionFile(entry.fileId, target);
    }
    refreshDrafts();
  }

  async function duplicateRow(fileId) {
    await fileSession.duplicateWorkspace(fileId);
    refreshDrafts();
  }

  async function deleteRow(fileId) {
    await fileSession.closeFileById(fileId);
    refreshDrafts();
  }

  return { drafts, refreshDrafts, takeSessionPath, applyState, applyRow, saveAllFilters, duplicateRow, deleteRow };
}
