// Typed wrappers of the tool server's commands. No error handling of their own.
import { invoke } from './invoke.js';

export const mcpStatus = () => invoke('mcp_status');
export const mcpStart = (port) => invoke('mcp_start', { port });
export const mcpStop = () => invoke('mcp_stop');
export const mcpRegenerateToken = () => invoke('mcp_regenerate_token');
export const mcpSetBatch = (batch) => invoke('mcp_set_batch', batch);
export const mcpSetLlmHistoryEnabled = (enabled) => invoke('mcp_set_llm_history_enabled', { enabled });
export const mcpSetSelectedCapture = (captureRef) => invoke('mcp_set_selected_capture', { captureRef });
