// Typed wrappers of the application's launch, exit, workspace-file and help-export commands. No
// error handling of their own.
import { invoke } from './invoke.js';
import { hostInvoke } from './host.js';

export const getLaunchConfig = () => invoke('get_launch_config');
// The manifest's version, answered by the window host itself.
export const appVersion = () => hostInvoke('app.version');
export const testModeStatus = () => invoke('test_mode_status');
export const exitApp = (code) => invoke('exit_app', { code });
export const headlessLogError = (message) => invoke('headless_log_error', { message });
export const raLoadBatchWorkspace = (filePath) => invoke('ra_load_batch_workspace', { filePath });
export const raSaveBatchWorkspace = (filePath, json) => invoke('ra_save_batch_workspace', { filePath, json });
export const workspaceCheckTrust = (filePath, content) => invoke('workspace_check_trust', { filePath, content });
export const workspaceAddTrust = (filePath, content) => invoke('workspace_add_trust', { filePath, content });
export const writeHelpHtmlExport = (outputPath, files) => invoke('write_help_html_export', { outputPath, files });
