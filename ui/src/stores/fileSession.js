// The open workspace entries: each pairs one open text source in the core with one analysis
// session. Entries are replaced, never changed in place, so a held entry is a snapshot. Every
// operation reads the list again after its awaits and replaces the matching entry by file id.
import { ref, computed, readonly, watch } from 'vue';
import * as files from '../bridge/fileCommands.js';
import { errorText } from '../bridge/invoke.js';
import { raCloneSession, raCreateSession, raRemoveSession, raResetForFile } from '../bridge/analysisCommands.js';
import { openDialog, LOG_FILE_FILTERS } from '../bridge/dialogs.js';
import { keepEntries } from './pageRestart.js';

const workspaceFiles = ref([]);
const activeFileId = ref(null);
const currentFile = ref(null);
const lineLengths = ref([]);
const currentSessionId = ref(null);
const isLoading = ref(false);
const error = ref(null);
const indexProgress = ref(null);

const activeWorkspaceFile = computed(() => findEntry(activeFileId.value));

function findEntry(fileId) {
  if (fileId === null || fileId === undefined) return null;
  return workspaceFiles.value.find((e) => e.fileId === fileId) ?? null;
}

function newWorkspaceId() {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  let tail = '';
  for (let i = 0; i < 8; i += 1) tail += Math.floor(Math.random() * 36).toString(36);
  return `ws_${Date.now().toString(36)}_${tail}`;
}

function refreshCurrent() {
  const active = findEntry(activeFileId.value);
  if (!active) activeFileId.value = null;
  currentFile.value = active ? active.metadata : null;
  lineLengths.value = active ? active.lineLengths : [];
  currentSessionId.value = active ? active.sessionId : null;
}

function makeEntry(fields) {
  return {
    workspaceId: newWorkspaceId(),
    sessionPath: null,
    dirty: false,
    enabled: true,
    openByDefault: true,
    autoRun: false,
    includeInBatch: true,
    status: 'ready',
    ...fields,
  };
}

// Replaces the entry with `fileId` by `change(entry)`; answers false for an unknown id. A change
// that leaves every field as it is replaces nothing, so what shows the list is not drawn again.
function replaceEntry(fileId, change) {
  const list = workspaceFiles.value;
  const i = list.findIndex((e) => e.fileId === fileId);
  if (i < 0) return false;
  const fields = change(list[i]);
  if (Object.entries(fields).every(([key, value]) => Object.is(list[i][key], value))) return true;
  const next = [...list];
  next[i] = { ...list[i], ...fields };
  workspaceFiles.value = next;
  return true;
}

function append(entries) {
  workspaceFiles.value = [...workspaceFiles.value, ...entries];
}

const lines = (...parts) => `${parts.join('\n')}\n`;
const commandLabel = (command) => `[command] ${command}`;

// The entry of a source the core has just opened, with its line lengths and session; a failure
// after the open closes the source again, so nothing is left open that no entry holds.
async function entryForOpened(metadata, fields) {
  try {
    const lengths = await files.getLineLengths(metadata);
    const sessionId = await raCreateSession(metadata.fileId);
    return makeEntry({ fileId: metadata.fileId, metadata, lineLengths: lengths, sessionId, ...fields });
  } catch (e) {
    await files.closeFile(metadata.fileId).catch(() => {});
    throw e;
  }
}

const openLogFileEntry = async (path) => entryForOpened(await files.openFile(path), { sourceType: 'file', sourcePath: path });

const openBufferEntry = async (label, content, fields) => entryForOpened(await files.openMemoryBuffer(label, content), fields);

const unexecutedCommandText = (command) =>
  lines('[command workspace]', command, '', '(command not executed yet)');

function addAndActivate(entry) {
  append([entry]);
  activeFileId.value = entry.fileId;
  refreshCurrent();
  return entry.fileId;
}

// Releases an entry in the core: its session (failure ignored), then its file (failure passed on).
async function releaseEntry(entry) {
  await raRemoveSession(entry.sessionId).catch(() => {});
  await files.closeFile(entry.fileId);
}

async function addWorkspaceRow(path) {
  return addAndActivate(await openLogFileEntry(path));
}

async function addWorkspaceCommand(command) {
  const entry = await openBufferEntry(commandLabel(command), unexecutedCommandText(command),
    { sourceType: 'command', sourcePath: command });
  return addAndActivate(entry);
}

async function addWorkspacePlaceholderFile(path, reason) {
  const label = String(path ?? '').trim() || '(unknown path)';
  const content = lines('[Log file could not be opened]', '', `Path: ${label}`, '', `Reason: ${reason}`, '',
    'Open Workspace Manager: set the correct log path, then Apply to attach the log and session.');
  const entry = await openBufferEntry(label, content, { sourceType: 'file', sourcePath: label, status: 'missingFile' });
  return addAndActivate(entry);
}

