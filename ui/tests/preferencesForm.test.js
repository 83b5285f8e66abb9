import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { installFakeCore } from './fakeCore.js';
import {
  pendingFrom, snapshotFrom, applyPending, pendingError, thresholdMax, SPILL_FOLDER_REQUIRED,
} from '../src/dialogs/preferences/preferencesForm.js';

let core;
let prefs;

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  core = installFakeCore({ prefs_save: () => null, mcp_set_llm_history_enabled: () => null });
  prefs = (await import('../src/stores/preferences.js')).usePreferences();
});

afterEach(() => {
  vi.useRealTimers();
});

// Opens the form on the store, lets `edit` change the pending values, applies them and lets the
// debounced save run; the documents sent to the core.
async function applyEdit(edit) {
  const snapshot = snapshotFrom(prefs);
  const pending = pendingFrom(prefs);
  edit(pending);
  applyPending(prefs, snapshot, pending);
  await vi.runAllTimersAsync();
  return core.callsOf('prefs_save').map((c) => c.args.prefs.data);
}

describe('preferences dialog: pending values applied by difference', () => {
  it('an unchanged dialog calls no setter and saves nothing', async () => {
    prefs.setRunTimeoutMs(240000);
    await vi.runAllTimersAsync();
    core.calls.length = 0;
    expect(pendingFrom(prefs).runTimeoutSeconds).toBe(240);
    expect(await applyEdit(() => {})).toEqual([]);
    expect(core.callsOf('mcp_set_llm_history_enabled')).toEqual([]);
  });

  it.each([
    ['seconds are written as milliseconds, and clamped by the store', { runTimeoutSeconds: 5 }, { runTimeoutMs: 15000 }],
    ['0 seconds turns the time-out off', { runTimeoutSeconds: 0 }, { runTimeoutMs: 0 }],
    ['a larger buffer comes first, so the threshold is clamped against it', { bufferSize: 20000, threshold: 9000 },
      { bufferSize: 20000, threshold: 9000 }],
    ['folders are trimmed', { spillEnabled: true, spillDirectory: '  /tmp/spill ' }, { spillDirectory: '/tmp/spill' }],
  ])('%s', async (_, change, expected) => {
    const saved = await applyEdit((p) => Object.assign(p, change));
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject(expected);
  });

  it('a folder changed only by blanks is no change', async () => {
    expect(await applyEdit((p) => { p.reportDirectory = `  ${p.reportDirectory}  `; })).toEqual([]);
  });

  it('Cancel after switching the theme keeps the old one: nothing reaches the store', async () => {
    const pending = pendingFrom(prefs);
    pending.colorScheme = 'light';
    await vi.runAllTimersAsync();
    expect(prefs.colorScheme.value).toBe('dark');
    expect(core.callsOf('prefs_save')).toEqual([]);
    expect(pendingFrom(prefs).colorScheme).toBe('dark');
  });

  it('a changed history switch reaches the running tool server, with the other tool-server values', async () => {
    const saved = await applyEdit((p) => { p.llmHistoryEnabled = false; p.ollamaMaxIterations = 30; });
    expect(saved[0]).toMatchObject({ llmHistoryEnabled: false, ollamaMaxIterations: 30 });
    expect(core.callsOf('mcp_set_llm_history_enabled').map((c) => c.args)).toEqual([{ enabled: false }]);
    expect(core.callsOf('prefs_save')[0].args.prefs.mcp.allow_non_local_ollama).toBe(false);
  });

  it('disk spill without a folder stops Apply; the threshold field follows the pending buffer size', () => {
    expect(pendingError({ spillEnabled: true, spillDirectory: '   ' })).toBe(SPILL_FOLDER_REQUIRED);
    expect(pendingError({ spillEnabled: false, spillDirectory: '' })).toBeNull();
    expect(thresholdMax({ bufferSize: 2000 })).toBe(1000);
  });
});
