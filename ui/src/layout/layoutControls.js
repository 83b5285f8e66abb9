// The main layout's test controls: what tests reach without a pointer.
import { registerControl } from '../testing/controls.js';
import { showDialog, isDialogVisible } from '../dialogs/dialogStore.js';

// `ctx`: {tabs (createEntryTabs), workspace, notifications, openPreferences(tab), openChat(),
// openNotificationHistory(), saveBatch()}.
export function registerLayoutControls({ tabs, workspace, notifications, openPreferences, openChat, openNotificationHistory, saveBatch }) {
  const { runs } = workspace;
  registerControl('app.selectHomeTab', { label: 'Select Home tab', kind: 'button', invoke: tabs.goHome });
  registerControl('app.selectWorkspaceTab', {
    label: 'Select workspace tab (value: workspaceId)', kind: 'input', invoke: (v) => tabs.selectEntryTab(String(v)),
  });
  registerControl('app.closeTab', {
    label: 'Close workspace tab (value: workspaceId)', kind: 'input', invoke: (v) => tabs.startCloseTab(String(v)),
  });
  registerControl('app.openBatch', {
    label: 'Open batch workspace (value: .qvbatch path; bypasses the native file picker)', kind: 'input',
    invoke: (v) => workspace.openWorkspaceFile(String(v)),
  });
  registerControl('app.saveBatch', { label: 'Save batch workspace', kind: 'button', invoke: saveBatch });
  registerControl('app.runAllWorkspaces', {
    label: 'Run all workspaces', kind: 'button', disabled: () => runs.state.inProgress, invoke: runs.runAllSessions,
  });
  registerControl('app.workspaceManager', { label: 'Open Workspace Manager', kind: 'button', invoke: workspace.openWorkspaceManager });
  registerControl('app.preferences', {
    label: 'Open Preferences (optional value: initial tab id, e.g. "presentation"/"mcp")', kind: 'input',
    invoke: (v) => openPreferences(v === undefined || v === null ? '' : String(v)),
  });
  registerControl('app.help', { label: 'Open Help dialog', kind: 'button', invoke: () => { showDialog('help'); } });
  registerControl('app.about', { label: 'Open About dialog', kind: 'button', invoke: () => { showDialog('about'); } });
  registerControl('app.ollamaChat', { label: 'Open Ollama chat', kind: 'button', invoke: openChat });
  registerControl('app.newWorkspace', { label: 'Open New Workspace dialog', kind: 'button', invoke: workspace.openNewSession });
  registerControl('app.notificationHistory', {
    label: 'Open notification history', kind: 'button', invoke: openNotificationHistory,
  });
  registerControl('notificationHistory.clear', {
    label: 'Clear notification history', kind: 'button', active: () => isDialogVisible('notificationHistory'),
    invoke: notifications.clearHistory,
  });
}
