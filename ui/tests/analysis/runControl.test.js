import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest';
import { completionText, runDialogText, runStatsText, timeoutText } from '../../src/analysis/run/runTexts.js';
import { useRunControl } from '../../src/analysis/run/useRunControl.js';
import { createTabNotifications } from '../../src/analysis/tabNotifications.js';

const stats = (more) => ({ totalResults: 12, regexOps: 3, actionOps: 0, elapsedMs: 1500, cancelled: false, ...more });

describe('run texts', () => {
  it.each([
    [{}, '12 results, 3 regex ops, 0 actions, 2s elapsed'],
    [{ elapsedMs: 499 }, '12 results, 3 regex ops, 0 actions, 0s elapsed'],
    [{ reportsGenerated: 1, reportsFailed: 0 }, '12 results, 3 regex ops, 0 actions, 2s elapsed, 1 report'],
    [{ reportsGenerated: 0, reportsFailed: 2 }, '12 results, 3 regex ops, 0 actions, 2s elapsed, 2 report failures'],
    [{ reportsGenerated: 0, reportsFailed: 1 }, '12 results, 3 regex ops, 0 actions, 2s elapsed, 1 report failure'],
    [{ reportsGenerated: 2, reportsFailed: 1 }, '12 results, 3 regex ops, 0 actions, 2s elapsed, 2 reports, 1 failed'],
  ])('completion of %j', (more, text) => expect(completionText(stats(more))).toBe(text));

  it('shows the elapsed milliseconds, reports and cancellation on the status bar', () => {
    expect(runStatsText(stats({ elapsedMs: 499 }))).toBe('12 results | 3 regex ops | 0 actions | 499ms');
    expect(runStatsText(stats({ reportsGenerated: 2, reportsFailed: 1, cancelled: true })))
      .toBe('12 results | 3 regex ops | 0 actions | 1500ms | 2 reports (1 failed) | CANCELLED');
  });

  it('words the time-out in whole seconds and the dialog line with seconds and spinner', () => {
    expect(timeoutText(240000)).toBe('Timeout (240s) reached. Cancelling run...');
    expect(timeoutText(1999)).toBe('Timeout (1s) reached. Cancelling run...');
    expect(runDialogText({ status: 'Running from Root File...', startedAt: 1000, now: 3999, spinnerIndex: 3 }))
      .toBe('Running from Root File... (2s) \\');
    expect(runDialogText({ status: 'Run completed.', startedAt: null, now: 0, spinnerIndex: 0 })).toBe('Run completed.');
  });
});

