import { describe, it, expect, vi } from 'vitest';
import { installFakeCore } from '../fakeCore.js';
import { useNodeSelection } from '../../src/analysis/results/useNodeSelection.js';
import { useVirtualScroll } from '../../src/analysis/viewer/useVirtualScroll.js';

const TREE = [
  { id: 'root' }, { id: 'n1', parentId: 'root' }, { id: 'n2', parentId: 'root' },
  { id: 'c1', parentId: 'n1', nodeKind: 'graph' }, { id: 'r1', parentId: 'root', nodeKind: 'report' },
];

// A deferred answer per call, so a test decides the order in which the core answers.
function deferredCommand() {
  const pending = [];
  const handler = (args) => new Promise((resolve) => pending.push({ args, resolve }));
  return { handler, pending };
}

function setup(handlers = {}) {
  const core = installFakeCore({
    ra_get_tree: () => TREE, ra_get_result_count: ({ nodeId }) => (nodeId === 'n1' ? 3 : 5),
    ra_get_results: ({ offset, limit }) => Array.from({ length: limit }, (_, i) => ({ displayText: `row ${offset + i}` })),
    mcp_set_selected_node: () => null, ...handlers,
  });
  const ctx = {
    sessionId: () => 's1', notify: vi.fn(), resultScroll: useVirtualScroll(), visibleRows: () => 10, repaint: vi.fn(),
    leaving: vi.fn(), prepare: vi.fn(async () => {}), showNode: vi.fn(), showGraph: vi.fn(async () => {}),
  };
  return { core, ctx, selection: useNodeSelection(ctx) };
}

describe('node selection', () => {
  it('shows a search node with its count and first rows, a graph through its panel, a report with none', async () => {
    const { selection, ctx } = setup();
    await selection.reloadTree();
    await selection.selectNode('n1');
    expect(ctx.leaving).toHaveBeenCalledWith('n1');
    expect(ctx.showNode).toHaveBeenLastCalledWith(expect.objectContaining({ id: 'n1' }));
    expect(selection.resultCount.value).toBe(3);
    expect(selection.results.rowAt(2).displayText).toBe('row 2');
    expect(ctx.resultScroll.state.totalLines).toBe(3);

    await selection.selectNode('c1');
    expect(ctx.showGraph).toHaveBeenCalledWith(expect.objectContaining({ id: 'c1' }));
    expect(selection.panelKind.value).toBe('graph');

    await selection.selectNode('r1');
    expect(selection.resultCount.value).toBe(0);
    expect(selection.results.rowAt(0)).toBeUndefined();

    await selection.selectNode('root');
    expect(selection.isRoot.value).toBe(true);
    expect(ctx.showNode).toHaveBeenLastCalledWith(null);
  });

  it('a count answered after the selection moved on is dropped', async () => {
    const counts = deferredCommand();
    const { selection } = setup({ ra_get_result_count: counts.handler });
    await selection.reloadTree();
    const first = selection.selectNode('n1');
    await vi.waitFor(() => expect(counts.pending).toHaveLength(1));
    const second = selection.selectNode('n2');
    await vi.waitFor(() => expect(counts.pending).toHaveLength(2));
    counts.pending[1].resolve(5);
    await second;
    counts.pending[0].resolve(3);
    await first;
    expect(selection.selectedNodeId.value).toBe('n2');
    expect(selection.resultCount.value).toBe(5);
    expect(selection.results.rowAt(4).displayText).toBe('row 4');
  });

  it('an older reload of the same node does not overwrite a newer one', async () => {
    const counts = deferredCommand();
    const { selection } = setup({ ra_get_result_count: counts.handler });
    await selection.reloadTree();
    selection.selectedNodeId.value = 'n1';
    const older = selection.loadNodeResults();
    await vi.waitFor(() => expect(counts.pending).toHaveLength(1));
    const newer = selection.loadNodeResults();
    await vi.waitFor(() => expect(counts.pending).toHaveLength(2));
    counts.pending[1].resolve(7);
    await newer;
    counts.pending[0].resolve(2);
    await older;
    expect(selection.resultCount.value).toBe(7);
  });

  it('a failed count is reported once and leaves no rows', async () => {
    const { selection, ctx } = setup({ ra_get_result_count: () => { throw new Error('Node not run'); } });
    await selection.reloadTree();
    await selection.selectNode('n1');
    expect(ctx.notify).toHaveBeenCalledWith('warn', 'Could not load results', 'Node not run');
    expect(selection.resultCount.value).toBe(0);
  });
});