async function addWorkspacePlaceholderCommand(command, reason) {
  const cmd = String(command ?? '').trim() || '(empty command)';
  const content = lines('[Command workspace could not be prepared]', '', `Command: ${cmd}`, '', `Reason: ${reason}`, '',
    'Edit the command in Workspace Manager and Apply when fixed.');
  const entry = await openBufferEntry(commandLabel(cmd), content,
    { sourceType: 'command', sourcePath: cmd, status: 'missingFile' });
  return addAndActivate(entry);
}

async function closeFileById(fileId) {
  const entry = findEntry(fileId);
  if (!entry) return;
  await releaseEntry(entry);
  workspaceFiles.value = workspaceFiles.value.filter((e) => e.fileId !== fileId);
  if (activeFileId.value === fileId) activeFileId.value = workspaceFiles.value[0]?.fileId ?? null;
  refreshCurrent();
}

async function closeCurrentFile() {
  if (activeFileId.value !== null) await closeFileById(activeFileId.value);
}

async function clearWorkspace() {
  const former = workspaceFiles.value;
  workspaceFiles.value = [];
  activeFileId.value = null;
  refreshCurrent();
  for (const entry of former) {
    try { await releaseEntry(entry); } catch { /* the entry is gone from the page either way */ }
  }
}

async function openFiles(paths, replace) {
  isLoading.value = true;
  error.value = null;
  try {
    const unique = [...new Set((paths ?? []).map((p) => String(p ?? '').trim()).filter((p) => p !== ''))];
    if (unique.length === 0) return;
    if (replace) await clearWorkspace();
    const opened = [];
    try {
      for (const path of unique) opened.push(await openLogFileEntry(path));
    } catch (e) {
      error.value = errorText(e);
      for (const entry of opened) await releaseEntry(entry).catch(() => {});
      if (replace) refreshCurrent();
      return;
    }
    append(opened);
    if (activeFileId.value === null) activeFileId.value = workspaceFiles.value[0]?.fileId ?? null;
    refreshCurrent();
  } finally {
    isLoading.value = false;
  }
}

const loadFile = (path) => openFiles([path], true);
const addFiles = (paths) => openFiles(paths, false);

async function openFileDialog() {
  const path = await openDialog({ multiple: false, filters: LOG_FILE_FILTERS });
  if (typeof path === 'string') await loadFile(path);
}

async function openMultipleFilesDialog() {
  const paths = await openDialog({ multiple: true, filters: LOG_FILE_FILTERS });
  if (Array.isArray(paths) && paths.length > 0) await addFiles(paths);
}

function setActiveFile(fileId) {
  if (!findEntry(fileId)) return;
  activeFileId.value = fileId;
  refreshCurrent();
}

const fieldSetter = (field) => (fileId, value) => {
  replaceEntry(fileId, () => ({ [field]: value }));
};

function moveWorkspace(workspaceId, direction) {
  const list = workspaceFiles.value;
  const i = list.findIndex((e) => e.workspaceId === workspaceId);
  const j = direction === 'up' ? i - 1 : i + 1;
  if (i < 0 || j < 0 || j >= list.length) return;
  const next = [...list];
  [next[i], next[j]] = [next[j], next[i]];
  workspaceFiles.value = next;
}

function updateWorkspaceCommandSource(fileId, command) {
  const entry = findEntry(fileId);
  if (!entry || entry.sourceType !== 'command') return;
  replaceEntry(fileId, () => ({ sourcePath: String(command ?? '').trim() }));
}

async function replaceWorkspaceLogFile(fileId, path) {
  const entry = findEntry(fileId);
  if (!entry) return null;
  const metadata = await files.openFile(path);
  const newId = metadata.fileId;
  try {
    const lengths = await files.getLineLengths(metadata);
    await raResetForFile(entry.sessionId, newId);
    await files.closeFile(fileId);
    const wasActive = activeFileId.value === fileId;
    if (!replaceEntry(fileId, () => ({
      fileId: newId, sourceType: 'file', sourcePath: path, metadata, lineLengths: lengths, status: 'ready',
    }))) throw new Error(`The workspace entry of ${path} was closed while its log file was replaced.`);
    if (wasActive) activeFileId.value = newId;
    refreshCurrent();
    return newId;
  } catch (e) {
    await files.closeFile(newId).catch(() => {});
    throw e;
  }
}

