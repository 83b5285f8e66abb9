// The status text of the analysis tab.
import { runStatsText } from './run/runTexts.js';

export function statusBarText({ selectedKind, isRoot, graphTitle, file, rootFindCount, running, lastRunStats }) {
  if (selectedKind === 'graph') return graphTitle || 'Chart';
  if (isRoot) {
    const megabytes = ((file?.fileSize ?? 0) / 1048576).toFixed(2);
    let text = `${file?.filePath ?? ''} | ${(file?.lineCount ?? 0).toLocaleString()} lines | ${megabytes} MB`;
    if (rootFindCount > 0) text += ` | ${rootFindCount} line${rootFindCount === 1 ? '' : 's'} w/ matches`;
    return text;
  }
  if (running) return 'Running...';
  if (!lastRunStats) return 'Ready';
  return runStatsText(lastRunStats);
}
