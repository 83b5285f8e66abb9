// Running workspace entries: one entry, all of them with the Run All Sessions dialog, and all of
// them without a window for a headless launch. A command entry captures its command's output
// first, and only with consent; a run's outcome lands in its row, never in an exception.
import { reactive } from 'vue';
import { errorText } from '../bridge/invoke.js';
import { headlessLogError } from '../bridge/appCommands.js';
import { cancelCommandRun } from '../bridge/fileCommands.js';
import { raGetTree, raRun, runSettings } from '../bridge/analysisCommands.js';

export const NOT_READY_ERROR = 'Resolve log/session issues in Workspace Manager before running this workspace.';
export const NO_COMMAND_ERROR = 'Command workspace has no command configured';
export const NO_CONSENT_ERROR = 'Shell-command consent not granted. Use Workspace Manager → Run All to grant consent first.';
export const NOTHING_TO_RUN_HEADLESS = 'No enabled, ready workspaces to run (resolve missing logs/sessions first).';

export const headlessConsentMissing = (command) =>
  `Command workspace '${command}' lacks shell-exec consent. In headless mode commands must come from a trusted .qvbatch.`;

// The command progress dialog while no command runs.
const NO_COMMAND_PROGRESS = Object.freeze({ visible: false, title: '', text: '', runId: null });

export function newCommandRunId(now = Date.now()) {
  const random = Array.from({ length: 8 }, () => Math.floor(Math.random() * 36).toString(36)).join('');
  return `cmd_${now}_${random}`;
}

export const formatDuration = (ms) => `${Math.max(0, Math.round((Number(ms) || 0) / 1000))}s`;

const reportsOf = (stats) => ({ generated: stats?.reportsGenerated ?? 0, failed: stats?.reportsFailed ?? 0 });
const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function rowHasReportTrouble(row) {
  return (row.chartPassReportsFailed ?? 0) > 0 || reportsOf(row.stats).failed > 0 || (row.chartPassAutosaveWarnings ?? 0) > 0;
}

// The error-output line of a headless entry that ran but did not deliver all its reports.
export function reportTroubleText(row) {
  const failed = reportsOf(row.stats).failed + (row.chartPassReportsFailed ?? 0);
  const unsaved = row.chartPassAutosaveWarnings ?? 0;
  return `Workspace reports incomplete (${row.filePath}): ${failed} report(s) failed, ${unsaved} report(s) not `
    + 'auto-saved';
}

// The time a row took as its Elapsed column shows it; a row without times (a headless one) counts
// its run's own figure.
const rowElapsedMs = (row) => (row.startedAt != null && row.finishedAt != null
  ? row.finishedAt - row.startedAt : Number(row.stats?.elapsedMs) || 0);

// "{c}/{n} succeeded, {f} failed | … elapsed", with the report part when reports were made or failed.
// The elapsed time adds up the rows that ended, as their Elapsed column shows them.
export function runSummaryLine(rows) {
  if (rows.length === 0) return '';
  const completed = rows.filter((r) => r.state === 'completed');
  const failed = rows.filter((r) => r.state === 'failed').length;
  const sum = (pick) => completed.reduce((total, r) => total + (Number(pick(r)) || 0), 0);
  const generated = sum((r) => reportsOf(r.stats).generated);
  const reportsFailed = sum((r) => reportsOf(r.stats).failed) + sum((r) => r.chartPassReportsFailed ?? 0);
  let line = `${completed.length}/${rows.length} succeeded, ${failed} failed | ${sum((r) => r.stats?.totalResults)} results`
    + ` | ${sum((r) => r.stats?.regexOps)} regex ops | ${sum((r) => r.stats?.actionOps)} actions`
    + ` | ${formatDuration(rows.filter((r) => r.state === 'completed' || r.state === 'failed')
      .reduce((total, r) => total + rowElapsedMs(r), 0))} elapsed`;
  if (generated + sum((r) => reportsOf(r.stats).failed) > 0) {
    line += ` | ${plural(generated, 'report')}`;
    if (reportsFailed > 0) line += ` ⚠ (${reportsFailed} failed)`;
  }
  return line;
}

