import { describe, it, expect, vi } from 'vitest';
import { installFakeCore } from '../fakeCore.js';
import { useAnalysisFind } from '../../src/analysis/results/useAnalysisFind.js';
import { useVirtualScroll } from '../../src/analysis/viewer/useVirtualScroll.js';

function setup(handlers = {}) {
  const core = installFakeCore({ clear_line_meta: () => null, ...handlers });
  const state = { root: true, node: 'root' };
  const fileScroll = useVirtualScroll();
  const resultScroll = useVirtualScroll();
  fileScroll.init(1000);
  resultScroll.init(1000);
  const ctx = {
    isRoot: () => state.root, file: () => ({ fileId: 'f1' }), sessionId: () => 's1', selectedNodeId: () => state.node,
    fileScroll, resultScroll, fileLines: { invalidateBuffer: vi.fn(), ensureLinesLoaded: vi.fn(async () => {}) },
    visibleRows: () => 20, showLine: vi.fn(), repaint: vi.fn(), notify: vi.fn(),
  };
  return { core, state, ctx, find: useAnalysisFind(ctx) };
}

describe('analysis find', () => {
  it('finds in the file at the root and scrolls to the first hit', async () => {
    const { find, ctx, core } = setup({ search_file_substring_lines: () => [40, 90] });
    await find.runFileFind(' timeout ');
    expect(core.callsOf('search_file_substring_lines')[0].args).toEqual({ fileId: 'f1', query: 'timeout', caseInsensitive: true });
    expect(find.active.value).toBe(find.rootFind);
    expect([...find.rootHits.value]).toEqual([40, 90]);
    expect(ctx.fileScroll.state.scrollLine).toBe(40);
    find.step(1);
    expect(ctx.showLine).toHaveBeenLastCalledWith(90);
  });

  it('a result search answered after a newer one, or for a node no longer selected, is dropped', async () => {
    const pending = [];
    const { find, state } = setup({
      ra_result_text_search: ({ query }) => new Promise((resolve) => pending.push({ query, resolve })),
    });
    state.root = false;
    state.node = 'n1';
    const old = find.runResultFind('a');
    await vi.waitFor(() => expect(pending).toHaveLength(1));
    const latest = find.runResultFind('ab');
    await vi.waitFor(() => expect(pending).toHaveLength(2));
    pending[1].resolve([3]);
    await latest;
    pending[0].resolve([1, 2, 3, 4]);
    await old;
    expect(find.resultFind.state.matches).toEqual([3]);

    const stale = find.runResultFind('x');
    await vi.waitFor(() => expect(pending).toHaveLength(3));
    state.node = 'n2';
    find.clearFor('n2');
    pending[2].resolve([9]);
    await stale;
    expect(find.resultFind.state.matches).toEqual([]);
  });

  it('a new node clears both finds; returning to the root keeps the file find', async () => {
    const { find } = setup({ search_file_substring_lines: () => [5] });
    await find.runFileFind('x');
    find.clearFor('root');
    expect(find.rootFind.state.matches).toEqual([5]);
    find.clearFor('n1');
    expect(find.rootFind.state.matches).toEqual([]);
  });

  it('a failed search says why', async () => {
    const { find, ctx, state } = setup({ ra_result_text_search: () => { throw new Error('Node not run'); } });
    state.root = false;
    await find.runResultFind('x');
    expect(ctx.notify).toHaveBeenCalledWith('error', 'Result search failed', 'Node not run');
  });
});
