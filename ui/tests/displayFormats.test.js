// The sizes, dates and counts the page prints, each row an example written out as the user reads
// it: the expectation is never computed with the code under test.
import { describe, it, expect } from 'vitest';
import { formatBytes } from '../src/layout/formatting.js';
import { statusBarText } from '../src/analysis/statusBar.js';
import { completionText, runDialogText, runStatsText, timeoutText } from '../src/analysis/run/runTexts.js';
import { cacheStatsText, clearedLabel } from '../src/dialogs/preferences/indexCache.js';
import { pendingFrom } from '../src/dialogs/preferences/preferencesForm.js';
import { unsavedChangesText } from '../src/workspace/unsavedChanges.js';
import { formatDuration, runSummaryLine } from '../src/workspace/workspaceRuns.js';
import { markerPositionText } from '../src/analysis/dialogs/sessionLists.js';
import { previewAutosavePath } from '../src/reports/autosavePath.js';

describe('byte sizes', () => {
  it.each([
    [1536, '1.50 KB'],
    [2097152, '2.00 MB'],
    [5368709120, '5.00 GB'],
    [172, '172 B'],
    [1023, '1023 B'],
    [1024, '1.00 KB'],
    [10240, '10.0 KB'],
    [102400, '100 KB'],
    [1099511627776, '1.00 TB'],
    [-1, '?'],
    [Infinity, '?'],
  ])('%j bytes read %j', (bytes, text) => expect(formatBytes(bytes)).toBe(text));

  it('the index cache line shows its count, total and cap', () => {
    expect(cacheStatsText({ fileCount: 1, totalBytes: 172, maxTotalBytes: 5368709120 }))
      .toEqual({ files: '1 file', total: '172 B', cap: '5.00 GB' });
    expect(cacheStatsText({ fileCount: 3, totalBytes: 1536, maxTotalBytes: 5368709120 }).files).toBe('3 files');
  });
});

describe('the root status bar', () => {
  const root = (file, rootFindCount = 0) => statusBarText({ isRoot: true, selectedKind: 'search', file, rootFindCount });
  it.each([
    [{ filePath: '/l/a.log', lineCount: 1234567, fileSize: 1048576 }, 0, '/l/a.log | 1,234,567 lines | 1.00 MB'],
    [{ filePath: '/l/a.log', lineCount: 3, fileSize: 5368709120 }, 1, '/l/a.log | 3 lines | 5120.00 MB | 1 line w/ matches'],
    [{ filePath: '/l/a.log', lineCount: 3, fileSize: 1572864 }, 2, '/l/a.log | 3 lines | 1.50 MB | 2 lines w/ matches'],
  ])('%j with %i find matches', (file, matches, text) => expect(root(file, matches)).toBe(text));
});

describe('run counts and times', () => {
  const stats = (more) => ({ totalResults: 7, regexOps: 2, actionOps: 1, elapsedMs: 499, ...more });
  it.each([
    [stats(), '7 results, 2 regex ops, 1 actions, 0s elapsed'],
    [stats({ elapsedMs: 1500, reportsGenerated: 1, reportsFailed: 0 }), '7 results, 2 regex ops, 1 actions, 2s elapsed, 1 report'],
    [stats({ reportsGenerated: 0, reportsFailed: 2 }), '7 results, 2 regex ops, 1 actions, 0s elapsed, 2 report failures'],
    [stats({ reportsGenerated: 0, reportsFailed: 1 }), '7 results, 2 regex ops, 1 actions, 0s elapsed, 1 report failure'],
    [stats({ reportsGenerated: 2, reportsFailed: 1 }), '7 results, 2 regex ops, 1 actions, 0s elapsed, 2 reports, 1 failed'],
  ])('completion of %j', (s, text) => expect(completionText(s)).toBe(text));

  it.each([
    [stats(), '7 results | 2 regex ops | 1 actions | 499ms'],
    [stats({ reportsGenerated: 2, reportsFailed: 1, cancelled: true }), '7 results | 2 regex ops | 1 actions | 499ms | 2 reports (1 failed) | CANCELLED'],
  ])('status bar after %j', (s, text) => expect(runStatsText(s)).toBe(text));

  it('the time-out and the run dialog count whole seconds', () => {
    expect(timeoutText(240000)).toBe('Timeout (240s) reached. Cancelling run...');
    expect(runDialogText({ status: 'Running from Root File...', startedAt: 1000, now: 3999, spinnerIndex: 3 }))
      .toBe('Running from Root File... (2s) \\');
    expect(pendingFrom({ runTimeoutMs: 240000 }).runTimeoutSeconds).toBe(240);
  });
});

describe('workspace counts and durations', () => {
  it.each([[499, '0s'], [1500, '2s'], [-20, '0s']])('%i ms read %j', (ms, text) => expect(formatDuration(ms)).toBe(text));

  it('the summary line adds up the rows', () => {
    const done = (totalResults, more) => ({ state: 'completed', stats: { totalResults, regexOps: 1, actionOps: 0, elapsedMs: 1000, ...more } });
    expect(runSummaryLine([done(3, { reportsGenerated: 1 }), done(4, { reportsFailed: 1 }), { state: 'failed', stats: null }]))
      .toBe('2/3 succeeded, 1 failed | 7 results | 2 regex ops | 0 actions | 2s elapsed | 1 report ⚠ (1 failed)');
  });

  it.each([
    [1, false, null, '1 session has unsaved filter changes. Save before quitting?'],
    [2, false, null, '2 sessions have unsaved filter changes. Save before quitting?'],
    [0, true, null, ' The workspace has unsaved changes (untitled.qvworkspace). Save before quitting?'],
  ])('%i unsaved sessions, workspace unsaved %s', (n, workspace, path, text) => {
    expect(unsavedChangesText(n, workspace, path, 'Save before quitting?')).toBe(text);
  });
});

describe('labels with a count', () => {
  it.each([[1, 'Cleared 1 file'], [3, 'Cleared 3 files']])('clearing %i files', (n, text) => expect(clearedLabel(n)).toBe(text));
  it.each([
    [{ nodeId: 'root', lineIndex: 0 }, 'Line 1'],
    [{ nodeId: 'node_2', lineIndex: 4 }, 'Row 5'],
  ])('marker %j', (marker, text) => expect(markerPositionText(marker)).toBe(text));
});

describe('dates', () => {
  it('an auto-save path names the local date as YYYY_MM_DD and the time as HH_MM', () => {
    const now = new Date(2026, 0, 5, 9, 7);
    expect(previewAutosavePath('{{report_autosave:date}}-{{report_autosave:time}}', { now })).toBe('2026_01_05-09_07');
  });
});
