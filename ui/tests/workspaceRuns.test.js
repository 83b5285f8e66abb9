import { describe, it, expect, beforeEach, vi } from 'vitest';
import { ref } from 'vue';
import { installFakeCore } from './fakeCore.js';
import {
  runSummaryLine, rowStatsText, rowElapsedText, runProgress, createWorkspaceRuns, NOTHING_TO_RUN_HEADLESS,
} from '../src/workspace/workspaceRuns.js';
import { createConsent } from '../src/workspace/consent.js';

const stats = (fields) => ({ totalResults: 0, regexOps: 0, actionOps: 0, elapsedMs: 0, cancelled: false, ...fields });
const completed = (fields) => ({ state: 'completed', stats: stats(fields), chartPassReportsFailed: 0 });

describe('run summary line', () => {
  it.each([
    ['nothing without rows', [], ''],
    ['two completed rows without reports', [completed({ totalResults: 10, regexOps: 2, actionOps: 1, elapsedMs: 1400 }),
      completed({ totalResults: 5, regexOps: 1, elapsedMs: 300 })],
    '2/2 succeeded, 0 failed | 15 results | 3 regex ops | 1 actions | 2s elapsed'],
    ['one report, failures counted from both passes', [completed({ reportsGenerated: 1, reportsFailed: 1 }),
      { ...completed({}), chartPassReportsFailed: 2 }, { state: 'failed', stats: null, error: 'x' }],
    '2/3 succeeded, 1 failed | 0 results | 0 regex ops | 0 actions | 0s elapsed | 1 report ⚠ (3 failed)'],
    ['plural reports', [completed({ reportsGenerated: 3 })], '1/1 succeeded, 0 failed | 0 results | 0 regex ops | 0 actions | 0s elapsed | 3 reports'],
    ['timed rows add up as their Elapsed column shows them, a failed one too',
      [{ ...completed({ elapsedMs: 200 }), startedAt: 1000, finishedAt: 4000 },
        { state: 'failed', stats: null, error: 'x', startedAt: 4000, finishedAt: 6100 }, { state: 'pending', stats: null }],
      '1/3 succeeded, 1 failed | 0 results | 0 regex ops | 0 actions | 5s elapsed'],
  ])('%s', (_, rows, expected) => {
    expect(runSummaryLine(rows)).toBe(expected);
  });

  it('a row shows its statistics or its error', () => {
    expect(rowStatsText(completed({ totalResults: 4, reportsGenerated: 2, reportsFailed: 1, elapsedMs: 2600 })))
      .toBe('4 results, 0 regex ops, 0 actions, 2 reports (1 failed), 3s');
    expect(rowStatsText({ stats: null, error: 'boom' })).toBe('boom');
    expect(rowStatsText({ stats: null, error: null })).toBe('-');
  });

  it('elapsed reads "-" before the start and counts to now while running', () => {
    expect(rowElapsedText({ startedAt: null, finishedAt: null }, 5000)).toBe('-');
    expect(rowElapsedText({ startedAt: 1000, finishedAt: null }, 4600)).toBe('4s');
    expect(rowElapsedText({ startedAt: 1000, finishedAt: 2400 }, 9999)).toBe('1s');
  });
});

