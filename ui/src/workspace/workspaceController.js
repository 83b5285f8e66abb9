// The workspace of the home screen: its file path and saved state, loading a workspace file with
// the consent its shell commands need, saving it, and the recent items. One controller lives as long
// as the main layout; the My Workspace and Recent panes reach it through `provideWorkspace`.
import { ref, computed, provide, inject, nextTick } from 'vue';
import { errorText } from '../bridge/invoke.js';
import { raLoadBatchWorkspace, raSaveBatchWorkspace, workspaceAddTrust, workspaceCheckTrust } from '../bridge/appCommands.js';
import { raLoad, raPathExists } from '../bridge/analysisCommands.js';
import { openDialog, saveDialog } from '../bridge/dialogs.js';
import { showDialog } from '../dialogs/dialogStore.js';
import { fileNameOf } from '../layout/formatting.js';
import { runChartPass } from '../reports/chartPass.js';
import {
  normalizePath, buildWorkspaceText, parseWorkspaceText, withWorkspaceExtension, workspaceFingerprint,
  hasUnsavedWorkspaceChanges,
} from './workspaceFormat.js';
import { createConsent } from './consent.js';
import { createEntrySessions, chosenPath } from './entrySessions.js';
import { createWorkspaceRows } from './workspaceRows.js';
import { unsavedChangesText } from './unsavedChanges.js';
import { createWorkspaceRuns } from './workspaceRuns.js';

export const WORKSPACE_FILTERS = [{ name: 'Quorvane Workspace', extensions: ['qvworkspace', 'qvbatch'] }];
const WORKSPACE_KEY = Symbol('workspace');

export function requestConsent(workspacePath, commands) {
  return showDialog('workspaceConsent', { workspacePath, commands }, { dismissed: 'cancel' });
}

// The shared consent sets of the page.
export const consent = createConsent();

