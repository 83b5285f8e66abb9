// The texts of run control: completion, time-out, the run dialog line and the status bar.
import { ROOT_ID } from '../tree/treeDisplay.js';

export const SPINNER = ['|', '/', '-', '\\'];
export const CANCELLED_TEXT = 'Run cancelled. Partial results were kept.';
// Beside the row count of a node that kept the rows its cancelled run had found.
export const PARTIAL_NOTE = 'partial: run cancelled';

// A cancelled run leaves the nodes it stopped in with the rows found so far and the state "error".
export const holdsPartialRows = (node, lastRunStats) =>
  Boolean(lastRunStats?.cancelled) && node?.state === 'error' && (node.resultCount ?? 0) > 0;

// The node a run starts from, as its notices name it: the root by its title, any other by its id.
export const runNodeName = (nodeId) => (nodeId === ROOT_ID ? 'Root File' : nodeId);

const plural = (n, word, many = `${word}s`) => (n === 1 ? word : many);

// The report part of the completion notification.
export function reportPart(stats) {
  const g = stats.reportsGenerated ?? 0;
  const f = stats.reportsFailed ?? 0;
  if (g + f === 0) return '';
  if (f === 0) return `, ${g} ${plural(g, 'report')}`;
  if (g === 0) return `, ${f} report ${plural(f, 'failure')}`;
  return `, ${g} ${plural(g, 'report')}, ${f} failed`;
}

export function completionText(stats) {
  const seconds = Math.max(0, Math.round((stats.elapsedMs ?? 0) / 1000));
  return `${stats.totalResults} results, ${stats.regexOps} regex ops, ${stats.actionOps} actions, ${seconds}s elapsed${reportPart(stats)}`;
}

export const timeoutText = (timeoutMs) => `Timeout (${Math.floor(timeoutMs / 1000)}s) reached. Cancelling run...`;

export const runFailedText = (text) => (text ? `Run failed: ${text}` : 'Run failed.');

export function runDialogText({ status, startedAt, now, spinnerIndex }) {
  if (startedAt === null || startedAt === undefined) return status;
  return `${status} (${Math.floor((now - startedAt) / 1000)}s) ${SPINNER[spinnerIndex % 4]}`;
}

// The status bar after a run.
export function runStatsText(stats) {
  let text = `${stats.totalResults} results | ${stats.regexOps} regex ops | ${stats.actionOps} actions | ${stats.elapsedMs}ms`;
  const g = stats.reportsGenerated ?? 0;
  const f = stats.reportsFailed ?? 0;
  if (g + f > 0) {
    text += ` | ${g} ${plural(g, 'report')}`;
    if (f > 0) text += ` (${f} failed)`;
  }
  if (stats.cancelled) text += ' | CANCELLED';
  return text;
}
