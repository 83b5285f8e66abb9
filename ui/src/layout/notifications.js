// The main layout's notifications: a history without limit, a stack of at most 5 toasts shown
// for 10 s each, an unread count, and repeats of the same notification within 30 s merged.
import { ref } from 'vue';

export const REPEAT_WINDOW_MS = 30000;
export const TOAST_LIFETIME_MS = 10000;
export const MAX_TOASTS = 5;
const REPEAT_MAP_SWEEP_SIZE = 64;

export function createNotificationCenter(now = () => Date.now()) {
  const history = ref([]);
  const toasts = ref([]);
  const unreadCount = ref(0);
  const repeats = new Map(); // key -> {toastId, lastSeenMs}
  let nextId = 1;
  const timers = new Set();

  const bump = (list, id, at) =>
    list.map((n) => (n.id === id ? { ...n, repeatCount: n.repeatCount + 1, lastRepeatMs: at } : n));

  function add(level, summary, detail) {
    const at = now();
    const key = [level, summary, detail].join('\u0000');
    const seen = repeats.get(key);
    if (seen && at - seen.lastSeenMs < REPEAT_WINDOW_MS && history.value.some((n) => n.id === seen.toastId)) {
      history.value = bump(history.value, seen.toastId, at);
      toasts.value = bump(toasts.value, seen.toastId, at);
      seen.lastSeenMs = at;
      return;
    }
    const notification = { id: nextId++, level, summary, detail, repeatCount: 1, lastRepeatMs: at };
    repeats.set(key, { toastId: notification.id, lastSeenMs: at });
    history.value = [notification, ...history.value];
    unreadCount.value += 1;
    toasts.value = [notification, ...toasts.value].slice(0, MAX_TOASTS);
    const timer = setTimeout(() => {
      timers.delete(timer);
      dismissToast(notification.id);
    }, TOAST_LIFETIME_MS);
    timers.add(timer);
    if (repeats.size > REPEAT_MAP_SWEEP_SIZE) {
      for (const [k, v] of repeats) if (at - v.lastSeenMs > REPEAT_WINDOW_MS) repeats.delete(k);
    }
  }

  function dismissToast(id) {
    toasts.value = toasts.value.filter((n) => n.id !== id);
  }

  // The repeat map is kept: a repeat of a cleared key within the window makes a new notification.
  function clearHistory() {
    history.value = [];
    toasts.value = [];
    unreadCount.value = 0;
  }

  function markRead() {
    unreadCount.value = 0;
  }

  function dispose() {
    for (const t of timers) clearTimeout(t);
    timers.clear();
  }

  return { history, toasts, unreadCount, add, dismissToast, clearHistory, markRead, dispose };
}

// The notifier of the command bridge: levels other than "error" and "warn" become "info".
export function notifierFor(center) {
  return (level, summary, detail) => {
    const normalized = level === 'error' || level === 'warn' ? level : 'info';
    center.add(normalized, summary, detail ?? '');
  };
}
