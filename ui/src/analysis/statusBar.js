// The status text of the analysis tab.
import { PARTIAL_NOTE, holdsPartialRows, runStatsText } from './run/runTexts.js';
import { holdsNoResults } from './rightPanels.js';

// A node that holds results speaks of its own count; the last run's figures, which may be of a
// run from another node, follow it.
export function statusBarText({ selectedKind, isRoot, graphTitle, file, rootFindCount, running, lastRunStats, node }) {
  if (selectedKind === 'graph') return graphTitle || 'Chart';
  if (isRoot) {
    const megabytes = ((file?.fileSize ?? 0) / 1048576).toFixed(2);
    let text = `${file?.filePath ?? ''} | ${(file?.lineCount ?? 0).toLocaleString()} lines | ${megabytes} MB`;
    if (rootFindCount > 0) text += ` | ${rootFindCount} line${rootFindCount === 1 ? '' : 's'} w/ matches`;
    return text;
  }
  if (running) return 'Running...';
  if (node && !holdsNoResults(node)) {
    const count = node.resultCount ?? 0;
    const partial = holdsPartialRows(node, lastRunStats) ? ` (${PARTIAL_NOTE})` : '';
    const own = `${count} result${count === 1 ? '' : 's'}${partial}`;
    return lastRunStats ? `${own} | last run: ${runStatsText(lastRunStats)}` : own;
  }
  if (!lastRunStats) return 'Ready';
  return runStatsText(lastRunStats);
}
