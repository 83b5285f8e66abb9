import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { createNotificationCenter, notifierFor } from '../src/layout/notifications.js';

let clock;
let center;

beforeEach(() => {
  vi.useFakeTimers();
  clock = 1_000_000;
  center = createNotificationCenter(() => clock);
});

afterEach(() => {
  center.dispose();
  vi.useRealTimers();
});

describe('notifications', () => {
  it('merges the same warning three times within 30 s into one entry, one toast and one unread', () => {
    for (let i = 0; i < 3; i += 1) {
      center.add('warn', 'Could not save preferences', 'disk full');
      clock += 5000;
    }
    expect(center.history.value).toHaveLength(1);
    expect(center.history.value[0]).toMatchObject({ repeatCount: 3, lastRepeatMs: 1_010_000 });
    expect(center.toasts.value).toHaveLength(1);
    expect(center.toasts.value[0].repeatCount).toBe(3);
    expect(center.unreadCount.value).toBe(1);
  });

  it('a repeat does not restart the toast timer, and after 30 s a repeat is a new notification', () => {
    center.add('error', 'A', 'x');
    vi.advanceTimersByTime(9000);
    center.add('error', 'A', 'x');
    vi.advanceTimersByTime(1000);
    expect(center.toasts.value).toHaveLength(0);
    clock += 31000;
    center.add('error', 'A', 'x');
    expect(center.history.value.map((n) => n.repeatCount)).toEqual([1, 2]);
    expect(center.unreadCount.value).toBe(2);
  });

  it('keeps five toasts, newest first, while the history keeps all six', () => {
    for (let i = 1; i <= 6; i += 1) center.add('info', `n${i}`, '');
    expect(center.toasts.value.map((n) => n.summary)).toEqual(['n6', 'n5', 'n4', 'n3', 'n2']);
    expect(center.history.value).toHaveLength(6);
  });

  it('dismissing a toast keeps it in the history; clearing empties both but keeps the repeat map', () => {
    center.add('warn', 'A', 'x');
    center.dismissToast(center.toasts.value[0].id);
    expect(center.toasts.value).toHaveLength(0);
    expect(center.history.value).toHaveLength(1);
    center.clearHistory();
    expect(center.unreadCount.value).toBe(0);
    center.add('warn', 'A', 'x');
    expect(center.history.value).toHaveLength(1);
    expect(center.history.value[0].repeatCount).toBe(1);
    expect(center.unreadCount.value).toBe(1);
  });

  it('different details are different notifications', () => {
    center.add('warn', 'A', 'x');
    center.add('warn', 'A', 'y');
    center.add('error', 'A', 'x');
    expect(center.history.value).toHaveLength(3);
  });

  it('the bridge notifier maps unknown levels to info and a missing detail to the empty text', () => {
    notifierFor(center)('debug', 'Hello');
    expect(center.history.value[0]).toMatchObject({ level: 'info', summary: 'Hello', detail: '' });
  });
});
