import { normaliseSortType, sortTypesText, splitTableList } from '../table/tableDefinition.js';
import { loadActions, newLocalId } from '../actions/actionList.js';

// The node editor's fields: loading them from a node, the unapplied-changes check and the
// values each apply command sends.

export const SEARCH_ENGINES = [
  { label: 'Regex', value: 'pcre2' },
  { label: 'RipGrep', value: 'ripGrep' },
  { label: 'RipGrep+PCRE2', value: 'ripGrepPcre2' },
];

const text = (v) => (v === undefined || v === null ? '' : String(v));
const hasValue = (v) => v !== undefined && v !== null && v !== '';

export function fieldsFromNode(node, parent) {
  const tc = node?.tableConfig;
  const columns = tc?.columns ?? [];
  const range = node?.range;
  const win = node?.window;
  const ctxLines = node?.context;
  return {
    pattern: text(node?.nodeKind === 'graph' ? parent?.searchPattern : node?.searchPattern),
    extraPatterns: [...(node?.extraPatterns ?? [])],
    replacement: text(node?.replacePattern),
    extraReplacements: [...(node?.extraReplacements ?? [])],
    label: text(node?.summary),
    searchType: node?.searchType || 'pcre2',
    resultView: node?.resultView || 'text',
    range: range && (hasValue(range.startLine) || hasValue(range.endLine))
      ? { startLine: text(range.startLine), endLine: text(range.endLine) } : null,
    window: win && text(win.startToken) !== ''
      ? { startToken: win.startToken, endToken: text(win.endToken), linesBeforeStart: win.linesBeforeStart ?? null, linesAfterEnd: win.linesAfterEnd ?? null }
      : null,
    context: ctxLines && ((ctxLines.linesBefore ?? 0) > 0 || (ctxLines.linesAfter ?? 0) > 0)
      ? { linesBefore: ctxLines.linesBefore ?? 0, linesAfter: ctxLines.linesAfter ?? 0, concatenate: Boolean(ctxLines.concatenate), separator: text(ctxLines.separator) }
      : null,
    tableName: text(tc?.tableName),
    columnHeaders: columns.map((c) => c.header).join('; '),
    captureRefs: columns.map((c) => c.captureRef).join('; '),
    sortTypes: sortTypesText(columns.map((c) => c.sortType)),
    subRowMode: Boolean(tc?.subRowMode),
    viewState: tc?.viewState ?? null,
    actions: loadActions(node?.mappingActions, newLocalId),
  };
}

const TEXT_FIELDS = ['pattern', 'replacement', 'label', 'searchType', 'resultView', 'tableName', 'columnHeaders', 'captureRefs', 'sortTypes'];
const JSON_FIELDS = ['extraPatterns', 'extraReplacements', 'range', 'window', 'context', 'subRowMode', 'actions'];

export const snapshotOf = (fields) => JSON.parse(JSON.stringify(fields));

export function isDirty(fields, snapshot) {
  if (!snapshot) return false;
  return TEXT_FIELDS.some((k) => fields[k] !== snapshot[k])
    || JSON_FIELDS.some((k) => JSON.stringify(fields[k]) !== JSON.stringify(snapshot[k]));
}

// A line field: the leading decimal digits of the trimmed text, or null.
export function lineFieldValue(value) {
  const t = text(value).trim();
  if (t === '') return null;
  const m = /^\d+/.exec(t);
  return m ? Number.parseInt(m[0], 10) : null;
}


// The table configuration of table view, or null when headers and refs do not pair up.
export function tableConfigOf(fields) {
  const headers = splitTableList(fields.columnHeaders);
  const refs = splitTableList(fields.captureRefs);
  const sorts = splitTableList(fields.sortTypes);
  if (headers.length === 0 || refs.length === 0 || headers.length !== refs.length) return null;
  const columns = headers.map((header, i) => {
    const column = { header, captureRef: refs[i] };
    const sortType = normaliseSortType(sorts[i]);
    if (sortType !== 'string') column.sortType = sortType;
    return column;
  });
  return { tableName: fields.tableName.trim(), columns, viewState: fields.viewState, subRowMode: fields.subRowMode };
}

export const nonBlank = (list) => (list ?? []).filter((s) => text(s).trim() !== '');

// Replaces "${name}" of every macro, up to 10 passes, stopping when a pass changes nothing.
export function expandMacros(pattern, macros) {
  let current = pattern;
  for (let pass = 0; pass < 10; pass += 1) {
    let next = current;
    for (const [name, fragment] of Object.entries(macros ?? {})) next = next.split(`\${${name}}`).join(fragment);
    if (next === current) break;
    current = next;
  }
  return current;
}

// The pattern field a target names ({kind: 'primary' | 'extra' | 'startToken' | 'endToken', index}),
// as {get, set}, for the pattern tools and the designer's write-back.
export function patternFieldOf(fields, target) {
  switch (target.kind) {
    case 'extra': return { get: () => fields.extraPatterns[target.index], set: (v) => { fields.extraPatterns[target.index] = v; } };
    case 'startToken': return { get: () => fields.window?.startToken ?? '', set: (v) => { if (fields.window) fields.window.startToken = v; } };
    case 'endToken': return { get: () => fields.window?.endToken ?? '', set: (v) => { if (fields.window) fields.window.endToken = v; } };
    default: return { get: () => fields.pattern, set: (v) => { fields.pattern = v; } };
  }
}

export const scopeLetter = (k) => String.fromCharCode('b'.charCodeAt(0) + k);

// The editor's heading for a node that has no label field: what kind of node it edits.
const EDITOR_TITLES = {
  root: 'Filters Definitions', graph: 'Chart', report: 'Report', reportTemplate: 'Report Template', reportGenerated: 'Generated Report',
};
export const editorTitle = (kind) => EDITOR_TITLES[kind] ?? 'Search / Replace';
