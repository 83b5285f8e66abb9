import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { installFakeCore, failWith } from './fakeCore.js';

let core;
let prefsModule;
let prefs;

beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  core = installFakeCore({ prefs_save: () => null });
  prefsModule = await import('../src/stores/preferences.js');
  prefs = prefsModule.usePreferences();
});

afterEach(() => {
  vi.useRealTimers();
});

const saves = () => core.callsOf('prefs_save');

describe('setters clamp', () => {
  it.each([
    ['setRunTimeoutMs', 'runTimeoutMs', 5000, 15000],
    ['setRunTimeoutMs', 'runTimeoutMs', 0, 0],
    ['setRunTimeoutMs', 'runTimeoutMs', -3, 0],
    ['setRunTimeoutMs', 'runTimeoutMs', 'soon', 240000],
    ['setRunTimeoutMs', 'runTimeoutMs', 9e9, 3600000],
    ['setMaxResultsPerNode', 'maxResultsPerNode', 10, 1000],
    ['setMaxResultsPerNode', 'maxResultsPerNode', -1, 0],
    ['setMaxParallelWorkers', 'maxParallelWorkers', 500, 128],
    ['setMaxParallelWorkers', 'maxParallelWorkers', 3.6, 4],
    ['setSpillThreshold', 'spillThreshold', 0, 10000],
    ['setSpillThreshold', 'spillThreshold', 50, 100],
    ['setSpillThreshold', 'spillThreshold', undefined, 10000],
    ['setPdfBodyFontSize', 'pdfBodyFontSize', 4, 6],
    ['setPdfBodyFontSize', 'pdfBodyFontSize', 30.4, 24],
    ['setPdfTableFontSize', 'pdfTableFontSize', 40, 18],
    ['setPdfLogFontSize', 'pdfLogFontSize', 17, 16],
    ['setPdfMarginTopMm', 'pdfMarginTopMm', 2, 5],
    ['setPdfMarginLeftMm', 'pdfMarginLeftMm', 70, 50],
    ['setPdfLineSpacing', 'pdfLineSpacing', 5, 3],
    ['setPdfLineSpacing', 'pdfLineSpacing', 1.25, 1.25],
    ['setOllamaMaxIterations', 'ollamaMaxIterations', 0, 15],
    ['setOllamaMaxIterations', 'ollamaMaxIterations', 400, 100],
    ['setViewFontSize', 'viewFontSize', 'big', 13],
    ['setViewFontSize', 'viewFontSize', 40, 32],
    ['setReportFontPath', 'reportFontPath', '  /fonts/a.ttf ', '/fonts/a.ttf'],
    ['setParallelEnabled', 'parallelEnabled', 0, false],
  ])('%s into %s: %j gives %j', (setter, key, input, expected) => {
    prefs[setter](input);
    expect(prefs[key].value).toBe(expected);
  });

  it('re-clamps threshold when bufferSize shrinks', () => {
    prefs.setBufferSize(4000);
    prefs.setThreshold(1500);
    prefs.setBufferSize(2000);
    expect(prefs.bufferSize.value).toBe(2000);
    expect(prefs.threshold.value).toBe(1000);
  });

  it('ignores a view font family outside the list and saves nothing', () => {
    prefs.setViewFontFamily('Arial');
    vi.advanceTimersByTime(500);
    expect(prefs.viewFontFamily.value).toBe('JetBrains Mono');
    expect(saves()).toHaveLength(0);
  });
});