// How far the run is: rows that ended, of all rows, and that share in whole percent.
export function runProgress(rows) {
  const done = rows.filter((r) => r.state === 'completed' || r.state === 'failed').length;
  return { done, total: rows.length, percent: rows.length === 0 ? 0 : Math.round((100 * done) / rows.length) };
}

// The Elapsed column: "-" before the start, then up to the end or, while running, up to `now`.
export function rowElapsedText(row, now) {
  if (row.startedAt === null || row.startedAt === undefined) return '-';
  return formatDuration((row.finishedAt ?? now) - row.startedAt);
}

// The Stats column of one row.
export function rowStatsText(row) {
  if (!row.stats) return row.error ?? '-';
  const { stats } = row;
  const { generated, failed } = reportsOf(stats);
  let text = `${stats.totalResults ?? 0} results, ${stats.regexOps ?? 0} regex ops, ${stats.actionOps ?? 0} actions`;
  if (generated + failed > 0) {
    text += `, ${plural(generated, 'report')}`;
    if (failed > 0) text += ` (${failed} failed)`;
  }
  return `${text}, ${formatDuration(stats.elapsedMs)}`;
}

const entryLabel = (entry) => (entry.sourceType === 'command' ? `[cmd] ${entry.sourcePath}` : entry.metadata?.filePath ?? '');
const NOT_RUN_REASONS = {
  missingFile: 'its log file or command output could not be opened',
  sessionLoadError: 'its session file could not be loaded',
};
const notRunText = (entry) =>
  `Workspace not run (${entryLabel(entry)}): ${NOT_RUN_REASONS[entry.status] ?? `status ${entry.status}`}`;
// The entry as the consent question names it: by the command it will run, which an edit may have
// changed since its buffer was labelled.
const consentName = (entry) => {
  const command = String(entry.sourcePath ?? '').trim();
  return command !== '' ? `[command] ${command}` : entry.metadata?.filePath || entry.fileId;
};

