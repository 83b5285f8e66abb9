// The analysis tab's answers to the transformation panel: every request changes the node
// editor's working list, which the editor sends with `ra_set_actions` when it is applied.
import { ref, shallowRef, nextTick } from 'vue';
import {
  branchList, captureKey, copyOf, deleteAt, moveInList, moveWithinCapture, newAction, newLocalId, pasteAction, reassignGroup,
} from './actionList.js';

// `ctx`: {actions() (the working list, changed in place), changed() (recompute the editor's flag),
// notify(level, summary, detail), selectCapture(ref)}.
export function useActionEditing(ctx) {
  const editing = shallowRef(null); // {action (a copy), index, path, id}
  const clipboard = shallowRef(null);
  const split = ref(null); // {delimiter, secondary, prefix, targetRef, id, index, path, editing}

  const list = () => ctx.actions();
  const idFor = () => newLocalId(list());

  const closeEditor = () => { editing.value = null; };

  async function openEditor(action, place) {
    closeEditor();
    await nextTick();
    editing.value = { action: copyOf(action), ...place };
  }

  function openSplit(action, place) {
    const p = action?.params ?? {};
    split.value = {
      delimiter: p.text ?? ' ', secondary: p.find ?? '', prefix: p.varName ?? '', targetRef: captureKey(action),
      id: action.id, editing: place !== null, ...(place ?? {}),
    };
  }

  // A new split is made by the Split dialog, in the top-level list or in a branch (`path`).
  function openNewSplit(ref, path) {
    split.value = { delimiter: ' ', secondary: '', prefix: '', targetRef: String(ref), id: idFor(), editing: false, path };
  }

  function add(ref, kind) {
    if (kind === 'splitCapture') {
      openNewSplit(ref, null);
      return;
    }
    const action = newAction(idFor(), ref, kind);
    list().push(action);
    ctx.changed();
    openEditor(action, { index: list().length - 1, path: null, id: action.id });
  }

  function addToBranch(ref, path, kind) {
    if (kind === 'splitCapture') {
      openNewSplit(ref, path);
      return;
    }
    const target = branchList(list(), path, true);
    if (!target) return;
    const action = newAction(idFor(), ref, kind);
    target.push(action);
    ctx.changed();
    openEditor(action, { index: -1, path, id: action.id });
  }

  function addMacro(ref, name, path = null) {
    const target = path ? branchList(list(), path, true) : list();
    if (!target) return;
    target.push(newAction(idFor(), ref, 'macro', { text: name }));
    ctx.changed();
  }

  function edit(action, index) {
    const current = list()[index];
    if (!current) return;
    if (current.actionType === 'splitCapture') openSplit(current, { index, path: null });
    else openEditor(current, { index, path: null, id: current.id });
  }

  function editInBranch(action, path, id) {
    const current = branchList(list(), path)?.find((a) => a.id === id);
    if (!current) return;
    if (current.actionType === 'splitCapture') openSplit(current, { index: -1, path });
    else openEditor(current, { index: -1, path, id });
  }

  // The action being edited, found again by path and id, by index, or by id.
  function findEdited(place) {
    if (place.path) return branchList(list(), place.path)?.find((a) => a.id === place.id) ?? null;
    const byIndex = list()[place.index];
    if (byIndex && byIndex.id === place.id) return byIndex;
    return list().find((a) => a.id === place.id) ?? null;
  }

  function saveParams(params) {
    const place = editing.value;
    const action = place ? findEdited(place) : null;
    if (action) action.params = params;
    closeEditor();
    ctx.changed();
  }

  function confirmSplit() {
    const s = split.value;
    if (!s || s.delimiter === '') return;
    const params = { text: s.delimiter, varName: String(s.prefix).trim() };
    if (s.secondary !== '') params.find = s.secondary;
    if (s.editing) {
      const action = findEdited({ index: s.index, path: s.path ?? null, id: s.id });
      if (action) action.params = params;
    } else if (s.id) {
      (s.path ? branchList(list(), s.path, true) : list())?.push(newAction(s.id, s.targetRef, 'splitCapture', params));
    }
    split.value = null;
    ctx.changed();
  }

  function remove(index) {
    deleteAt(list(), index);
    ctx.changed();
  }

  function removeFromBranch(path, id) {
    const target = branchList(list(), path);
    const at = target ? target.findIndex((a) => a.id === id) : -1;
    if (at < 0) return;
    target.splice(at, 1);
    ctx.changed();
  }

  function move(index, step) {
    moveWithinCapture(list(), index, step);
    ctx.changed();
  }

  function moveInBranch(path, id, step) {
    const target = branchList(list(), path);
    if (!target) return;
    moveInList(target, id, step);
    ctx.changed();
  }

  function copy(id) {
    const action = list().find((a) => a.id === id);
    if (!action) return;
    clipboard.value = copyOf(action);
    ctx.notify('info', 'Transformation action copied', `${action.actionType} on $${captureKey(action)}`);
  }

  function paste(ref, afterId) {
    if (!clipboard.value) return;
    const action = pasteAction(list(), clipboard.value, ref, afterId, newLocalId);
    ctx.changed();
    ctx.notify('info', 'Transformation action pasted', `${action.actionType} on $${ref}`);
  }

  function moveGroup(ref, group) {
    reassignGroup(list(), ref, group);
    ctx.changed();
  }

  // The panel's events, by name.
  const handlers = {
    addAction: add,
    addBranchAction: addToBranch,
    addMacroAction: (ref, name) => addMacro(ref, name),
    addBranchMacroAction: (ref, path, name) => addMacro(ref, name, path),
    editAction: edit,
    editBranchAction: editInBranch,
    deleteAction: remove,
    deleteBranchAction: removeFromBranch,
    moveAction: move,
    moveBranchAction: moveInBranch,
    copyAction: copy,
    pasteAction: paste,
    moveGroup,
    captureClicked: (ref) => ctx.selectCapture(ref),
  };

  return {
    editing, clipboard, split, handlers, saveParams, closeEditor, confirmSplit,
    cancelSplit: () => { split.value = null; },
  };
}
