// A node's working list of transformation actions and the edits the transformation panel asks
// for: ids, capture keys, branch paths into conditionals, delete, move, paste and re-assign.
// Every function takes the list and changes it in place, or answers a value.

const text = (v) => (v === undefined || v === null ? '' : String(v));

export const copyOf = (value) => JSON.parse(JSON.stringify(value));

// The capture an action works on: its trimmed ref, else its group number.
export function captureKey(action) {
  const ref = text(action?.captureRef).trim();
  return ref !== '' ? ref : text(action?.captureGroup ?? 0);
}

// The number before the first "." of a ref; 0 when that is not a number.
export function groupNumberOf(ref) {
  const head = text(ref).split('.')[0];
  return /^\d+$/.test(head) ? Number.parseInt(head, 10) : 0;
}

// Every action of the list, nested branch actions included.
export function* allActions(list) {
  for (const action of list ?? []) {
    yield action;
    if (action.actionType === 'conditional') {
      yield* allActions(action.params?.trueActions);
      yield* allActions(action.params?.falseActions);
    }
  }
}

const usedIds = (list) => new Set([...allActions(list)].map((a) => a.id));

// Ids "{prefix}{ms}_{counter}_{six base-36 characters}", never one in use in `list`.
export function createIdMaker(prefix) {
  let counter = 0;
  return (list) => {
    const used = usedIds(list);
    for (;;) {
      counter += 1;
      const random = Array.from({ length: 6 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
      const id = `${prefix}${Date.now()}_${counter}_${random}`;
      if (!used.has(id)) return id;
    }
  };
}

// The ids of actions made in the analysis tab.
export const newLocalId = createIdMaker('local_');

// The actions of a node as the editor holds them: deep copies, the group as ref when the ref is
// blank, and fresh ids for blank or repeated ones.
export function loadActions(actions, newId) {
  const list = [];
  const seen = new Set();
  for (const source of actions ?? []) {
    const action = copyOf(source);
    if (text(action.captureRef).trim() === '') action.captureRef = text(action.captureGroup ?? 0);
    if (text(action.id).trim() === '' || seen.has(action.id)) action.id = newId([...actions, ...list]);
    seen.add(action.id);
    list.push(action);
  }
  return list;
}

// The branch list a path leads to; null when a step fails. `create` makes a missing list.
export function branchList(list, path, create = false) {
  let current = list;
  for (const step of path ?? []) {
    const conditional = (current ?? []).find((a) => a.id === step.conditionalId);
    if (!conditional || conditional.actionType !== 'conditional') return null;
    conditional.params ??= {};
    const key = step.branch === 'true' ? 'trueActions' : 'falseActions';
    if (!Array.isArray(conditional.params[key])) {
      if (!create) return null;
      conditional.params[key] = [];
    }
    current = conditional.params[key];
  }
  return current;
}

export const newAction = (id, ref, actionType, params = {}) => ({
  id, captureGroup: groupNumberOf(ref), captureRef: text(ref), actionType, params,
});

// The sub-slots "g.1" … that the Duplicate actions of group g provide.
function duplicateSlots(list, group) {
  return list.filter((a) => a.actionType === 'duplicate' && groupNumberOf(captureKey(a)) === group)
    .reduce((sum, a) => sum + Math.max(1, Number(a.params?.amount ?? 1) || 1), 0);
}

// Removes the action at `index`; a Duplicate also takes the actions on slots no longer provided.
export function deleteAt(list, index) {
  const action = list[index];
  if (!action) return;
  list.splice(index, 1);
  if (action.actionType !== 'duplicate') return;
  const group = groupNumberOf(captureKey(action));
  const kept = duplicateSlots(list, group);
  const slot = new RegExp(`^${group}\\.(\\d+)$`);
  for (let i = list.length - 1; i >= 0; i -= 1) {
    const m = slot.exec(captureKey(list[i]));
    if (m && Number.parseInt(m[1], 10) > kept) list.splice(i, 1);
  }
}

const swap = (list, i, j) => { [list[i], list[j]] = [list[j], list[i]]; };

// Swaps the action with the one `step` places away among the actions of the same capture.
export function moveWithinCapture(list, index, step) {
  const key = captureKey(list[index]);
  const same = list.map((a, i) => [a, i]).filter(([a]) => captureKey(a) === key).map(([, i]) => i);
  const at = same.indexOf(index);
  const other = same[at + step];
  if (at >= 0 && other !== undefined) swap(list, index, other);
}

export function moveInList(list, id, step) {
  const i = list.findIndex((a) => a.id === id);
  const j = i + step;
  if (i >= 0 && j >= 0 && j < list.length) swap(list, i, j);
}

// "%l:name%" or "%g:name%" from a variable name written any of the accepted ways.
export function retargetVarName(varName, global) {
  let name = text(varName).trim();
  if (name.length >= 2 && name.startsWith('%') && name.endsWith('%')) name = name.slice(1, -1);
  const colon = name.indexOf(':');
  if (colon >= 0) name = name.slice(colon + 1);
  name = name.trim();
  return name === '' ? '' : `%${global ? 'g' : 'l'}:${name}%`;
}

function freshIds(action, list, newId) {
  const ids = [...list];
  for (const a of allActions([action])) {
    a.id = newId(ids);
    ids.push(a);
  }
}

// Pastes a copy of `clipboard` onto `ref`: after `afterId`, else after the key's last action,
// else at the end. Answers the pasted action.
export function pasteAction(list, clipboard, ref, afterId, newId) {
  const action = copyOf(clipboard);
  freshIds(action, list, newId);
  action.captureGroup = groupNumberOf(ref);
  action.captureRef = text(ref);
  if (action.actionType === 'assignLocalVar' || action.actionType === 'assignGlobalVar') {
    action.params = { ...action.params, varName: retargetVarName(action.params?.varName, action.actionType === 'assignGlobalVar') };
  }
  let at = afterId ? list.findIndex((a) => a.id === afterId) : -1;
  if (at < 0) at = list.map(captureKey).lastIndexOf(text(ref));
  list.splice(at < 0 ? list.length : at + 1, 0, action);
  return action;
}

// Moves every action of the ref's group to `group`, keeping what follows the first dot.
export function reassignGroup(list, ref, group) {
  const head = text(ref).split('.')[0];
  if (group < 0 || !/^\d+$/.test(head)) return;
  const from = Number.parseInt(head, 10);
  if (from === group) return;
  for (const action of list) {
    const key = captureKey(action);
    if (groupNumberOf(key) !== from || !/^\d+/.test(key)) continue;
    const dot = key.indexOf('.');
    action.captureGroup = group;
    action.captureRef = dot < 0 ? String(group) : `${group}.${key.slice(dot + 1)}`;
  }
}