// `deps`: {fileSession, preferences, notify(level, summary, detail), consent, requestConsent(title, commands),
// refreshDrafts(), bumpExternalRun(), chartPass?(sessionId, reportDir, nodes, onProgress)}.
export function createWorkspaceRuns(deps) {
  const { fileSession, preferences, notify, consent, requestConsent } = deps;
  const state = reactive({
    rows: [], inProgress: false, status: '', dialogVisible: false, now: Date.now(), command: NO_COMMAND_PROGRESS,
  });
  let clock = null;
  const log = (message) => headlessLogError(message).catch(() => {});

  const findEntry = (fileId) => fileSession.workspaceFiles.value.find((e) => e.fileId === fileId) ?? null;
  const pref = (key) => preferences[key]?.value;
  const trimmedPref = (key) => String(pref(key) ?? '').trim() || null;

  // Rows are replaced by file id, so that runs interleaving at their awaits keep each other's updates.
  function updateRow(fileId, change) {
    state.rows = state.rows.map((r) => (r.fileId === fileId ? { ...r, ...change } : r));
  }
  const rowOf = (fileId) => state.rows.find((r) => r.fileId === fileId);
  function failRow(fileId, error) {
    updateRow(fileId, { state: 'failed', error, finishedAt: Date.now(), startedAt: rowOf(fileId)?.startedAt ?? Date.now() });
  }

  async function captureCommand(entry, command) {
    await fileSession.replaceWorkspaceCommand(entry.fileId, command, pref('runTimeoutMs'), newCommandRunId());
    deps.refreshDrafts();
  }

  async function chartPass(entry, fileId) {
    if (!deps.chartPass) return { failed: 0, autosaveWarnings: [] };
    try {
      const nodes = await raGetTree(entry.sessionId);
      updateRow(fileId, { phase: 'reports', reportProgress: { done: 0, total: 0 } });
      const outcome = await deps.chartPass(entry.sessionId, trimmedPref('reportDirectory'), nodes,
        (done, total, currentName) => updateRow(fileId, { reportProgress: { done, total, currentName } }));
      const detail = (item) => `${rowOf(fileId)?.filePath}: ${item.message}`;
      for (const item of outcome.errors ?? []) notify('error', `Report generation failed — "${item.reportName}"`, detail(item));
      for (const item of outcome.autosaveWarnings ?? []) notify('warn', `Report auto-save failed — "${item.reportName}"`, detail(item));
      return { failed: outcome.failed ?? 0, autosaveWarnings: outcome.autosaveWarnings ?? [] };
    } catch {
      return { failed: 0, autosaveWarnings: [] };
    }
  }

  async function runEntry(fileId) {
    const entry = findEntry(fileId);
    if (!entry || !entry.enabled) return;
    if (entry.status !== 'ready') {
      failRow(fileId, NOT_READY_ERROR);
      return;
    }
    updateRow(fileId, { state: 'running', error: null, startedAt: Date.now(), finishedAt: null });
    try {
      if (entry.sourceType === 'command') {
        const command = String(entry.sourcePath ?? '').trim();
        if (command === '') throw new Error(NO_COMMAND_ERROR);
        if (!consent.consumeConsent(command)) {
          failRow(fileId, NO_CONSENT_ERROR);
          return;
        }
        await captureCommand(entry, command);
      }
      const current = findEntry(fileId) ?? entry;
      const stats = await raRun(current.sessionId, 'root', runSettings(pref));
      for (const warning of stats.warnings ?? []) notify('warn', `Run warning — ${rowOf(fileId)?.filePath}`, warning);
      const pass = stats.cancelled ? { failed: 0, autosaveWarnings: [] } : await chartPass(current, fileId);
      updateRow(fileId, {
        state: 'completed', stats, error: null, finishedAt: Date.now(), phase: undefined,
        chartPassReportsFailed: pass.failed, chartPassAutosaveWarnings: pass.autosaveWarnings.length,
      });
      deps.bumpExternalRun();
    } catch (e) {
      updateRow(fileId, { state: 'failed', error: errorText(e), finishedAt: Date.now(), phase: undefined });
    }
  }

  function startRows(entries, status) {
    state.rows = entries.map((e) => ({
      fileId: e.fileId, filePath: entryLabel(e), state: 'pending', stats: null, error: null, startedAt: null,
      finishedAt: null, chartPassReportsFailed: 0, chartPassAutosaveWarnings: 0,
    }));
    state.inProgress = true;
    state.status = status;
  }

  async function runAll(entries) {
    if (pref('parallelEnabled')) await Promise.all(entries.map((e) => runEntry(e.fileId)));
    else for (const e of entries) await runEntry(e.fileId);
  }

  function stopClock() {
    if (clock !== null) clearInterval(clock);
    clock = null;
  }

  async function runEntries(entries) {
    if (entries.length === 0) return;
    startRows(entries, `Running ${entries.length} session(s)...`);
    stopClock();
    state.now = Date.now();
    clock = setInterval(() => { state.now = Date.now(); }, 1000);
    state.dialogVisible = true;
    try {
      await runAll(entries);
    } finally {
      const failed = state.rows.filter((r) => r.state === 'failed').length;
      state.status = `Run complete (${entries.length} session(s), ${failed} failed).`;
      const trouble = failed > 0 || state.rows.some(rowHasReportTrouble);
      notify(trouble ? 'warn' : 'info', 'Run all sessions completed', runSummaryLine(state.rows));
      stopClock();
      state.inProgress = false;
    }
  }

  const enabledEntries = () => fileSession.workspaceFiles.value.filter((e) => e.enabled);
  const commandOf = (e) => (e.sourceType === 'command' ? String(e.sourcePath ?? '').trim() : '');

  async function runAllSessions() {
    const enabled = enabledEntries();
    const ready = enabled.filter((e) => e.status === 'ready');
    const skipped = enabled.length - ready.length;
    if (skipped > 0) {
      notify('warn', 'Some workspaces skipped',
        `${skipped} row(s) have unresolved log or session issues — fix them in Workspace Manager.`);
    }
    if (ready.length === 0 || state.inProgress) return;
    for (const entry of ready) {
      const command = commandOf(entry);
      if (command === '' || consent.hasConsent(command)) continue;
      const decision = await requestConsent(`Command workspace: ${consentName(entry)}`, [command]);
      if (decision === 'cancel') {
        notify('info', 'Run cancelled', `User declined consent for: ${command}`);
        return;
      }
      consent.recordConsent(command, decision);
    }
    await runEntries(ready);
  }

  // True only when every enabled entry ran and delivered its reports: an entry that could not be
  // opened, or whose reports failed or were not auto-saved, is named on the error output and fails
  // the run too, since a cron job has no other way to learn of it.
  async function runHeadless() {
    const enabled = enabledEntries();
    const ready = enabled.filter((e) => e.status === 'ready');
    if (ready.length === 0) {
      await log(NOTHING_TO_RUN_HEADLESS);
      for (const entry of enabled) await log(notRunText(entry));
      return false;
    }
    const unconsented = ready.map(commandOf).find((c) => c !== '' && !consent.hasConsent(c));
    if (unconsented !== undefined) {
      await log(headlessConsentMissing(unconsented));
      return false;
    }
    startRows(ready, `Running ${ready.length} session(s) (headless)...`);
    try {
      await runAll(ready);
      const failedRows = state.rows.filter((r) => r.state === 'failed');
      for (const row of failedRows) await log(`Workspace failed (${row.filePath}): ${row.error ?? 'unknown error'}`);
      const notRun = enabled.filter((e) => e.status !== 'ready');
      for (const entry of notRun) await log(notRunText(entry));
      const troubled = state.rows.filter((r) => r.state === 'completed' && rowHasReportTrouble(r));
      for (const row of troubled) await log(reportTroubleText(row));
      const failures = failedRows.length + notRun.length + troubled.length;
      state.status = failures > 0 ? `Headless run finished: ${failures} failure(s).` : 'Headless run finished successfully.';
      return failures === 0;
    } finally {
      state.inProgress = false;
    }
  }

  // Awaited by the analysis tab before it runs its tree from the root: a command entry's command
  // runs first, with the command progress dialog.
  // A run from the root runs a command entry's command first; so does a run from any other node
  // while the command has never run, as its nodes would search the placeholder text.
  async function beforeRootRun(entry, nodeId = 'root') {
    if (!entry || entry.sourceType !== 'command') return;
    if (nodeId !== 'root' && entry.commandCaptured) return;
    const command = commandOf(entry);
    if (command === '') throw new Error(NO_COMMAND_ERROR);
    if (!consent.consumeConsent(command)) {
      const decision = await requestConsent(`Command workspace: ${consentName(entry)}`, [command]);
      if (decision === 'cancel') throw new Error('Shell-command consent denied by user');
      consent.recordConsent(command, decision);
      consent.consumeConsent(command);
    }
    const runId = newCommandRunId();
    state.command = { visible: true, title: 'Running workspace command', text: 'Running command...', runId };
    try {
      await fileSession.replaceWorkspaceCommand(entry.fileId, command, pref('runTimeoutMs'), runId);
    } finally {
      state.command = NO_COMMAND_PROGRESS;
    }
    deps.refreshDrafts();
  }

  // "Cancel Command": the command stops and its capture fails, which fails the run waiting on it.
  async function cancelCommand() {
    const { visible, runId } = state.command;
    if (!visible || runId === null) return;
    state.command = { ...state.command, text: 'Cancelling command...' };
    try {
      await cancelCommandRun(runId);
    } catch (e) {
      notify('warn', 'Cancel command failed', errorText(e));
    }
  }

  // The Run All Sessions dialog closes only once its run has ended; true when it closed.
  function closeDialog() {
    if (state.inProgress) return false;
    state.dialogVisible = false;
    return true;
  }

  return {
    state, runEntry, runEntries, runAllSessions, runHeadless, beforeRootRun, cancelCommand, closeDialog,
    dispose: stopClock,
    autoRun: (fileIds) => runEntries(fileIds.map(findEntry).filter((e) => e && e.status === 'ready')),
  };
}
