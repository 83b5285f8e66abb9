// Typed wrappers of the file, command-capture and clipboard commands. No error handling of
// their own: a failure rejects with the core's error text.
import { invoke } from './invoke.js';

export const openFile = (path) => invoke('open_file', { path });
export const openMemoryBuffer = (sourceLabel, content) => invoke('open_memory_buffer', { sourceLabel, content });
export const updateMemoryBuffer = (fileId, sourceLabel, content) =>
  invoke('update_memory_buffer', { fileId, sourceLabel, content });
export const closeFile = (fileId) => invoke('close_file', { fileId });
export const getLines = (fileId, start, end) => invoke('get_lines', { fileId, start, end });
// The length of every line as a Uint16Array; the core sends them packed (Base64 of u16 LE).
export async function getLineLengths(fileId) {
  return decodeLineLengths(await invoke('get_line_lengths_packed', { fileId }));
}

export function decodeLineLengths(base64) {
  const bytes = typeof Uint8Array.fromBase64 === 'function'
    ? Uint8Array.fromBase64(base64)
    : Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const lengths = new Uint16Array(bytes.length >> 1);
  for (let i = 0; i < lengths.length; i += 1) lengths[i] = bytes[2 * i] | (bytes[2 * i + 1] << 8);
  return lengths;
}
export const getFileRangeText = (fileId, start, end) => invoke('get_file_range_text', { fileId, start, end });
export const getLinesWithMeta = (fileId, start, end) => invoke('get_lines_with_meta', { fileId, start, end });
export const runCommandCapture = (command, timeoutMs, runId) =>
  invoke('run_command_capture', { command, timeoutMs, runId });
export const cancelCommandRun = (runId) => invoke('cancel_command_run', { runId });
export const writeTextFile = (path, content) => invoke('write_text_file', { path, content });
export const copyFile = (srcPath, dstPath) => invoke('copy_file', { srcPath, dstPath });
export const readBinaryFile = (path) => invoke('read_binary_file', { path });
export const writeClipboardText = (text) => invoke('write_clipboard_text', { text });
export const writeClipboardHtml = (html, plainText) => invoke('write_clipboard_html', { html, plainText });
export const copyLinesToClipboard = (fileId, startLine, endLine, startChar, endChar) =>
  invoke('copy_lines_to_clipboard', { fileId, startLine, endLine, startChar, endChar });
export const clearLineMeta = (fileId) => invoke('clear_line_meta', { fileId });
