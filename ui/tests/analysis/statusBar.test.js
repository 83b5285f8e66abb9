import { describe, it, expect } from 'vitest';
import { statusBarText } from '../../src/analysis/statusBar.js';

const RUN = { totalResults: 120, regexOps: 3, actionOps: 0, elapsedMs: 42 };
const base = { selectedKind: 'search', isRoot: false, file: null, rootFindCount: 0, running: false, lastRunStats: null };

describe('status bar', () => {
  it.each([
    ['a node before any run', { node: { id: 'n1', resultCount: 40 } }, '40 results'],
    ['a node after a run from elsewhere', { node: { id: 'n2', resultCount: 1 }, lastRunStats: RUN },
      '1 result | last run: 120 results | 3 regex ops | 0 actions | 42ms'],
    ['a report node after a run', { node: { id: 'r', nodeKind: 'report' }, lastRunStats: RUN },
      '120 results | 3 regex ops | 0 actions | 42ms'],
    ['a node that kept the rows of its cancelled run',
      { node: { id: 'n1', resultCount: 5000, state: 'error' }, lastRunStats: { ...RUN, totalResults: 0, cancelled: true } },
      '5000 results (partial: run cancelled) | last run: 0 results | 3 regex ops | 0 actions | 42ms | CANCELLED'],
    ['a node a cancelled run did not reach', { node: { id: 'n2', resultCount: 7, state: 'success' }, lastRunStats: { ...RUN, cancelled: true } },
      '7 results | last run: 120 results | 3 regex ops | 0 actions | 42ms | CANCELLED'],
    ['a running node', { node: { id: 'n1', resultCount: 4 }, running: true }, 'Running...'],
    ['a chart', { selectedKind: 'graph', graphTitle: 'Latency' }, 'Latency'],
  ])('%s', (_, change, text) => expect(statusBarText({ ...base, ...change })).toBe(text));
});
