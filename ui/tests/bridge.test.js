import { describe, it, expect, beforeEach, vi } from 'vitest';
import { installFakeCore, failWith } from './fakeCore.js';

let core;
let bridge;
let notes;

beforeEach(async () => {
  vi.resetModules();
  core = installFakeCore({
    mcp_status: failWith('MCP server is not running'),
    broken: failWith('Disk on fire'),
    ok: (args) => ({ echoed: args }),
  });
  bridge = await import('../src/bridge/invoke.js');
  notes = [];
});

const withNotifier = () => bridge.setNotifier((...n) => notes.push(n));

describe('invoke', () => {
  it('resolves with the JSON result and sends the empty object by default', async () => {
    expect(await bridge.invoke('ok')).toEqual({ echoed: {} });
    await expect(bridge.invoke('nope', { a: 1 })).rejects.toBe('Command nope not found');
  });

  it('reports a failure when the page is outside the window host', async () => {
    delete globalThis.__QV_INTERNALS__;
    await expect(bridge.invoke('ok')).rejects.toMatch(/window host is not available/);
  });
});

describe('safeInvoke', () => {
  it('without a title returns the fallback silently', async () => {
    withNotifier();
    expect(await bridge.safeInvoke('broken', {}, { fallback: 7 })).toBe(7);
    expect(notes).toEqual([]);
  });

  it('an expected error is silent even with a title', async () => {
    withNotifier();
    const result = await bridge.safeInvoke('mcp_status', {}, {
      errorTitle: 'x', expectedError: (t) => /not running/i.test(t), fallback: { running: false },
    });
    expect(result).toEqual({ running: false });
    expect(notes).toEqual([]);
  });

  it('reports with the title and severity, "warn" by default, only while a notifier is set', async () => {
    await bridge.safeInvoke('broken', {}, { errorTitle: 'Before mount' });
    withNotifier();
    await bridge.safeInvoke('broken', {}, { errorTitle: 'Failed' });
    await bridge.safeInvoke('broken', {}, { errorTitle: 'Failed hard', errorSeverity: 'error' });
    bridge.setNotifier(null);
    await bridge.safeInvoke('broken', {}, { errorTitle: 'After unmount' });
    expect(notes).toEqual([['warn', 'Failed', 'Disk on fire'], ['error', 'Failed hard', 'Disk on fire']]);
  });
});

describe('events', () => {
  it('delivers payloads to listeners until they are removed', async () => {
    const { listen } = await import('../src/bridge/events.js');
    const heard = [];
    const stop = await listen('file://index-ready', (e) => heard.push(e.payload));
    await listen('file://index-ready', () => heard.push('other window'), 'preview');
    core.emit('file://index-ready', { fileId: 'f1' });
    stop();
    core.emit('file://index-ready', { fileId: 'f2' });
    expect(heard).toEqual([{ fileId: 'f1' }]);
  });
});

describe('the run command', () => {
  it('sends the run settings as one named record, read from the preferences', async () => {
    core.handlers.ra_run = () => ({ totalResults: 0 });
    const { raRun, runSettings } = await import('../src/bridge/analysisCommands.js');
    const prefs = {
      parallelEnabled: false, maxParallelWorkers: 2, reportDirectory: '  /reports ', maxResultsPerNode: 5,
      spillEnabled: true, spillThreshold: 100, spillDirectory: ' ',
    };
    await raRun('ra_1', 'node_2', runSettings((key) => prefs[key]));
    await raRun('ra_1', 'root', runSettings(() => undefined));
    expect(core.calls.map((c) => c.args)).toEqual([
      {
        sessionId: 'ra_1', nodeId: 'node_2',
        settings: {
          parallelEnabled: false, maxParallelWorkers: 2, reportAutosaveBaseDir: '/reports', maxResultsPerNode: 5,
          spillEnabled: true, spillThreshold: 100, spillDir: null,
        },
      },
      {
        sessionId: 'ra_1', nodeId: 'root',
        settings: {
          parallelEnabled: null, maxParallelWorkers: null, reportAutosaveBaseDir: null, maxResultsPerNode: null,
          spillEnabled: null, spillThreshold: null, spillDir: null,
        },
      },
    ]);
  });
});
