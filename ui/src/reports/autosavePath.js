// The preview of an auto-save path pattern, as the core will expand it, and the variable entries
// of the path dialog's tag menu.

export const AUTOSAVE_TAGS = [
  { label: 'Report directory', tag: '{{report_autosave:reportDir}}' },
  { label: 'Log filename', tag: '{{report_autosave:logFilename}}' },
  { label: 'Session filename', tag: '{{report_autosave:sessionFilename}}' },
  { label: 'Date (file-safe)', tag: '{{report_autosave:date}}' },
  { label: 'Time (file-safe)', tag: '{{report_autosave:time}}' },
  { label: 'Username', tag: '{{report_autosave:username}}' },
];

export const globalVarTag = (bareName) => `{{report_autosave:globalVar name="${bareName}"}}`;

// Characters that a file name part may not hold, each becoming "_".
export const safeFilePart = (text) => String(text ?? '').replace(/[/\\:*?"<>|\u0000-\u0008\u000a-\u001f\u007f-\u009f]/g, '_');

// The last non-empty part after splitting at "/" and "\".
export function baseNameOf(path) {
  const parts = String(path ?? '').split(/[/\\]/).filter((p) => p !== '');
  return parts.length ? parts[parts.length - 1] : '';
}

// "%g:name%" → "name".
export const bareVariableName = (name) => String(name ?? '').replace(/^%g:/, '').replace(/%$/, '');

const variableKey = (name) => {
  const trimmed = String(name ?? '').trim();
  return trimmed.startsWith('%') ? trimmed : `%g:${trimmed.replace(/^g:/, '')}%`;
};

const twoDigits = (n) => String(n).padStart(2, '0');

// `ctx`: {reportDir, logFilePath, sessionFilePath, variables: [{name, value}], username, now?}.
export function previewAutosavePath(pattern, ctx) {
  const now = ctx.now ?? new Date();
  const values = new Map((ctx.variables ?? []).map((v) => [String(v.name ?? '').trim(), v.value]));
  const reportDir = String(ctx.reportDir ?? '').replace(/[/\\]+$/, '');
  const date = `${now.getFullYear()}_${twoDigits(now.getMonth() + 1)}_${twoDigits(now.getDate())}`;
  const time = `${twoDigits(now.getHours())}_${twoDigits(now.getMinutes())}`;
  return String(pattern ?? '')
    .replaceAll('{{report_autosave:reportDir}}', reportDir)
    .replaceAll('{{report_autosave:logFilename}}', safeFilePart(baseNameOf(ctx.logFilePath) || 'logfile'))
    .replaceAll('{{report_autosave:sessionFilename}}', safeFilePart(baseNameOf(ctx.sessionFilePath || 'unsaved.qvsession')))
    .replaceAll('{{report_autosave:date}}', safeFilePart(date))
    .replaceAll('{{report_autosave:time}}', safeFilePart(time))
    .replaceAll('{{report_autosave:username}}', safeFilePart(ctx.username || 'user'))
    .replace(/\{\{report_autosave:globalVar\s+name="([^"]*)"\}\}/g, (_, name) => {
      const value = values.get(variableKey(name));
      if (value === undefined || value === null || String(value) === '') {
        return `[${name.trim().replace(/^%?g:/, '').replace(/%$/, '') || 'var'}]`;
      }
      return String(value);
    });
}

// One tag-menu entry per variable: its bare name, with " (= value…)" when it has a value.
export function variableMenuEntries(variables) {
  return (variables ?? []).map((v) => {
    const bare = bareVariableName(v.name);
    const value = v.value === undefined || v.value === null ? '' : String(v.value);
    const shown = value.length > 24 ? `${value.slice(0, 24)}…` : value;
    return { label: value === '' ? bare : `${bare} (= ${shown})`, tag: globalVarTag(bare) };
  });
}
