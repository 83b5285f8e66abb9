// Texts shown by the workspace screens.

// The part after the last "/" once back-slashes are "/" and trailing "/" are removed.
export function fileNameOf(path) {
  const normalized = String(path ?? '').replace(/\\/g, '/').replace(/\/+$/, '');
  const i = normalized.lastIndexOf('/');
  return i < 0 ? normalized : normalized.slice(i + 1);
}

// The name a source is shown by: a command's buffer label ("[command] " and the command, which may
// hold "/") whole, a file's path by its file name.
export function sourceNameOf(path) {
  const text = String(path ?? '');
  return text.startsWith('[command] ') ? text : fileNameOf(text);
}

// Binary steps under the customary names: a "KB" is 1024 bytes, a "MB" 1024 KB.
const BYTE_UNITS = ['KB', 'MB', 'GB', 'TB'];

export function formatBytes(value) {
  if (typeof value !== 'number' || !Number.isFinite(value) || value < 0) return '?';
  if (value < 1024) return `${value} B`;
  let v = value / 1024;
  let unit = 0;
  while (v >= 1024 && unit < BYTE_UNITS.length - 1) {
    v /= 1024;
    unit += 1;
  }
  const decimals = v >= 100 ? 0 : v >= 10 ? 1 : 2;
  return `${v.toFixed(decimals)} ${BYTE_UNITS[unit]}`;
}

// The display label of an entry's tab: "[cmd] " and the command, or the log file's name.
export function entryTabLabel(entry) {
  return entry.sourceType === 'command' ? `[cmd] ${entry.sourcePath}` : fileNameOf(entry.metadata?.filePath);
}
