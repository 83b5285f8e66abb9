// Typed wrappers of the tool server's commands. No error handling of their own, except the last
// ones, which answer while the server is stopped too.
import { invoke, safeInvoke } from './invoke.js';

export const mcpStatus = () => invoke('mcp_status');
export const mcpStart = (port) => invoke('mcp_start', { port });
export const mcpStop = () => invoke('mcp_stop');
export const mcpRegenerateToken = () => invoke('mcp_regenerate_token');
export const mcpSetBatch = (batch) => invoke('mcp_set_batch', batch);
export const mcpSetLlmHistoryEnabled = (enabled) => invoke('mcp_set_llm_history_enabled', { enabled });
export const mcpSetSelectedCapture = (captureRef) => invoke('mcp_set_selected_capture', { captureRef });

// The refusal of a command that needs the server while it is stopped: expected, never reported.
const isServerStopped = (text) => /not running|server.*stopped/i.test(text);

// The server's status; a stopped or unreachable server reads {running: false}.
export const mcpStatusOrStopped = () => safeInvoke('mcp_status', {}, { expectedError: isServerStopped, fallback: { running: false } });
// Tells agents which node the page shows; silent while the server is stopped.
export const mcpReportSelectedNode = (sessionId, nodeId) => safeInvoke('mcp_set_selected_node', { sessionId, nodeId },
  { expectedError: isServerStopped });
// `options` as `safeInvoke` takes them: a failure is reported under `errorTitle`.
export const mcpClearLlmHistorySafely = (sessionId, options) => safeInvoke('mcp_clear_llm_history', { sessionId }, options);
