// The one record of which application dialog is on screen. Screens show a dialog by name with its
// props and may await its answer; the dialog host (DialogHost.vue) renders the dialogs of the
// dialog table bound to this state, so no screen keeps visibility flags of its own.
//
// `showDialog(name, props, { dismissed })` resolves with the value the dialog answers, or with
// `dismissed` (undefined by default) when it is hidden without an answer. Showing a dialog that
// is already shown replaces its props and settles the earlier request as dismissed.
import { reactive, shallowReactive } from 'vue';

// name -> { visible, props }; the props are kept as given, so refs inside them (a composable's
// state) stay refs instead of being unwrapped.
const shown = reactive({});
const pending = new Map(); // name -> { resolve, dismissed }

function settle(name, value, answered) {
  const request = pending.get(name);
  if (!request) return;
  pending.delete(name);
  request.resolve(answered ? value : request.dismissed);
}

export function showDialog(name, props = {}, { dismissed } = {}) {
  settle(name, undefined, false);
  shown[name] = shallowReactive({ visible: true, props });
  return new Promise((resolve) => pending.set(name, { resolve, dismissed }));
}

export function hideDialog(name) {
  if (shown[name]) shown[name].visible = false;
  settle(name, undefined, false);
}

// The dialog's answer: resolves the request and hides the dialog.
export function answerDialog(name, value) {
  settle(name, value, true);
  if (shown[name]) shown[name].visible = false;
}

export function isDialogVisible(name) {
  return shown[name]?.visible ?? false;
}

// True once the dialog was first shown: it stays mounted afterwards and keeps its state.
export function wasDialogShown(name) {
  return shown[name] !== undefined;
}

export function dialogProps(name) {
  return shown[name]?.props ?? {};
}
