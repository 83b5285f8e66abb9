// Typed wrappers of the file, command-capture and clipboard commands. No error handling of
// their own: a failure rejects with the core's error text.
import { invoke } from './invoke.js';

export const openFile = (path) => invoke('open_file', { path });
export const openMemoryBuffer = (sourceLabel, content) => invoke('open_memory_buffer', { sourceLabel, content });
export const updateMemoryBuffer = (fileId, sourceLabel, content) =>
  invoke('update_memory_buffer', { fileId, sourceLabel, content });
export const closeFile = (fileId) => invoke('close_file', { fileId });
// Null, or the text that says how the file changed on disk since it was opened.
export const checkFileChanged = (fileId) => invoke('check_file_changed', { fileId });
export const getLines = (fileId, start, end) => invoke('get_lines', { fileId, start, end });
// Lines a piece of the lengths covers: one answer of the whole 160 MB of an 80M-line file crossed
// from the window at a quarter of the speed of answers of this size.
export const LINE_LENGTHS_PIECE = 4 * 1024 * 1024;

// The length of every line as a Uint16Array, fetched as binary from the window's data route
// (little-endian u16, in pieces of LINE_LENGTHS_PIECE lines): a 10M-line file is 20 MB there and
// here, without JSON or Base64. `metadata` is the file's, as the core answered it on opening.
export async function getLineLengths({ fileId, lineCount }) {
  const lengths = new Uint16Array(lineCount);
  const pieces = [];
  // An empty file still asks once: the answer says whether the core holds the file.
  for (let start = 0; start === 0 || start < lineCount; start += LINE_LENGTHS_PIECE) {
    const end = Math.min(lineCount, start + LINE_LENGTHS_PIECE);
    pieces.push(fetchLineLengths(fileId, start, end).then((piece) => lengths.set(piece, start)));
  }
  await Promise.all(pieces);
  return lengths;
}

async function fetchLineLengths(fileId, start, end) {
  const response = await fetch(`/data/line-lengths/${encodeURIComponent(fileId)}/${start}/${end}`);
  if (!response.ok) throw await response.text();
  return decodeLineLengths(await response.arrayBuffer());
}

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

export function decodeLineLengths(buffer) {
  if (LITTLE_ENDIAN) return new Uint16Array(buffer, 0, buffer.byteLength >> 1);
  const view = new DataView(buffer);
  return Uint16Array.from({ length: buffer.byteLength >> 1 }, (_, i) => view.getUint16(2 * i, true));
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
export const searchFileSubstringLines = (fileId, query) =>
  invoke('search_file_substring_lines', { fileId, query, caseInsensitive: true });
