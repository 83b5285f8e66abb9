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

// The length of every line as a Uint16Array, fetched as binary from the window's data route (in
// pieces of LINE_LENGTHS_PIECE lines, each in the core's compact form, see decodeLineLengths): a
// 10M-line log of short lines is 10 MB on the way and 20 MB here, without JSON or Base64.
// `metadata` is the file's, as the core answered it on opening.
export async function getLineLengths({ fileId, lineCount }) {
  const lengths = new Uint16Array(lineCount);
  const pieces = [];
  // An empty file still asks once: the answer says whether the core holds the file.
  for (let start = 0; start === 0 || start < lineCount; start += LINE_LENGTHS_PIECE) {
    const end = Math.min(lineCount, start + LINE_LENGTHS_PIECE);
    pieces.push(
      fetchLineLengths(fileId, start, end).then((piece) => decodeLineLengths(piece, lengths.subarray(start, end))),
    );
  }
  await Promise.all(pieces);
  return lengths;
}

async function fetchLineLengths(fileId, start, end) {
  const response = await fetch(`/data/line-lengths/${encodeURIComponent(fileId)}/${start}/${end}`);
  if (!response.ok) throw await response.text();
  return response.arrayBuffer();
}

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
// The forms the core answers in, named by the answer's last byte. 1: a byte a line, ESCAPE for
// lengths of ESCAPE and more, then the lengths of those lines in line order as little-endian
// u16. TWO_BYTE_FORM: the little-endian u16 of every line.
const TWO_BYTE_FORM = 2;
const ESCAPE = 255;

// Writes the lengths of one answer into `into` (the lines it was asked for; the core answers
// fewer when the source has fewer lines) and returns it.
export function decodeLineLengths(buffer, into) {
  const bytes = new Uint8Array(buffer);
  const size = bytes.length - 1;
  if (bytes[size] === TWO_BYTE_FORM) {
    const count = Math.min(into.length, size >> 1);
    if (LITTLE_ENDIAN) into.set(new Uint16Array(buffer, 0, count));
    else for (let line = 0, view = new DataView(buffer); line < count; line++) into[line] = view.getUint16(2 * line, true);
    return into;
  }
  if (decodeOneByteForm(bytes, Math.min(into.length, size), into) !== size) {
    // Fewer lines: they are the bytes before the escaped lengths, two bytes for each of them.
    let count = 0;
    for (let escaped = 0; count + 2 * escaped < size; count++) if (bytes[count] === ESCAPE) escaped++;
    into.fill(0, count);
    decodeOneByteForm(bytes, count, into);
  }
  return into;
}

// Decodes `count` lines of the one-byte form into `into`; returns where their escaped lengths end.
function decodeOneByteForm(bytes, count, into) {
  widen(bytes, count, into);
  const head = bytes.subarray(0, count);
  // Most logs have no line of 255 or more: then the widened bytes were all.
  if (head.indexOf(ESCAPE) === -1) return count;
  let at = count;
  for (let line = 0; line < count; line++) {
    if (head[line] === ESCAPE) {
      into[line] = bytes[at] | (bytes[at + 1] << 8);
      at += 2;
    }
  }
  return at;
}

// into[0, count) = bytes[0, count), four lines a step where `into` lies on a 4-byte boundary (as
// every piece does): the engine's own widening copy, into.set(bytes), takes several times longer.
function widen(bytes, count, into) {
  let line = 0;
  if (LITTLE_ENDIAN && into.byteOffset % 4 === 0) {
    const steps = count >> 2;
    const quads = new Int32Array(bytes.buffer, bytes.byteOffset, steps);
    const pairs = new Int32Array(into.buffer, into.byteOffset, 2 * steps);
    for (let k = 0; k < steps; k++) {
      const quad = quads[k];
      pairs[2 * k] = (quad & 0xff) | ((quad & 0xff00) << 8);
      pairs[2 * k + 1] = ((quad >> 16) & 0xff) | ((quad >> 8) & 0xff0000);
    }
    line = 4 * steps;
  }
  for (; line < count; line++) into[line] = bytes[line];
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
