import { describe, it, expect } from 'vitest';
import { useResultWindow } from '../../src/analysis/results/useResultWindow.js';

function scripted(count) {
  const calls = [];
  const pending = [];
  const notes = [];
  const window = useResultWindow({
    sessionId: () => 'ra_1', nodeId: () => 'node_1', count: () => count, notify: (...n) => notes.push(n),
    fetch: (sessionId, nodeId, offset, limit) => new Promise((resolve, reject) => {
      calls.push({ offset, limit });
      pending.push({
        answer: () => resolve(Array.from({ length: limit }, (_, i) => ({ lineNumber: 10 * (offset + i), displayText: `row ${offset + i}` }))),
        fail: reject,
      });
    }),
  });
  return { window, calls, pending, notes };
}

describe('the result window', () => {
  it('asks for 250 rows of margin and nothing while the wanted range lies inside the window', async () => {
    const { window, calls, pending } = scripted(100000);
    const load = window.load(1000, 1050);
    pending[0].answer();
    await load;
    expect(calls[0]).toEqual({ offset: 750, limit: 551 });
    expect(window.rowAt(1000).displayText).toBe('row 1000');
    expect(window.rowAt(749)).toBeUndefined();
    await window.load(1005, 1040);
    expect(calls).toHaveLength(1);
  });

  it('drops the answer of an older request when a newer one was sent', async () => {
    const { window, pending } = scripted(100000);
    const older = window.load(0, 50);
    const newer = window.load(50000, 50050);
    pending[1].answer();
    await newer;
    pending[0].answer();
    await older;
    expect(window.start.value).toBe(49750);
    expect(window.rowAt(50000).displayText).toBe('row 50000');
    expect(window.loading.value).toBe(false);
  });

  it('loads nothing for an empty node and keeps the old window on a failure', async () => {
    const empty = scripted(0);
    await empty.window.load(0, 80);
    expect(empty.calls).toHaveLength(0);

    const { window, pending, notes } = scripted(1000);
    const ok = window.load(0, 10);
    pending[0].answer();
    await ok;
    const bad = window.load(900, 950);
    pending[1].fail('Session not found: ra_1');
    await bad;
    expect(window.rowAt(0).displayText).toBe('row 0');
    expect(notes).toEqual([['error', 'Failed to load result range', 'Session not found: ra_1']]);
  });
});
