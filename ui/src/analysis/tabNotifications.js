// The analysis tab's own notifications: a history, at most 5 toasts for 10 s each, an unread
// count, and an identical notification within 1.5 s of the previous one dropped.
import { ref } from 'vue';

export const TAB_TOAST_LIFETIME_MS = 10000;
export const TAB_REPEAT_WINDOW_MS = 1500;
export const TAB_MAX_TOASTS = 5;
export const LEVEL_ICONS = { error: 'pi pi-times-circle', warn: 'pi pi-exclamation-triangle', info: 'pi pi-info-circle' };

export const detailText = (detail) => (detail instanceof Error ? detail.message : String(detail ?? ''));

export function createTabNotifications(now = () => Date.now()) {
  const history = ref([]);
  const toasts = ref([]);
  const unreadCount = ref(0);
  const timers = new Set();
  let nextId = 1;
  let last = null; // {key, at}

  function notify(level, summary, detail) {
    const text = detailText(detail);
    const key = [level, summary, text].join('|');
    const at = now();
    if (last && last.key === key && at - last.at < TAB_REPEAT_WINDOW_MS) return;
    last = { key, at };
    const entry = { id: nextId++, level, summary, detail: text, timestamp: at };
    history.value = [entry, ...history.value];
    unreadCount.value += 1;
    toasts.value = [entry, ...toasts.value].slice(0, TAB_MAX_TOASTS);
    const timer = setTimeout(() => {
      timers.delete(timer);
      dismiss(entry.id);
    }, TAB_TOAST_LIFETIME_MS);
    timers.add(timer);
  }

  function dismiss(id) {
    toasts.value = toasts.value.filter((t) => t.id !== id);
  }

  function clear() {
    history.value = [];
    toasts.value = [];
    unreadCount.value = 0;
  }

  function dispose() {
    timers.forEach(clearTimeout);
    timers.clear();
  }

  return { history, toasts, unreadCount, notify, dismiss, clear, markRead: () => { unreadCount.value = 0; }, dispose };
}
