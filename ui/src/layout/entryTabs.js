// The tab strip of the main layout: which entry's analysis tab is on screen or whether Home is,
// the tabs' unsaved marks, and hiding a tab, asking first when its session has unsaved changes.
import { ref, reactive, computed } from 'vue';
import { errorText } from '../bridge/invoke.js';
import { raIsDirty } from '../bridge/analysisCommands.js';
import { showDialog } from '../dialogs/dialogStore.js';
import { entryTabLabel } from './formatting.js';

// `deps`: {fileSession, notify(level, summary, detail), saveEntrySession(entry) (answers whether
// it saved; the workspace's, given once it exists)}.
export function createEntryTabs({ fileSession, notify, saveEntrySession }) {
  const homeActive = ref(true);
  // Per file id: the analysis tab's node editor holds unapplied edits.
  const editorDirty = reactive({});
  const entries = () => fileSession.workspaceFiles.value;
  const activeEntry = computed(() => fileSession.activeWorkspaceFile.value);

  const tabs = computed(() => entries()
    .filter((e) => e.openByDefault)
    .map((e) => ({ id: e.workspaceId, label: entryTabLabel(e), dirty: e.dirty, issue: e.status !== 'ready' })));
  const activeTabId = computed(() => activeEntry.value?.workspaceId ?? null);

  const entryByWorkspaceId = (id) => entries().find((e) => e.workspaceId === id) ?? null;
  const entryByFileId = (id) => entries().find((e) => e.fileId === id) ?? null;

  function goHome() {
    homeActive.value = true;
  }

  function leaveHome() {
    if (fileSession.activeFileId.value !== null) homeActive.value = false;
  }

  function selectEntryTab(workspaceId) {
    const entry = entryByWorkspaceId(workspaceId);
    if (!entry) return;
    fileSession.setActiveFile(entry.fileId);
    homeActive.value = false;
    refreshEntryDirty(entry.fileId);
  }

  async function refreshEntryDirty(fileId) {
    const entry = entryByFileId(fileId);
    if (!entry) return;
    const dirty = await raIsDirty(entry.sessionId).catch(() => false);
    fileSession.setDirtyState(fileId, Boolean(dirty) || Boolean(editorDirty[fileId]));
  }

  function onEditorDirtyChanged(fileId, dirty) {
    editorDirty[fileId] = dirty;
    refreshEntryDirty(fileId);
  }

  function clearEditorDirty(fileId) {
    delete editorDirty[fileId];
  }

  // The analysis tab loaded its session from `path`.
  function onSessionFileLoaded(fileId, path) {
    fileSession.updateEntrySessionPath(fileId, path);
    clearEditorDirty(fileId);
    fileSession.setDirtyState(fileId, false);
  }

  function hideEntryTab(fileId) {
    const wasActive = fileSession.activeFileId.value === fileId;
    fileSession.setEntryOpenByDefault(fileId, false);
    if (!wasActive) return;
    const next = entries().find((e) => e.openByDefault && e.fileId !== fileId);
    if (next) fileSession.setActiveFile(next.fileId);
    else homeActive.value = true;
  }

  // Unsaved when the core says so or the node editor holds unapplied edits; `onFailure` decides
  // when the core cannot be asked.
  async function hasUnsavedChanges(entry, onFailure) {
    try {
      return Boolean(await raIsDirty(entry.sessionId)) || Boolean(editorDirty[entry.fileId]);
    } catch {
      return onFailure(entry);
    }
  }

  // Sessions with unsaved changes, in the store's order; one the core cannot answer for counts as clean.
  async function unsavedSessions() {
    const found = [];
    for (const entry of entries()) {
      if (await hasUnsavedChanges(entry, () => false)) found.push(entry);
    }
    return found;
  }

  // The question's Save: a cancelled file dialog or a failure keeps the question on screen.
  async function saveBeforeClosing(fileId) {
    const entry = entryByFileId(fileId);
    if (!entry) return 'saved';
    try {
      return (await saveEntrySession(entry)) ? 'saved' : 'kept';
    } catch (e) {
      notify('error', 'Could not save session', errorText(e));
      return 'kept';
    }
  }

  async function startCloseTab(workspaceId) {
    const entry = entryByWorkspaceId(workspaceId);
    if (!entry) return;
    const unsaved = await hasUnsavedChanges(entry, (e) => Boolean(e.dirty));
    if (!unsaved) {
      hideEntryTab(entry.fileId);
      return;
    }
    const { fileId } = entry;
    const choice = await showDialog('unsavedChanges', {
      text: ` “${entryTabLabel(entry)}” has unsaved session changes. Save before closing the tab? `,
      discardLabel: 'Discard',
      saveLabel: 'Save',
      width: '460px',
      save: () => saveBeforeClosing(fileId),
    });
    // An entry gone meanwhile has no tab left to hide.
    if ((choice === 'discard' || choice === 'saved') && entryByFileId(fileId)) hideEntryTab(fileId);
  }

  return {
    homeActive, activeEntry, tabs, activeTabId, goHome, leaveHome, selectEntryTab, refreshEntryDirty, onEditorDirtyChanged,
    clearEditorDirty, onSessionFileLoaded, startCloseTab, unsavedSessions,
  };
}
