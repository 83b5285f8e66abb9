// The registry of named test controls: buttons and inputs that an outside test runner can press
// without the pointer. Nothing is registered outside test mode.
import { watch, onMounted, onUnmounted, isRef } from 'vue';
import { isTestMode } from '../bridge/invoke.js';

const registry = new Map();

function enter(id, control) {
  if (!registry.has(id)) registry.set(id, control);
}

// Leaves only when the entry is still this control's own.
function leave(id, control) {
  if (registry.get(id) === control) registry.delete(id);
}

// Called while a component is set up. With `active`, the control is present exactly while it is
// true; either way it leaves when the component is unmounted.
export function registerControl(id, definition) {
  if (!isTestMode()) return;
  const control = { id, ...definition };
  if (definition.active === undefined) {
    onMounted(() => enter(id, control));
  } else {
    const source = isRef(definition.active) || typeof definition.active === 'function' ? definition.active : () => definition.active;
    const stop = watch(source, (on) => (on ? enter(id, control) : leave(id, control)), { immediate: true });
    onUnmounted(stop);
  }
  onUnmounted(() => leave(id, control));
}

export function listControls() {
  return [...registry.values()]
    .map((c) => ({ id: c.id, label: c.label, kind: c.kind, disabled: c.disabled ? Boolean(c.disabled()) : false }))
    .sort((a, b) => a.id.localeCompare(b.id));
}

export function invokeControl(id, value) {
  const control = registry.get(id);
  if (!control) {
    throw new Error(`invokeControl: no control registered with id "${id}" (call listControls() to see what's currently available)`);
  }
  if (control.disabled && control.disabled()) throw new Error(`invokeControl: control "${id}" is currently disabled`);
  control.invoke(value);
}
