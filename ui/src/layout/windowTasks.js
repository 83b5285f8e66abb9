// What the main layout does for the window while it is mounted: it follows the tool server's status,
// hears the keyboard shortcuts, the menu's events and the window's close request, and hands the
// batch list to the tool server. Each task registers its own cleanup; `stop` runs them all.
import { getLaunchConfig } from '../bridge/appCommands.js';
import { mcpStatusOrStopped } from '../bridge/mcpCommands.js';
import { listen } from '../bridge/events.js';
import { applyServerStatus, followServerStatus } from '../stores/mcpStatus.js';
import { feedMcpBatch } from '../workspace/mcpBatchFeed.js';

const MCP_POLL_MS = 5000;

async function pollMcpStatus() {
  applyServerStatus(await mcpStatusOrStopped());
}

async function launchIsHeadless() {
  try {
    return Boolean((await getLaunchConfig()).headless);
  } catch {
    return false;
  }
}

// `ctx`: {onKeyDown(event), onCloseRequested(), menu: {[event]: handler}, batchFeed (the context
// of feedMcpBatch)}.
export function startWindowTasks(ctx) {
  const cleanups = [];
  let stopped = false;
  // A cleanup that arrives after the stop runs at once.
  const onCleanup = (fn) => {
    if (stopped) fn();
    else cleanups.push(fn);
  };

  async function listenTo(event, handler) {
    try { onCleanup(await listen(event, handler)); } catch { /* the menu item just does nothing */ }
  }

  async function start() {
    // A server started with the launch is running before the page listens: its status is taken once.
    try { onCleanup(await followServerStatus(listen)); } catch { /* the polls below still tell */ }
    onCleanup(feedMcpBatch(ctx.batchFeed));
    pollMcpStatus();
    if (await launchIsHeadless()) return;
    const timer = setInterval(pollMcpStatus, MCP_POLL_MS);
    onCleanup(() => clearInterval(timer));
    // Heard on the way down, so a component that keeps its keys to itself (the analysis tree's rows
    // do) does not swallow the shortcuts.
    window.addEventListener('keydown', ctx.onKeyDown, true);
    onCleanup(() => window.removeEventListener('keydown', ctx.onKeyDown, true));
    try {
      // While this listener is registered the host hands the window's close request to the page.
      onCleanup(await listen('window://close-requested', ctx.onCloseRequested));
    } catch {
      // Without interception the window closes as usual.
    }
  }

  start();
  // The menu is heard in every launch, headless ones too.
  for (const [event, handler] of Object.entries(ctx.menu)) listenTo(event, handler);

  return {
    stop() {
      stopped = true;
      cleanups.splice(0).forEach((fn) => fn());
    },
  };
}
