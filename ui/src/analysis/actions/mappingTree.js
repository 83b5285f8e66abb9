// The rows of the transformation panel: one per capture (and sub-slot) of the node, its actions
// under it, and the true/false branches under a conditional.
import { kindLabel } from './actionKinds.js';
import { captureKey, groupNumberOf } from './actionList.js';

const quoted = (v) => `"${v}"`;

// The label of a plain action row: the kind and its telling parameter.
export function plainActionLabel(action) {
  const label = kindLabel(action.actionType);
  const p = action.params ?? {};
  if (p.color) return `${label}: ${p.color}`;
  if (p.text !== undefined && p.text !== null) return `${label}: ${quoted(p.text)}`;
  if (p.amount !== undefined && p.amount !== null) return `${label}: ${p.amount}`;
  if (p.varName) return `${label}: ${p.varName}`;
  return label;
}

function splitLabel(action) {
  const p = action.params ?? {};
  const prefix = String(p.varName ?? '').trim();
  const group = groupNumberOf(captureKey(action));
  const first = prefix !== '' ? `${prefix}1` : `$${group}.s1`;
  const head = `${kindLabel(action.actionType)}: split on ${quoted(p.text ?? ' ')} → ${first}`;
  if (!p.find) return `${head}, …`;
  return `${head}, ${prefix !== '' ? `${prefix}1.1` : `$${group}.s1.1`}, … (secondary: ${quoted(p.find)})`;
}

function conditionalLabel(action) {
  const p = action.params ?? {};
  const label = kindLabel(action.actionType);
  const mode = p.conditionMode ?? 'string';
  const op = p.conditionOperator ?? '==';
  const value = quoted(p.conditionValue ?? '');
  if (mode === 'math') {
    const base = p.outputBase && p.outputBase !== 'decimal' ? ` (${p.outputBase})` : '';
    return `${label}: [math] (${p.text ?? ''}) ${op} ${value}${base}`;
  }
  return `${label}: [${mode}] value ${op} ${value}`;
}

export function actionRowLabel(action) {
  if (action.actionType === 'conditional') return conditionalLabel(action);
  if (action.actionType === 'splitCapture') return splitLabel(action);
  return plainActionLabel(action);
}

// A conditional's rows: its branches, each with its actions (the false one off until enabled).
function actionRow(action, index, path) {
  const row = { kind: 'action', key: `act:${action.id}`, label: actionRowLabel(action), action, index, path, children: [] };
  if (action.actionType === 'conditional') {
    const elseOn = action.params?.conditionElseEnabled === true;
    for (const branch of ['true', 'false']) {
      const branchPath = [...path, { conditionalId: action.id, branch }];
      const disabled = branch === 'false' && !elseOn;
      const list = action.params?.[branch === 'true' ? 'trueActions' : 'falseActions'] ?? [];
      row.children.push({
        kind: 'branch', key: `br:${action.id}:${branch}`, label: branch, path: branchPath, disabled, captureRef: captureKey(action),
        children: disabled ? [] : list.map((a, i) => actionRow(a, i, branchPath)),
      });
    }
  }
  return row;
}

const byNumberAfter = (part) => (a, b) => Number(a.split('.')[part]) - Number(b.split('.')[part]) || a.localeCompare(b);

function captureRow(key, label, actions, subKeys) {
  const own = actions.filter(({ action }) => captureKey(action) === key).map(({ action, index }) => actionRow(action, index, []));
  return { kind: 'capture', key: `cap:${key}`, label, captureRef: key, children: [...own, ...subKeys] };
}

function scopedRows(node, actions, captureNamesByScope) {
  const keys = actions.map(({ action }) => captureKey(action));
  const letters = Array.from({ length: (node.extraPatterns?.length ?? 0) + 1 }, (_, i) => String.fromCharCode(97 + i));
  return letters.map((letter, scope) => {
    const names = captureNamesByScope[scope] ?? [];
    // The whole match of a scope has its row even when the pattern names no captures (or is blank).
    const own = new Set(Array.from({ length: Math.max(1, names.length) }, (_, i) => `${letter}.${i}`));
    for (const k of keys) if (k.startsWith(`${letter}.`)) own.add(k.split('.').slice(0, 2).join('.'));
    const rows = [...own].sort(byNumberAfter(1)).map((key) => {
      const i = Number(key.split('.')[1]);
      const name = names[i];
      const label = i === 0 ? `$${key} (whole match, pattern ${letter})` : name ? `$${key} (${name})` : `$${key}`;
      const subs = [...new Set(keys.filter((k) => k.startsWith(`${key}.`)))].sort(byNumberAfter(2))
        .map((k) => captureRow(k, `$${k}`, actions, []));
      return captureRow(key, label, actions, subs);
    });
    return { kind: 'scope', key: `scope:${letter}`, label: `Pattern ${letter}:`, children: rows };
  });
}

function groupRows(maxCaptureGroups, actions, captureNames) {
  const keys = actions.map(({ action }) => captureKey(action));
  const groups = new Set(Array.from({ length: Math.max(0, maxCaptureGroups) + 1 }, (_, i) => i));
  for (const k of keys) {
    if (/^\d+$/.test(k)) groups.add(Number(k));
    else if (/^\d+\.\d+$/.test(k)) groups.add(Number(k.split('.')[0]));
  }
  return [...groups].sort((a, b) => a - b).map((n) => {
    const copies = actions.filter(({ action }) => action.actionType === 'duplicate' && captureKey(action) === String(n))
      .reduce((sum, { action }) => sum + Math.max(1, Number(action.params?.amount ?? 1) || 1), 0);
    const slots = new Set(Array.from({ length: copies }, (_, k) => `${n}.${k + 1}`));
    for (const k of keys) if (new RegExp(`^${n}\\.\\d+$`).test(k)) slots.add(k);
    const subs = [...slots].sort(byNumberAfter(1)).map((k) => captureRow(k, `$${k}`, actions, []));
    const name = captureNames[n];
    const label = n === 0 ? '$0 (whole match)' : name ? `$${n} (${name})` : `$${n}`;
    return captureRow(String(n), label, actions, subs);
  });
}

// The panel's rows for `node` with the working list `list`.
export function buildMappingTree(node, list, { maxCaptureGroups = 0, captureNames = [], captureNamesByScope = [] } = {}) {
  if (!node) return [];
  const actions = (list ?? []).map((action, index) => ({ action, index }));
  if ((node.extraPatterns?.length ?? 0) > 0) return scopedRows(node, actions, captureNamesByScope);
  return groupRows(maxCaptureGroups, actions, captureNames);
}