describe('run control', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function setup({ runTimeoutMs = 0 } = {}) {
    const notes = [];
    let finishRun;
    const calls = { run: [], status: 0, cancel: 0, afterRun: 0, chartPass: 0 };
    const control = useRunControl({
      sessionId: () => 'ra_1',
      preferences: () => ({ runTimeoutMs, parallelEnabled: true, maxParallelWorkers: 0, maxResultsPerNode: 0,
        spillEnabled: false, spillThreshold: 100000, spillDirectory: '', reportDirectory: '' }),
      notify: (level, summary, detail) => notes.push([level, summary, detail]),
      afterRun: async () => { calls.afterRun += 1; },
      chartPass: async () => { calls.chartPass += 1; },
      commands: {
        run: (...args) => new Promise((resolve) => { calls.run.push(args); finishRun = resolve; }),
        status: async () => { calls.status += 1; return 'Searching node_1'; },
        cancel: async () => { calls.cancel += 1; },
      },
    });
    return { control, notes, calls, finish: (s) => finishRun(s) };
  }

  it('cancels once at the time-out, and later polls do not overwrite the cancelling text', async () => {
    const { control, notes, calls, finish } = setup({ runTimeoutMs: 240000 });
    const running = control.runFromNode('root');
    await vi.advanceTimersByTimeAsync(600); // the dialog's frames, then the first poll
    expect(calls.run).toHaveLength(1);
    expect(calls.run[0].slice(0, 2)).toEqual(['ra_1', 'root']);
    expect(control.state.status).toBe('Searching node_1');
    await vi.advanceTimersByTimeAsync(240000);
    expect(calls.cancel).toBe(1);
    expect(notes).toContainEqual(['warn', 'Regex run timeout', 'Timeout (240s) reached. Cancelling run...']);
    const polls = calls.status;
    await vi.advanceTimersByTimeAsync(3000);
    expect(calls.status).toBe(polls);
    expect(control.state.status).toBe('Cancelling run...');
    finish(stats({ cancelled: true }));
    await running;
    expect(control.state.status).toBe('Run cancelled. Partial results were kept.');
    expect(calls.chartPass).toBe(0);
    expect(calls.cancel).toBe(1);
    expect(control.state.dialogVisible).toBe(true);
    await vi.advanceTimersByTimeAsync(350);
    expect(control.state.dialogVisible).toBe(false);
  });

  it('refuses a second run while one goes, and completes with the notification text', async () => {
    const { control, notes, calls, finish } = setup();
    const running = control.runFromNode('node_4');
    await vi.advanceTimersByTimeAsync(250);
    await control.runFromNode('node_4');
    expect(calls.run).toHaveLength(1);
    expect(notes).toContainEqual(['warn', 'Run already in progress',
      'Wait for the current run to finish or click Cancel before starting another.']);
    finish(stats({ warnings: ['Window token invalid'] }));
    await running;
    expect(notes).toContainEqual(['warn', 'Run warning', 'Window token invalid']);
    expect(notes).toContainEqual(['info', 'Regex run completed', '12 results, 3 regex ops, 0 actions, 2s elapsed']);
    expect(control.state.status).toBe('Run completed.');
    expect(control.state.lastRunStats.totalResults).toBe(12);
    expect([calls.afterRun, calls.chartPass]).toEqual([1, 1]);
  });

  it('delivers a cancel asked for before the run reached the core once the run has begun', async () => {
    const { control, calls, finish } = setup();
    const running = control.runFromNode('root');
    const cancelling = control.cancelRun();
    expect(calls.cancel).toBe(0);
    await vi.advanceTimersByTimeAsync(300);
    await cancelling;
    expect(calls.run).toHaveLength(1);
    expect(calls.cancel).toBe(1);
    expect(calls.status).toBeGreaterThan(0);
    finish(stats({ cancelled: true }));
    await running;
    expect(control.state.status).toBe('Run cancelled. Partial results were kept.');
  });

  it('does not wait for animation frames that never come', async () => {
    globalThis.requestAnimationFrame = () => 0; // a hidden window: frames never fire
    try {
      const { control, calls, finish } = setup();
      const running = control.runFromNode('root');
      await vi.advanceTimersByTimeAsync(200);
      expect(calls.run).toHaveLength(1);
      finish(stats());
      await running;
    } finally {
      delete globalThis.requestAnimationFrame;
    }
  });
});

describe('a run\'s notices', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('name the node by its id, and each goes first in the toast stack, which keeps the newest 5', async () => {
    const center = createTabNotifications();
    let finish;
    const control = useRunControl({
      sessionId: () => 'ra_1',
      preferences: () => ({ runTimeoutMs: 0 }),
      notify: center.notify,
      afterRun: async () => {},
      commands: { run: () => new Promise((resolve) => { finish = resolve; }), status: async () => '' },
    });
    center.notify('warn', 'Other', 'kept');
    const running = control.runFromNode('node_3');
    expect(control.state.status).toBe('Running from node_3...');
    await vi.advanceTimersByTimeAsync(250);
    finish(stats());
    await running;
    expect(center.toasts.value.map((t) => [t.summary, t.detail])).toEqual([
      ['Regex run completed', '12 results, 3 regex ops, 0 actions, 2s elapsed'],
      ['Regex run started', 'Running from node_3'],
      ['Other', 'kept'],
    ]);
    for (const n of [1, 2, 3]) center.notify('info', `Later ${n}`, '');
    expect(center.toasts.value.map((t) => t.summary))
      .toEqual(['Later 3', 'Later 2', 'Later 1', 'Regex run completed', 'Regex run started']);
    expect(center.history.value).toHaveLength(6);
    control.runFromNode('root');
    expect(center.history.value[0].detail).toBe('Running from Root File');
    center.dispose();
    control.dispose();
  });
});
