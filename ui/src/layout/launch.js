// What the launch configuration asks the page to do at start: the command-line overrides of the
// preferences (for this launch only, never saved by themselves) and the launch mode.
import { errorText } from '../bridge/invoke.js';
import { exitApp, getLaunchConfig, headlessLogError } from '../bridge/appCommands.js';

const isBlankText = (v) => typeof v !== 'string' || v.trim() === '';

export const HEADLESS_WORKSPACE_FAILED = 'Workspace could not be opened or contained no loadable sessions.';

// `ctx`: {preferences, openLogWithSession(logPath, sessionPath), openWorkspaceFile(path) -> bool,
// runHeadless() -> bool, setHeadless(flag), notify(level, summary, detail), restarted}. Resolves when the launch mode has been handled.
// A window page loaded again after its web process died (`restarted`) keeps what it had open
// instead of opening the launch's workspace once more. A headless batch is never loaded again: its
// process ends with code 1 when its web process dies, so its commands and reports never run twice.
export async function handleLaunch(ctx) {
  let config;
  try {
    config = await getLaunchConfig();
  } catch {
    return;
  }
  let headless = false;
  try {
    if (!isBlankText(config.reportDir)) ctx.preferences.applyCliReportDirectoryOverride(config.reportDir);
    const { spillEnabled = null, spillDir = null, spillThreshold = null } = config;
    if (spillEnabled !== null || spillDir !== null || spillThreshold !== null) {
      ctx.preferences.applyCliSpillOverride(spillEnabled, spillDir, spillThreshold);
    }
    headless = Boolean(config.headless);
    ctx.setHeadless(headless);
    if (!ctx.restarted) await runMode(config, ctx);
  } catch (e) {
    await failLaunch(errorText(e), headless, ctx);
  }
}

async function runMode(config, ctx) {
  const { mode, batchfile, logfile, session } = config;
  const hasLogSession = !isBlankText(logfile) && !isBlankText(session);
  switch (mode) {
    case 'guiBatchFile':
      if (!isBlankText(batchfile)) await ctx.openWorkspaceFile(batchfile);
      return;
    case 'headlessBatchFile':
      if (isBlankText(batchfile)) return;
      if (!(await ctx.openWorkspaceFile(batchfile))) throw new Error(HEADLESS_WORKSPACE_FAILED);
      await exitWithRun(ctx);
      return;
    case 'guiLogSession':
      if (hasLogSession) await ctx.openLogWithSession(logfile, session);
      return;
    case 'headlessLogSession':
      if (!hasLogSession) return;
      await ctx.openLogWithSession(logfile, session);
      await exitWithRun(ctx);
      return;
    default:
      // "normal", "mcpServer": the home screen stays.
  }
}

// With the tool server too (`--batch --mcp`), agents work across the workspace while it runs, and
// the launch ends with the run's code all the same: a script or scheduler waits for that.
async function exitWithRun(ctx) {
  const succeeded = await ctx.runHeadless();
  await exitApp(succeeded ? 0 : 1);
}

async function failLaunch(message, headless, ctx) {
  await headlessLogError(message).catch(() => {});
  if (headless) {
    await exitApp(1);
  } else {
    ctx.notify('error', 'Could not open startup workspace', message);
  }
}