// Opening a log again reads it anew when it changed on disk since it was opened (it grew, shrank or
// was replaced): the entry keeps its place and its session tree. Answers the entry's file id, the
// new one after a new read. A file whose state cannot be told is left as it is.
async function rereadIfChangedOnDisk(fileId) {
  const entry = findEntry(fileId);
  if (!entry || entry.sourceType !== 'file') return fileId;
  const change = await files.checkFileChanged(fileId).catch(() => null);
  if (change === null) return fileId;
  return (await replaceWorkspaceLogFile(fileId, entry.sourcePath)) ?? fileId;
}

async function replaceWorkspaceCommand(fileId, command, timeoutMs, runId) {
  if (!findEntry(fileId)) return null;
  const output = await files.runCommandCapture(command, timeoutMs, runId);
  const metadata = await files.updateMemoryBuffer(fileId, commandLabel(command), output);
  const lengths = await files.getLineLengths(metadata);
  const entry = findEntry(fileId);
  if (!entry) return null;
  await raResetForFile(entry.sessionId, fileId);
  replaceEntry(fileId, () => ({
    sourceType: 'command', sourcePath: command, metadata, lineLengths: lengths, status: 'ready', commandCaptured: true,
  }));
  refreshCurrent();
  return fileId;
}

async function duplicateWorkspace(fileId) {
  const entry = findEntry(fileId);
  if (!entry) return null;
  const metadata = entry.sourceType === 'command'
    ? await files.openMemoryBuffer(commandLabel(entry.sourcePath), unexecutedCommandText(entry.sourcePath))
    : await files.openFile(entry.sourcePath);
  try {
    const lengths = await files.getLineLengths(metadata);
    const sessionId = await raCloneSession(entry.sessionId);
    await raResetForFile(sessionId, metadata.fileId);
    const copy = makeEntry({
      fileId: metadata.fileId, metadata, lineLengths: lengths, sessionId,
      sourceType: entry.sourceType, sourcePath: entry.sourcePath, sessionPath: entry.sessionPath,
      dirty: entry.dirty, enabled: entry.enabled, autoRun: entry.autoRun,
      includeInBatch: entry.includeInBatch, status: entry.status, openByDefault: true,
    });
    return addAndActivate(copy);
  } catch (e) {
    await files.closeFile(metadata.fileId).catch(() => {});
    throw e;
  }
}

// Written only by App, from the core's index events.
export function setIndexProgress(record) {
  indexProgress.value = record;
}

const updateEntrySessionPath = (fileId, path) => replaceEntry(fileId, () => ({ sessionPath: path ?? null }));

const store = {
  workspaceFiles: readonly(workspaceFiles),
  activeFileId: readonly(activeFileId),
  activeWorkspaceFile,
  currentFile: readonly(currentFile),
  lineLengths: readonly(lineLengths),
  currentSessionId: readonly(currentSessionId),
  isLoading: readonly(isLoading),
  error: readonly(error),
  indexProgress: readonly(indexProgress),
  addWorkspaceRow,
  addWorkspaceCommand,
  addWorkspacePlaceholderFile,
  addWorkspacePlaceholderCommand,
  closeFileById,
  closeCurrentFile,
  clearWorkspace,
  openFiles,
  loadFile,
  addFiles,
  openFileDialog,
  openMultipleFilesDialog,
  setActiveFile,
  updateEntrySessionPath,
  updateSessionPath: updateEntrySessionPath,
  setDirtyState: fieldSetter('dirty'),
  setEntryEnabled: fieldSetter('enabled'),
  setEntryOpenByDefault: fieldSetter('openByDefault'),
  setEntryAutoRun: fieldSetter('autoRun'),
  setEntryIncludeInBatch: fieldSetter('includeInBatch'),
  setEntryStatus: fieldSetter('status'),
  moveWorkspace,
  updateWorkspaceCommandSource,
  replaceWorkspaceLogFile,
  rereadIfChangedOnDisk,
  replaceWorkspaceCommand,
  duplicateWorkspace,
  restoreEntries,
};

// Takes up the entries a page kept before its web process died (see pageRestart.js): those whose
// file the core still holds come back as they were; the active one stays active when it is back.
async function restoreEntries(kept) {
  const entries = [];
  for (const entry of kept.entries) {
    try {
      entries.push({ ...entry, lineLengths: await files.getLineLengths(entry.metadata) });
    } catch {
      // The core no longer holds this file: nothing to take up.
    }
  }
  workspaceFiles.value = entries;
  activeFileId.value = entries.some((e) => e.fileId === kept.activeFileId) ? kept.activeFileId : entries[0]?.fileId ?? null;
  refreshCurrent();
  return entries.length;
}

if (globalThis.sessionStorage) {
  watch([workspaceFiles, activeFileId], ([entries, active]) => keepEntries(globalThis.sessionStorage, entries, active));
}

export function useFileSession() {
  return store;
}
