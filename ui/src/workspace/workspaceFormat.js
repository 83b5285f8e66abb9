// The workspace file (".qvworkspace", older ".qvbatch"): UTF-8 JSON, indented by 2 blanks, without
// a final line feed. Paths inside the workspace file's folder are stored relative to it, always
// with "/" as separator, and read back resolved against it; "." and ".." segments are kept.
//
//   { "version": 2,
//     "entries": [ { "sourceType": "file" | "command",
//                    "sourceFilePath": text (file entries) | "sourceCommand": text (command entries),
//                    "sessionFilePath": text (when the entry has a session file),
//                    "enabled": bool, "openByDefault": bool, "autoRun": bool } ] }
//
// Reading accepts version 1 and 2 alike and ignores unknown keys.

export const WORKSPACE_VERSION = 2;
const READABLE_VERSIONS = new Set([1, 2]);
const WORKSPACE_EXTENSION = /\.(qvworkspace|qvbatch)$/i;

export const normalizePath = (path) => String(path ?? '').replace(/\\/g, '/');

// Up to the last "/" when that is not the first character; otherwise ".".
export function folderOf(path) {
  const normalized = normalizePath(path);
  const i = normalized.lastIndexOf('/');
  return i > 0 ? normalized.slice(0, i) : '.';
}

export const isAbsolutePath = (path) => /^(\/|[A-Za-z]:\/)/.test(normalizePath(path));

const trimTrailingSlashes = (folder) => normalizePath(folder).replace(/\/+$/, '');
const isCurrentFolder = (folder) => folder === '' || folder === '.';

export function resolvePath(stored, folder) {
  const path = normalizePath(stored);
  if (isAbsolutePath(path)) return path;
  const base = trimTrailingSlashes(folder);
  if (isCurrentFolder(base)) return path;
  return `${base}/${path.replace(/^\/+/, '')}`;
}

export function relativizePath(path, folder) {
  const normalized = normalizePath(path);
  const base = trimTrailingSlashes(folder);
  if (isCurrentFolder(base)) return normalized;
  return normalized.startsWith(`${base}/`) ? normalized.slice(base.length + 1) : normalized;
}

export function withWorkspaceExtension(path) {
  return WORKSPACE_EXTENSION.test(path) ? path : `${path}.qvworkspace`;
}

const savedEntries = (entries) => entries.filter((e) => e.includeInBatch);

// The text of the workspace file at `path` holding the entries with "In Workspace" set.
export function buildWorkspaceText(path, entries) {
  const folder = folderOf(path);
  const elements = savedEntries(entries).map((e) => {
    const element = { sourceType: e.sourceType };
    if (e.sourceType === 'command') element.sourceCommand = e.sourcePath;
    else element.sourceFilePath = relativizePath(e.sourcePath, folder);
    if (e.sessionPath) element.sessionFilePath = relativizePath(e.sessionPath, folder);
    element.enabled = e.enabled;
    element.openByDefault = e.openByDefault;
    element.autoRun = e.autoRun;
    return element;
  });
  return JSON.stringify({ version: WORKSPACE_VERSION, entries: elements }, null, 2);
}

// An empty, null or false value counts as absent; anything else is read as trimmed text.
const pathValue = (value) => (value === undefined || value === null || value === false || value === ''
  ? '' : String(value).trim());
const flag = (value, absent) => (value === undefined ? absent : Boolean(value));

// {sourcePath, baseDir, entries: [{sourceType, sourceValue, sessionFilePath?, enabled, openByDefault,
// autoRun}]} of the text read from `path`. Throws on JSON errors, an unknown version or entries that
// are not a list; elements without a source are dropped.
export function parseWorkspaceText(path, text) {
  const sourcePath = normalizePath(path);
  const baseDir = folderOf(sourcePath);
  const doc = JSON.parse(text);
  const version = doc?.version;
  if (!READABLE_VERSIONS.has(version)) throw new Error(`Unsupported batch workspace version: ${String(version)}`);
  if (!Array.isArray(doc.entries)) throw new Error('Invalid batch workspace: entries must be an array');
  const entries = [];
  for (const element of doc.entries) {
    if (!element || typeof element !== 'object') continue;
    const sourceType = element.sourceType === 'command' ? 'command' : 'file';
    const source = pathValue(sourceType === 'command' ? element.sourceCommand : element.sourceFilePath);
    if (source === '') continue;
    const entry = {
      sourceType,
      sourceValue: sourceType === 'command' ? source : resolvePath(source, baseDir),
      enabled: flag(element.enabled, true),
      openByDefault: flag(element.openByDefault, true),
      autoRun: flag(element.autoRun, false),
    };
    const session = pathValue(element.sessionFilePath);
    if (session !== '') entry.sessionFilePath = resolvePath(session, baseDir);
    entries.push(entry);
  }
  return { sourcePath, baseDir, entries };
}

// What a saved workspace is compared by: the path and what each saved entry would write.
export function workspaceFingerprint(path, entries) {
  return JSON.stringify({
    path: path ?? '',
    entries: savedEntries(entries).map((e) => ({
      t: e.sourceType, s: e.sourcePath, sess: e.sessionPath ?? '', en: e.enabled, ob: e.openByDefault, ar: e.autoRun,
    })),
  });
}

// Unsaved once the workspace has a path and saved entries that differ from the last load or save.
export function hasUnsavedWorkspaceChanges({ hasPath, savedFingerprint, path, entries }) {
  if (!hasPath || !entries.some((e) => e.includeInBatch)) return false;
  return savedFingerprint === null || savedFingerprint !== workspaceFingerprint(path, entries);
}