describe('saving', () => {
  it('sends one prefs_save for a burst of changes, with the whole document in order', async () => {
    prefs.setViewFontSize(14);
    prefs.setSpillEnabled(true);
    vi.advanceTimersByTime(100);
    prefs.setPdfHeaderText('Header');
    vi.advanceTimersByTime(149);
    expect(saves()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(saves()).toHaveLength(1);
    const doc = saves()[0].args.prefs;
    expect(Object.keys(doc)).toEqual(['schema_version', 'data', 'mcp']);
    expect(doc.schema_version).toBe(1);
    expect(Object.keys(doc.data)).toEqual([
      'pdfBodyFontSize', 'pdfTableFontSize', 'pdfLogFontSize', 'pdfPageSize', 'pdfMarginTopMm',
      'pdfMarginRightMm', 'pdfMarginBottomMm', 'pdfMarginLeftMm', 'pdfLineSpacing', 'pdfShowPageNumbers',
      'pdfHeaderText', 'reportDefaultFont', 'reportFontPath', 'bufferSize', 'threshold', 'runTimeoutMs',
      'parallelEnabled', 'maxParallelWorkers', 'maxResultsPerNode', 'spillEnabled', 'spillThreshold',
      'spillDirectory', 'reportDirectory', 'colorScheme', 'ollamaPromptGuidelines', 'llmHistoryEnabled',
      'ollamaMaxIterations', 'recentItems', 'viewFontFamily', 'viewFontSize',
    ]);
    expect(doc.data).toMatchObject({ viewFontSize: 14, spillEnabled: true, pdfHeaderText: 'Header' });
    expect(doc.data.ollamaPromptGuidelines).toHaveLength(1334);
    expect(doc.mcp).toEqual({ token: null, regenerate_token_each_start: false, allow_non_local_ollama: false });
  });

  it('reports a failed save as a warning through the notifier', async () => {
    core.handlers.prefs_save = failWith('Permission denied (os error 13)');
    const { setNotifier } = await import('../src/bridge/invoke.js');
    const notes = [];
    setNotifier((...n) => notes.push(n));
    prefs.setBufferSize(5000);
    await vi.advanceTimersByTimeAsync(200);
    expect(notes).toEqual([['warn', 'Could not save preferences', 'Permission denied (os error 13)']]);
  });

  it('savePreferencesNow replaces a scheduled save', async () => {
    prefs.setViewFontSize(20);
    await prefsModule.savePreferencesNow();
    await vi.advanceTimersByTimeAsync(500);
    expect(saves()).toHaveLength(1);
  });

  it('command-line overrides are never saved, unless the user sets the value', async () => {
    core.handlers.prefs_load = () => ({
      schema_version: 1, data: { reportDirectory: '/stored', spillEnabled: false, spillDirectory: '', spillThreshold: 10000 },
    });
    prefs.applyCliReportDirectoryOverride('  /tmp/reports ');
    prefs.applyCliSpillOverride(true, ' /tmp/spill ', 50);
    await vi.advanceTimersByTimeAsync(500);
    expect(saves()).toHaveLength(0);
    expect(prefs.reportDirectory.value).toBe('/tmp/reports');
    expect(prefs.spillThreshold.value).toBe(50);
    prefs.setViewFontSize(12);
    await vi.advanceTimersByTimeAsync(200);
    expect(saves()[0].args.prefs.data).toMatchObject({
      viewFontSize: 12, reportDirectory: '/stored', spillEnabled: false, spillDirectory: '', spillThreshold: 10000,
    });
    prefs.setReportDirectory('/chosen');
    await vi.advanceTimersByTimeAsync(200);
    expect(saves()[1].args.prefs.data.reportDirectory).toBe('/chosen');
  });
});

// A second window of the application saves the same file: each window writes what it changed
// over the file as it is, so neither undoes the other.
describe('saving beside another window', () => {
  const other = { kind: 'batch', batchPath: '/w/other.qvworkspace', label: 'other.qvworkspace', sessionPath: null, openedAt: 2 };
  const stored = () => ({
    schema_version: 1,
    data: { colorScheme: 'light', viewFontSize: 13, recentItems: [other], theirKey: 5 },
    mcp: { token: 'their-token', regenerate_token_each_start: true, allow_non_local_ollama: false },
  });

  it("keeps the other window's settings, recent items and token, and writes this page's changes", async () => {
    core.handlers.prefs_load = stored;
    prefs.setViewFontSize(15);
    prefs.recordRecentBatch('/w/mine.qvworkspace', 'mine.qvworkspace');
    prefs.setMcpAllowNonLocalOllama(true);
    await vi.advanceTimersByTimeAsync(200);
    const doc = saves()[0].args.prefs;
    expect(doc.data).toMatchObject({ colorScheme: 'light', viewFontSize: 15, theirKey: 5 });
    expect(doc.data.recentItems.map((i) => i.batchPath)).toEqual(['/w/mine.qvworkspace', '/w/other.qvworkspace']);
    expect(doc.mcp).toEqual({ token: 'their-token', regenerate_token_each_start: true, allow_non_local_ollama: true });
    expect(prefs.colorScheme.value).toBe('dark');
  });

  it('keeps a recent item it removed out of the file', async () => {
    core.handlers.prefs_load = stored;
    prefsModule.loadPreferencesDocument(stored());
    prefs.recordRecentBatch('/w/mine.qvworkspace', 'mine.qvworkspace');
    prefs.removeRecentItem(other);
    await vi.advanceTimersByTimeAsync(200);
    expect(saves()[0].args.prefs.data.recentItems.map((i) => i.batchPath)).toEqual(['/w/mine.qvworkspace']);
  });

  it('writes its changes again at the next save when a save failed', async () => {
    core.handlers.prefs_load = stored;
    core.handlers.prefs_save = failWith('Permission denied (os error 13)');
    prefs.setBufferSize(5000);
    await vi.advanceTimersByTimeAsync(200);
    core.handlers.prefs_save = () => null;
    prefs.setViewFontSize(20);
    await vi.advanceTimersByTimeAsync(200);
    expect(saves()[1].args.prefs.data).toMatchObject({ bufferSize: 5000, viewFontSize: 20, colorScheme: 'light' });
  });
});

describe('loading', () => {
  it('applies each stored value by its loading rule', () => {
    prefsModule.loadPreferencesDocument({
      schema_version: 1,
      data: {
        pdfBodyFontSize: 4, pdfTableFontSize: 30, pdfLineSpacing: 5, pdfPageSize: 'a5', pdfMarginTopMm: 3,
        spillThreshold: 0, ollamaMaxIterations: 0, colorScheme: 'blue', reportDefaultFont: 'mono',
        bufferSize: 2000, threshold: 1500, runTimeoutMs: 'long', viewFontFamily: 'Menlo', unknownKey: 1,
        pdfShowPageNumbers: 'yes',
      },
    });
    expect(prefs.pdfBodyFontSize.value).toBe(11);
    expect(prefs.pdfTableFontSize.value).toBe(18);
    expect(prefs.pdfLineSpacing.value).toBe(1.3);
    expect(prefs.pdfPageSize.value).toBe('a4');
    expect(prefs.pdfMarginTopMm.value).toBe(5);
    expect(prefs.spillThreshold.value).toBe(100);
    expect(prefs.ollamaMaxIterations.value).toBe(15);
    expect(prefs.colorScheme.value).toBe('dark');
    expect(prefs.reportDefaultFont.value).toBe('mono');
    expect(prefs.threshold.value).toBe(1000);
    expect(prefs.runTimeoutMs.value).toBe(240000);
    expect(prefs.viewFontFamily.value).toBe('Menlo');
    expect(prefs.pdfShowPageNumbers.value).toBe(false);
    // A key the page does not know is saved back as it was read; known keys keep their rules.
    expect(prefsModule.buildPreferencesDocument().data.unknownKey).toBe(1);
    expect(prefsModule.buildPreferencesDocument().data.pdfBodyFontSize).toBe(11);
  });

  it('without mcp leaves the token none and the flags false; with mcp takes them', () => {
    prefsModule.loadPreferencesDocument({ data: {} });
    expect(prefs.getMcpToken()).toBeNull();
    expect(prefsModule.buildPreferencesDocument().mcp.token).toBeNull();
    prefsModule.loadPreferencesDocument({ mcp: { token: 'abc', regenerate_token_each_start: 1 } });
    expect(prefs.getMcpToken()).toBe('abc');
    expect(prefs.mcpRegenerateTokenEachStart.value).toBe(true);
    expect(prefs.mcpAllowNonLocalOllama.value).toBe(false);
  });

  it('rebuilds recent items, dropping unknown kinds and keeping 12', () => {
    const many = Array.from({ length: 14 }, (_, i) => ({ kind: 'batch', batchPath: `/w/${i}.qvworkspace`, label: 'w' }));
    prefsModule.loadPreferencesDocument({
      data: { recentItems: [{ kind: 'file', logPath: '/x' }, { kind: 'logSession', logPath: '/a.log' }, 'x', ...many] },
    });
    const items = prefs.recentItems.value;
    expect(items).toHaveLength(12);
    expect(items[0]).toEqual({ kind: 'logSession', label: '', logPath: '/a.log', sessionPath: null, openedAt: 0 });
    expect(items[1]).toEqual({ kind: 'batch', label: 'w', batchPath: '/w/0.qvworkspace', sessionPath: null, openedAt: 0 });
  });

  it('ignores an answer that is not an object', () => {
    prefsModule.loadPreferencesDocument(['data']);
    prefsModule.loadPreferencesDocument(null);
    expect(prefs.bufferSize.value).toBe(3000);
  });
});

describe('recent items', () => {
  it('keeps 12, newest first, one per log file whatever its session', async () => {
    for (let i = 0; i < 13; i += 1) prefs.recordRecentBatch(`/w/${i}.qvworkspace`, `${i}.qvworkspace`);
    expect(prefs.recentItems.value).toHaveLength(12);
    expect(prefs.recentItems.value.at(-1).batchPath).toBe('/w/1.qvworkspace');
    prefs.recordRecentLogSession('/logs/a.log', '/s/one.qvfilter', 'a.log');
    prefs.recordRecentLogSession('/logs/a.log', '', 'a.log');
    const logs = prefs.recentItems.value.filter((i) => i.kind === 'logSession');
    expect(logs).toHaveLength(1);
    expect(prefs.recentItems.value[0]).toMatchObject({ logPath: '/logs/a.log', sessionPath: null });
    prefs.recordRecentBatch('   ', 'blank');
    expect(prefs.recentItems.value).toHaveLength(12);
    prefs.removeRecentItem({ kind: 'logSession', logPath: '/logs/a.log', sessionPath: 'other' });
    expect(prefs.recentItems.value.some((i) => i.kind === 'logSession')).toBe(false);
    prefs.clearRecentItems();
    await vi.advanceTimersByTimeAsync(200);
    expect(saves()).toHaveLength(1);
    expect(saves()[0].args.prefs.data.recentItems).toEqual([]);
  });
});