// `deps`: {fileSession, preferences, notify(level, summary, detail), layout}, where `layout` gives
// clearEditorDirty(fileId), bumpExternalLoad(), bumpExternalRun(), leaveHome(), goHome(), selectEntryTab(workspaceId),
// isHeadless() and
// unsavedSessions() (the entries whose sessions have unsaved changes).
export function createWorkspace(deps) {
  const { fileSession, preferences, notify, layout } = deps;
  const path = ref(null);
  const hasPath = ref(false);
  const savedFingerprint = ref(null);
  const entries = () => fileSession.workspaceFiles.value;

  const ctx = { ...deps, setWorkspacePath: (p) => { path.value = p; } };
  const sessions = createEntrySessions({
    ...ctx, consent, refreshDrafts: () => rows.refreshDrafts(), takeSessionPath: (fileId, p) => rows.takeSessionPath(fileId, p),
  });
  const rows = createWorkspaceRows({ ...ctx, consent, sessions });
  const runs = createWorkspaceRuns({
    fileSession, preferences, notify, consent, requestConsent,
    refreshDrafts: () => rows.refreshDrafts(), bumpExternalRun: () => layout.bumpExternalRun?.(),
    chartPass: runChartPass,
  });

  const unsaved = computed(() => hasUnsavedWorkspaceChanges({
    hasPath: hasPath.value, savedFingerprint: savedFingerprint.value, path: path.value, entries: entries(),
  }));

  function markSaved(savedPath) {
    path.value = savedPath;
    hasPath.value = true;
    savedFingerprint.value = workspaceFingerprint(savedPath, entries());
  }

  // The path typed into the My Workspace pane.
  function setTypedPath(text) {
    const trimmed = String(text ?? '').trim();
    path.value = trimmed === '' ? null : trimmed;
    if (trimmed !== '') hasPath.value = true;
  }

  // {text, workspace}: the text is read once, and trust is decided on exactly those bytes.
  async function readWorkspaceFile(filePath) {
    const text = await raLoadBatchWorkspace(normalizePath(filePath));
    return { text, workspace: parseWorkspaceText(filePath, text) };
  }

  // True when the commands may be recorded as consented, false when the user cancelled.
  async function settleConsent(filePath, text, commands) {
    let trusted = false;
    try {
      trusted = Boolean((await workspaceCheckTrust(filePath, text))?.isTrusted);
    } catch (e) {
      notify('warn', 'Could not verify workspace trust', errorText(e));
    }
    let decision = trusted ? 'trust' : null;
    if (!trusted && !layout.isHeadless()) {
      decision = await requestConsent(filePath, commands);
      if (decision === 'cancel') {
        notify('info', 'Batch load cancelled', filePath);
        return false;
      }
      if (decision === 'trust') {
        await workspaceAddTrust(filePath, text)
          .catch((e) => notify('warn', 'Could not record workspace trust', errorText(e)));
      }
    }
    if (decision) for (const command of commands) consent.recordConsent(command.trim(), decision);
    return true;
  }

  // Asks before open sessions or the workspace with unsaved changes are closed; true to go on.
  async function confirmLeavingWorkspace() {
    if (layout.isHeadless() || entries().length === 0) return true;
    const dirtySessions = await layout.unsavedSessions();
    const workspaceUnsaved = unsaved.value;
    if (dirtySessions.length === 0 && !workspaceUnsaved) return true;
    const choice = await showDialog('unsavedChanges', {
      text: unsavedChangesText(dirtySessions.length, workspaceUnsaved, path.value, 'Save before opening another workspace?'),
      discardLabel: 'Discard & Open', saveLabel: 'Save All & Open',
      save: () => saveOutcome(() => saveAllUnsaved(dirtySessions, workspaceUnsaved),
        'Could not save before opening the workspace'),
    }, { dismissed: 'cancel' });
    return choice === 'discard' || choice === 'saved';
  }

  // The answer the unsaved-changes question expects of its save: a failure is reported and keeps
  // the question on screen.
  async function saveOutcome(save, failureSummary) {
    try {
      return (await save()) ? 'saved' : 'cancelled';
    } catch (e) {
      notify('error', failureSummary, errorText(e));
      return 'failed';
    }
  }

  // Saves the given sessions, then the workspace when asked; false when the user cancelled a file
  // dialog. Errors are passed on.
  async function saveAllUnsaved(dirtySessions, workspaceUnsaved) {
    for (const entry of dirtySessions) {
      const current = sessions.findEntry(entry.fileId);
      if (current && !(await sessions.saveEntrySession(current))) return false;
    }
    return workspaceUnsaved ? saveWorkspace() : true;
  }

  async function openEntry(element) {
    const isCommand = element.sourceType === 'command';
    const label = isCommand ? `[command] ${element.sourceValue}` : element.sourceValue;
    try {
      return { fileId: isCommand
        ? await fileSession.addWorkspaceCommand(element.sourceValue)
        : await fileSession.addWorkspaceRow(element.sourceValue) };
    } catch (e) {
      const message = errorText(e);
      notify('warn', 'Batch entry could not be opened — added as placeholder', `${label}: ${message}`);
      try {
        return { needsAttention: true, fileId: isCommand
          ? await fileSession.addWorkspacePlaceholderCommand(element.sourceValue, message)
          : await fileSession.addWorkspacePlaceholderFile(element.sourceValue, message) };
      } catch (e2) {
        notify('error', 'Could not add workspace row for batch entry', `${label}: ${errorText(e2)}`);
        return { needsAttention: true, fileId: null };
      }
    }
  }

  // Loads the workspace file into the store, replacing the open entries; true when it loaded.
  async function openWorkspaceFile(filePath) {
    let read;
    try {
      read = await readWorkspaceFile(filePath);
    } catch (e) {
      notify('error', 'Could not read workspace file', errorText(e));
      return false;
    }
    const elements = read.workspace.entries;
    const commands = elements.filter((e) => e.sourceType === 'command').map((e) => e.sourceValue);
    if (commands.length > 0 && !(await settleConsent(filePath, read.text, commands))) return false;
    if (!(await confirmLeavingWorkspace())) return false;

    await fileSession.clearWorkspace();
    path.value = filePath;
    let needsAttention = false;
    const autoRunIds = [];
    for (const element of elements) {
      const opened = await openEntry(element);
      needsAttention ||= Boolean(opened.needsAttention);
      if (opened.fileId === null) continue;
      const { fileId } = opened;
      fileSession.setEntryEnabled(fileId, element.enabled);
      fileSession.setEntryOpenByDefault(fileId, element.openByDefault);
      fileSession.setEntryAutoRun(fileId, element.autoRun);
      fileSession.setEntryIncludeInBatch(fileId, true);
      if (element.autoRun) autoRunIds.push(fileId);
      if (element.sessionFilePath) needsAttention = !(await loadEntrySession(fileId, element.sessionFilePath)) || needsAttention;
    }
    rows.refreshDrafts();
    chooseActiveEntry();
    layout.bumpExternalLoad();
    layout.leaveHome();
    if (elements.length > 0 && entries().length === 0) {
      notify('error', 'Workspace had no loadable sessions', filePath);
      return false;
    }
    preferences.recordRecentBatch(filePath, fileNameOf(filePath));
    markSaved(filePath);
    if (autoRunIds.length > 0 && !layout.isHeadless()) {
      await nextTick();
      await runs.autoRun(autoRunIds);
    }
    if (needsAttention) {
      notify('warn', 'Batch needs attention',
        'Workspace Manager is open — fix highlighted rows, Apply, then Save Batch (or Save As).');
      openWorkspaceManager();
    }
    return true;
  }

  async function loadEntrySession(fileId, sessionPath) {
    const entry = sessions.findEntry(fileId);
    try {
      await raLoad(entry.sessionId, sessionPath);
      sessions.markSessionFile(fileId, sessionPath);
      return true;
    } catch (e) {
      notify('warn', 'Session could not be loaded for a batch entry', `${sessionPath}: ${errorText(e)}`);
      if (sessions.findEntry(fileId)?.status === 'ready') fileSession.setEntryStatus(fileId, 'sessionLoadError');
      return false;
    }
  }

  function chooseActiveEntry() {
    const list = entries();
    const ready = (e) => e.status === 'ready';
    const active = list.find((e) => e.openByDefault && ready(e)) ?? list.find(ready)
      ?? list.find((e) => e.openByDefault) ?? list[0];
    if (active) fileSession.setActiveFile(active.fileId);
  }

  function openWorkspaceManager() {
    rows.refreshDrafts();
    layout.goHome();
  }

  const askWorkspacePath = (defaultPath) => saveDialog({
    title: 'Save Quorvane Workspace (.qvworkspace)', defaultPath, filters: WORKSPACE_FILTERS,
  }).then(chosenPath);

  async function writeWorkspaceTo(chosen) {
    const target = normalizePath(withWorkspaceExtension(chosen));
    await raSaveBatchWorkspace(target, buildWorkspaceText(target, entries()));
    markSaved(target);
    preferences.recordRecentBatch(target, fileNameOf(target));
    return target;
  }

  // Saves to the current path, asking for one only when it names no folder; false when not saved.
  async function saveWorkspace() {
    if (entries().length === 0) return false;
    const current = (path.value ?? '').trim();
    const chosen = /[/\\]/.test(current) ? current : await askWorkspacePath(current || 'untitled.qvworkspace');
    if (!chosen) return false;
    await writeWorkspaceTo(chosen);
    return true;
  }

  // The workspace file names its entries' session files, which lack the edits not saved yet: the
  // user is asked first, as on quitting. False when the question was cancelled.
  async function offerSessionSaves() {
    const dirtySessions = (await layout.unsavedSessions()).filter((e) => e.includeInBatch);
    if (dirtySessions.length === 0) return true;
    const choice = await showDialog('unsavedChanges', {
      text: unsavedChangesText(dirtySessions.length, false, path.value, 'Save them before saving the workspace?'),
      discardLabel: 'Save Workspace Only', saveLabel: 'Save All',
      save: () => saveOutcome(() => saveAllUnsaved(dirtySessions, false), 'Could not save the sessions'),
    }, { dismissed: 'cancel' });
    return choice === 'discard' || choice === 'saved';
  }

  async function saveWorkspaceAs() {
    if (!(await offerSessionSaves())) return;
    const chosen = await askWorkspacePath(path.value || 'untitled.qvworkspace');
    if (!chosen) return;
    try {
      notify('info', 'Workspace saved', await writeWorkspaceTo(chosen));
    } catch (e) {
      notify('error', 'Failed to save workspace', errorText(e));
    }
  }

  async function openWorkspaceFromHome() {
    try {
      const chosen = chosenPath(await openDialog({
        title: 'Load Quorvane Workspace (.qvworkspace)', multiple: false, filters: WORKSPACE_FILTERS,
      }));
      if (chosen) await openWorkspaceFile(chosen);
    } catch (e) {
      notify('error', 'Failed to load workspace', errorText(e));
    }
  }

  // The entry that already shows a recent item's log with its session file.
  const openEntryOf = (item) => entries().find((e) => e.sourceType === 'file' && e.sourcePath === item.logPath
    && (e.sessionPath ?? null) === (item.sessionPath || null)) ?? null;

  // A recent item already open is brought up, not opened a second time; its log is read anew when
  // it changed on disk since.
  async function openRecentItem(item) {
    try {
      if (item.kind === 'batch') {
        if (item.batchPath) await openWorkspaceFile(item.batchPath);
        return;
      }
      if (!item.logPath) return;
      const open = openEntryOf(item);
      if (open) {
        const fileId = await fileSession.rereadIfChangedOnDisk(open.fileId);
        fileSession.setEntryOpenByDefault(fileId, true);
        layout.selectEntryTab(open.workspaceId);
        preferences.recordRecentLogSession(item.logPath, item.sessionPath, item.label);
        return;
      }
      const fileId = await fileSession.addWorkspaceRow(item.logPath);
      if (item.sessionPath) {
        if (await raPathExists(item.sessionPath)) {
          await raLoad(sessions.findEntry(fileId).sessionId, item.sessionPath);
          sessions.markSessionFile(fileId, item.sessionPath);
        } else {
          notify('warn', 'Session file not found', item.sessionPath);
        }
      }
      rows.refreshDrafts();
      layout.leaveHome();
      layout.bumpExternalLoad();
      preferences.recordRecentLogSession(item.logPath, item.sessionPath, item.label);
    } catch (e) {
      notify('error', 'Could not open recent item', errorText(e));
    }
  }

  async function openNewSession() {
    const payload = await showDialog('newSession');
    if (!payload) return;
    try {
      await sessions.createEntry(payload);
    } catch (e) {
      notify('error', 'Could not create workspace', errorText(e));
    }
  }

  return {
    path, hasPath, unsaved, setTypedPath,
    drafts: rows.drafts, refreshDrafts: rows.refreshDrafts, applyState: rows.applyState, applyRow: rows.applyRow,
    saveAllFilters: rows.saveAllFilters, duplicateRow: rows.duplicateRow, deleteRow: rows.deleteRow,
    saveEntrySession: sessions.saveEntrySession, sessionFileSaved: sessions.sessionFileSaved,
    openLogWithSession: sessions.openLogWithSession,
    openWorkspaceFile, saveWorkspace, saveWorkspaceAs, openWorkspaceFromHome, openWorkspaceManager,
    openRecentItem, openNewSession, saveAllUnsaved, saveOutcome, runs,
    viewEntry: (workspaceId) => layout.selectEntryTab(workspaceId),
  };
}

export function provideWorkspace(workspace) {
  provide(WORKSPACE_KEY, workspace);
}

export function useWorkspace() {
  return inject(WORKSPACE_KEY);
}
