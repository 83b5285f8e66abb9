// Runs the tree from a node: the modal run dialog, status polling, the time-out, cancellation
// and the completion texts. `ra_run` answers only at the end, so everything else rides on timers.
import { reactive, nextTick } from 'vue';
import { raCancelRun, raGetRunStatus, raRun, runSettings } from '../../bridge/analysisCommands.js';
import { errorText } from '../../bridge/invoke.js';
import { CANCELLED_TEXT, completionText, runFailedText, runNodeName, timeoutText } from './runTexts.js';

export const SPINNER_MS = 250;
export const POLL_MS = 300;
export const DIALOG_LINGER_MS = 350;
const START_POLL_MS = 25;
// An unfocused or hidden window may fire no animation frames at all: never wait longer.
export const FRAME_WAIT_CAP_MS = 100;

// One animation frame, or the cap when frames do not come.
export function nextFrame(cap = FRAME_WAIT_CAP_MS) {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      resolve();
    };
    const timer = setTimeout(finish, cap);
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(finish);
  });
}

// `ctx`: {sessionId(), beforeRun?(nodeId) (prepares the source), preferences(), notify(level, summary, detail),
// afterRun(stats) (reload tree and results), chartPass(stats) (reports' charts), commands?}.
export function useRunControl(ctx) {
  const commands = {
    run: raRun,
    status: raGetRunStatus,
    cancel: raCancelRun,
    ...ctx.commands,
  };
  const state = reactive({
    running: false, cancelling: false, dialogVisible: false, status: 'Preparing run...', startedAt: null,
    spinnerIndex: 0, lastRunStats: null, now: Date.now(),
  });
  const timers = { spinner: null, poll: null, timeout: null, linger: null };
  // The core clears a session's cancel flag when its run starts, so a cancel asked for before
  // then waits until the run reports a status (set under the same lock as the reset).
  let runStarted = null; // a promise resolved once the core's run has begun, or null

  function stopTimers() {
    clearInterval(timers.spinner);
    clearInterval(timers.poll);
    clearTimeout(timers.timeout);
    timers.spinner = timers.poll = timers.timeout = null;
  }

  async function cancelRun() {
    if (!state.running || state.cancelling) return;
    state.cancelling = true;
    state.status = 'Cancelling run...';
    ctx.notify('info', 'Regex run', 'Cancelling run...');
    try {
      await runStarted;
      if (state.running) await commands.cancel(ctx.sessionId());
    } catch (e) {
      ctx.notify('error', 'Cancel run failed', errorText(e));
      state.cancelling = false;
    }
  }

  function startTimers(sessionId, timeoutMs) {
    timers.spinner = setInterval(() => {
      state.spinnerIndex = (state.spinnerIndex + 1) % 4;
      state.now = Date.now();
    }, SPINNER_MS);
    timers.poll = setInterval(async () => {
      if (!state.running || state.cancelling) return;
      try {
        const text = await commands.status(sessionId);
        if (state.running && !state.cancelling && typeof text === 'string' && text.trim() !== '') state.status = text;
      } catch {
        // The last status text stays.
      }
    }, POLL_MS);
    if (timeoutMs > 0) {
      timers.timeout = setTimeout(() => {
        if (!state.running || state.cancelling) return;
        const text = timeoutText(timeoutMs);
        state.status = text;
        ctx.notify('warn', 'Regex run timeout', text);
        cancelRun();
      }, timeoutMs);
    }
  }

  // Resolves when the core reports a status for the session's run, or when the run has ended.
  async function coreRunStarted(sessionId, answer) {
    let ended = false;
    answer.then(() => { ended = true; }, () => { ended = true; });
    while (!ended) {
      const text = await commands.status(sessionId).catch(() => '');
      if (typeof text === 'string' && text.trim() !== '') return;
      await new Promise((resolve) => { setTimeout(resolve, START_POLL_MS); });
    }
  }

  async function runFromNode(nodeId) {
    const sessionId = ctx.sessionId();
    if (!sessionId) return;
    if (state.running) {
      ctx.notify('warn', 'Run already in progress', 'Wait for the current run to finish or click Cancel before starting another.');
      return;
    }
    if (ctx.beforeRun) {
      try {
        await ctx.beforeRun(nodeId);
      } catch (e) {
        ctx.notify('error', 'Preparing root source failed', errorText(e));
        return;
      }
    }
    const name = runNodeName(nodeId);
    ctx.notify('info', 'Regex run started', `Running from ${name}`);
    clearTimeout(timers.linger);
    let markStarted;
    runStarted = new Promise((resolve) => { markStarted = resolve; });
    Object.assign(state, {
      running: true, dialogVisible: true, cancelling: false, status: `Running from ${name}...`, startedAt: Date.now(),
      now: Date.now(), spinnerIndex: 0,
    });
    await nextTick();
    await nextFrame();
    await nextFrame();
    const prefs = ctx.preferences();
    startTimers(sessionId, prefs.runTimeoutMs);
    try {
      const answer = commands.run(sessionId, nodeId, runSettings((key) => prefs[key]));
      coreRunStarted(sessionId, answer).then(markStarted);
      const stats = await answer;
      state.lastRunStats = stats;
      for (const w of stats.warnings ?? []) ctx.notify('warn', 'Run warning', w);
      if (stats.cancelled) {
        state.status = CANCELLED_TEXT;
        ctx.notify('warn', 'Regex run cancelled', CANCELLED_TEXT);
      } else {
        state.status = 'Run completed.';
        ctx.notify('info', 'Regex run completed', completionText(stats));
      }
      const cancelRequested = state.cancelling || stats.cancelled;
      await ctx.afterRun(stats);
      if (!cancelRequested) {
        try {
          await ctx.chartPass?.(stats);
        } catch (e) {
          ctx.notify('warn', 'Chart embedding failed for one or more reports', errorText(e));
        }
      }
    } catch (e) {
      const text = runFailedText(errorText(e));
      state.status = text;
      ctx.notify('error', 'Regex run failed', text);
    } finally {
      markStarted();
      runStarted = null;
      stopTimers();
      state.startedAt = null;
      state.running = false;
      state.cancelling = false;
      timers.linger = setTimeout(() => { state.dialogVisible = false; }, DIALOG_LINGER_MS);
    }
  }

  function dispose() {
    stopTimers();
    clearTimeout(timers.linger);
  }

  return { state, runFromNode, cancelRun, dispose };
}
