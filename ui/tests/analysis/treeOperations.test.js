import { describe, it, expect, vi } from 'vitest';
import { ref } from 'vue';
import { installFakeCore, failWith } from '../fakeCore.js';
import { useTreeOperations } from '../../src/analysis/tree/useTreeOperations.js';

function setup(handlers = {}) {
  const core = installFakeCore({
    ra_delete_node: () => null, ra_copy_subtree: () => 'n9', ra_move_node: () => null, ra_set_node_enabled: () => null,
    ...handlers,
  });
  const nodes = new Map([['root', { id: 'root' }], ['n1', { id: 'n1', parentId: 'root' }], ['n2', { id: 'n2', parentId: 'n1' }]]);
  const selectedNodeId = ref('n2');
  const options = {
    sessionId: () => 's1', nodeById: (id) => nodes.get(id), selectedNodeId,
    reloadTree: vi.fn(async () => {}), reloadMarkers: vi.fn(async () => {}),
    selectNode: vi.fn(async (id) => { selectedNodeId.value = id; }), reveal: vi.fn(), clearResults: vi.fn(), notify: vi.fn(),
  };
  return { core, nodes, selectedNodeId, options, ops: useTreeOperations(options) };
}

describe('tree operations', () => {
  it('deleting the selected node selects the root and empties a clipboard holding it', async () => {
    const { ops, nodes, options, selectedNodeId } = setup();
    ops.handlers.copyNode('n2');
    options.reloadTree.mockImplementation(async () => { nodes.delete('n2'); });
    await ops.handlers.deleteNode('n2');
    expect(selectedNodeId.value).toBe('root');
    expect(ops.subtreeClipboard.value).toBe(null);
    expect(options.reloadMarkers).toHaveBeenCalled();
  });

  it('duplicates a branch under its own parent and selects the copy', async () => {
    const { ops, core, options, selectedNodeId } = setup();
    await ops.handlers.duplicateBranch('n2');
    expect(core.callsOf('ra_copy_subtree')[0].args).toEqual({ sessionId: 's1', sourceNodeId: 'n2', targetParentId: 'n1' });
    expect(options.reveal).toHaveBeenCalledWith('n1');
    expect(selectedNodeId.value).toBe('n9');
    expect(options.notify).toHaveBeenCalledWith('info', 'Branch duplicated', expect.stringContaining('Clone of n2 added under n1'));
  });

  it('pasting with an empty clipboard does nothing', async () => {
    const { ops, core } = setup();
    await ops.handlers.pasteSubtree('root');
    expect(core.callsOf('ra_copy_subtree')).toHaveLength(0);
  });

  it('disabling the selected node clears its results; a failing command changes nothing', async () => {
    const { ops, options } = setup();
    await ops.handlers.setNodeEnabled('n2', false);
    expect(options.clearResults).toHaveBeenCalledTimes(1);
    const failing = setup({ ra_move_node: failWith('No sibling') });
    await failing.ops.handlers.moveNode('n1', -1);
    expect(failing.options.reloadTree).not.toHaveBeenCalled();
    expect(failing.options.notify).not.toHaveBeenCalled();
  });
});
