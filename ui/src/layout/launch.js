// What the launch configuration asks the page to do at start: the command-line overrides of the
// preferences (for this launch only, never saved by themselves) and the launch mode.
import { errorText } from '../bridge/invoke.js';
import { exitApp, getLaunchConfig, headlessLogError } from '../bridge/appCommands.js';

const isBlankText = (v) => typeof v !== 'string' || v.trim() === '';

export const HEADLESS_WORKSPACE_FAILED = 'Workspace could not be opened or contained no loadable sessions.';

// `ctx`: {preferences, openLogWithSession(logPath, sessionPath), openWorkspaceFile(path) -> bool,
// runHeadless() -> bool, setHeadless(flag), notify(level, summary, detail), restarted}. Resolves when the launch mode has been handled.
// A window page loaded again after its web process died (`restarted`) keeps what it had open
// instead of opening the launch's workspace once more; a headless launch runs again from the start.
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
    if (!ctx.restarted || headless) await runMode(config, ctx);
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
      await exitWithRun(config, ctx);
      return;
    case 'guiLogSession':
      if (hasLogSession) await ctx.openLogWithSession(logfile, session);
      return;
    case 'headlessLogSession':
      if (!hasLogSession) return;
      await ctx.openLogWithSession(logfile, session);
      await exitWithRun(config, ctx);
      return;
    default:
      // "normal", "mcpServer": the home screen stays.
  }
}

// With the tool server (`--batch --mcp`) the process stays after the run, so that agents can work
// across the workspace it ran until the user stops it.
async function exitWithRun(config, ctx) {
  const succeeded = await ctx.runHeadless();
  if (config.mcpMode) return;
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