describe('running entries', () => {
  let core;
  let notes;
  let entries;
  let chartPass;
  let runs;
  let consent;
  let consentAnswers;
  let replaceCommand;
  const runAnswer = { value: stats({ totalResults: 3 }) };

  const entry = (fileId, fields = {}) => ({
    fileId, sessionId: `s-${fileId}`, enabled: true, status: 'ready', sourceType: 'file', sourcePath: `/logs/${fileId}.log`,
    metadata: { filePath: `/logs/${fileId}.log` }, ...fields,
  });

  beforeEach(() => {
    notes = [];
    core = installFakeCore({
      ra_run: ({ sessionId }) => (sessionId === 's-bad' ? Promise.reject(new Error('Session bad gone')) : runAnswer.value),
      ra_get_tree: () => [{ id: 'root' }],
      headless_log_error: () => null,
    });
    entries = ref([]);
    chartPass = vi.fn(async () => ({ ok: 1, failed: 0, errors: [], autosaveWarnings: [] }));
    consent = createConsent();
    consentAnswers = [];
    replaceCommand = vi.fn(async () => null);
    runs = createWorkspaceRuns({
      fileSession: { workspaceFiles: entries, replaceWorkspaceCommand: replaceCommand },
      preferences: { parallelEnabled: ref(false), runTimeoutMs: ref(1000) },
      notify: (level, summary, detail) => notes.push([level, summary, detail]),
      consent,
      requestConsent: async () => consentAnswers.shift() ?? 'cancel',
      refreshDrafts: () => {},
      bumpExternalRun: () => {},
      chartPass,
    });
  });

  it('runs the chart pass after a run, and skips it after a cancelled one', async () => {
    entries.value = [entry('a')];
    await runs.runEntries(entries.value);
    expect(chartPass).toHaveBeenCalledTimes(1);

    runAnswer.value = stats({ cancelled: true });
    await runs.runEntries(entries.value);
    expect(chartPass).toHaveBeenCalledTimes(1);
    expect(runs.state.rows[0].state).toBe('completed');
    runAnswer.value = stats({ totalResults: 3 });
  });

  it('Run All skips unready entries, reports the summary and keeps failures in their rows', async () => {
    entries.value = [entry('a'), entry('bad'), entry('off', { enabled: false }), entry('gone', { status: 'missingFile' })];
    await runs.runAllSessions();
    expect(runs.state.rows.map((r) => [r.fileId, r.state, r.error])).toEqual([
      ['a', 'completed', null], ['bad', 'failed', 'Session bad gone']]);
    expect(runs.state.status).toBe('Run complete (2 session(s), 1 failed).');
    expect(notes[0][1]).toBe('Some workspaces skipped');
    expect(notes.at(-1)).toEqual(['warn', 'Run all sessions completed', runSummaryLine(runs.state.rows)]);
    expect(runs.state.inProgress).toBe(false);
  });

  it('an allowance for one run is used up by that run', async () => {
    entries.value = [entry('c', { sourceType: 'command', sourcePath: 'seq 3' })];
    consentAnswers = ['allowOnce'];
    await runs.runAllSessions();
    expect(runs.state.rows[0].state).toBe('completed');
    await runs.runAllSessions(); // asked again; declined
    expect(notes.at(-1)).toEqual(['info', 'Run cancelled', 'User declined consent for: seq 3']);
  });

  it('headless: a missing entry fails the run and is named, after the others ran', async () => {
    entries.value = [entry('a'), entry('gone', { status: 'missingFile' })];
    expect(await runs.runHeadless()).toBe(false);
    expect(runs.state.rows[0].state).toBe('completed');
    const logged = core.calls.filter((c) => c.command === 'headless_log_error').map((c) => c.args.message);
    expect(logged).toEqual(['Workspace not run (/logs/gone.log): its log file or command output could not be opened']);
    expect(runs.state.status).toBe('Headless run finished: 1 failure(s).');
  });

  it('headless: reports that failed or were not auto-saved fail the run and are named', async () => {
    entries.value = [entry('a'), entry('b')];
    chartPass.mockImplementation(async (sessionId) => (sessionId === 's-b'
      ? { ok: 0, failed: 1, errors: [{ reportName: 'R', message: 'boom' }], autosaveWarnings: [{ reportName: 'S', message: 'x' }] }
      : { ok: 1, failed: 0, errors: [], autosaveWarnings: [] }));
    expect(await runs.runHeadless()).toBe(false);
    const logged = core.calls.filter((c) => c.command === 'headless_log_error').map((c) => c.args.message);
    expect(logged).toEqual(['Workspace reports incomplete (/logs/b.log): 1 report(s) failed, 1 report(s) not auto-saved']);
    expect(runs.state.status).toBe('Headless run finished: 1 failure(s).');
  });

  it('headless: nothing ready, or an unconsented command, runs nothing', async () => {
    entries.value = [entry('gone', { status: 'missingFile' })];
    expect(await runs.runHeadless()).toBe(false);
    entries.value = [entry('a'), entry('c', { sourceType: 'command', sourcePath: 'rm -rf x' })];
    expect(await runs.runHeadless()).toBe(false);
    const logged = core.calls.filter((c) => c.command === 'headless_log_error').map((c) => c.args.message);
    expect(logged[0]).toBe(NOTHING_TO_RUN_HEADLESS);
    expect(logged.at(-1)).toMatch(/^Command workspace 'rm -rf x' lacks shell-exec consent/);
    expect(core.calls.some((c) => c.command === 'ra_run')).toBe(false);
  });

  it('a command entry runs its command under the progress dialog before a root run, and Cancel Command stops it', async () => {
    let failCapture;
    replaceCommand.mockImplementation(() => new Promise((_, reject) => { failCapture = reject; }));
    core.handlers.cancel_command_run = () => {
      expect(runs.state.command.text).toBe('Cancelling command...');
      failCapture(new Error('Command execution cancelled'));
      return null;
    };
    consent.recordConsent('sleep 30', 'allowOnce');
    const run = runs.beforeRootRun(entry('c', { sourceType: 'command', sourcePath: ' sleep 30 ' }));
    expect(runs.state.command).toMatchObject({ visible: true, title: 'Running workspace command', text: 'Running command...' });
    const { runId } = runs.state.command;
    expect(runId).toMatch(/^cmd_\d+_[0-9a-z]{8}$/);
    expect(replaceCommand).toHaveBeenCalledWith('c', 'sleep 30', 1000, runId);

    await runs.cancelCommand();
    await expect(run).rejects.toThrow('Command execution cancelled');
    expect(core.callsOf('cancel_command_run').map((c) => c.args)).toEqual([{ runId }]);
    expect(runs.state.command.visible).toBe(false);
    await runs.cancelCommand();
    expect(core.callsOf('cancel_command_run')).toHaveLength(1);
  });

  it('a run from another node runs a command only until its output was captured; the question names the command as edited', async () => {
    const names = [];
    runs = createWorkspaceRuns({
      fileSession: { workspaceFiles: entries, replaceWorkspaceCommand: replaceCommand },
      preferences: { parallelEnabled: ref(false), runTimeoutMs: ref(1000) },
      notify: () => {}, consent, requestConsent: async (name) => { names.push(name); return 'trust'; },
      refreshDrafts: () => {}, bumpExternalRun: () => {}, chartPass,
    });
    const fresh = entry('c', { sourceType: 'command', sourcePath: 'seq 5', metadata: { filePath: '[command] seq 3' } });
    await runs.beforeRootRun(fresh, 'node_1');
    expect(names).toEqual(['Command workspace: [command] seq 5']);
    expect(replaceCommand).toHaveBeenCalledTimes(1);
    await runs.beforeRootRun({ ...fresh, commandCaptured: true }, 'node_1');
    expect(replaceCommand).toHaveBeenCalledTimes(1);
    await runs.beforeRootRun({ ...fresh, commandCaptured: true }, 'root');
    expect(replaceCommand).toHaveBeenCalledTimes(2);
  });

  it('the Run All Sessions dialog stays open while its run goes on', async () => {
    let finish;
    core.handlers.ra_run = () => new Promise((resolve) => { finish = () => resolve(stats({ totalResults: 1 })); });
    entries.value = [entry('a')];
    const run = runs.runAllSessions();
    await vi.waitFor(() => expect(finish).toBeDefined());
    expect(runs.state.dialogVisible).toBe(true);
    expect(runs.closeDialog()).toBe(false);
    expect(runProgress(runs.state.rows)).toEqual({ done: 0, total: 1, percent: 0 });
    finish();
    await run;
    expect(runProgress(runs.state.rows)).toEqual({ done: 1, total: 1, percent: 100 });
    expect(runs.closeDialog()).toBe(true);
    expect(runs.state.dialogVisible).toBe(false);
  });
});
