import { describe, it, expect, vi } from 'vitest';
import { ref, nextTick } from 'vue';
import { installFakeCore } from '../fakeCore.js';
import { useNodeEditor } from '../../src/analysis/editor/useNodeEditor.js';
import { useToolServerEvents } from '../../src/analysis/session/useToolServerEvents.js';

const settle = () => new Promise((r) => setTimeout(r, 0));

async function setup() {
  const nodes = new Map([['n1', { id: 'n1', parentId: 'root', searchPattern: 'ERROR', summary: 'errors', replacePattern: '' }]]);
  const core = installFakeCore({ ra_get_tree: () => [...nodes.values()] });
  const selectedNodeId = ref('n1');
  const editor = useNodeEditor({
    sessionId: () => 's1', node: () => nodes.get(selectedNodeId.value), parentOf: () => null, notify: vi.fn(),
    regexMacros: () => ({}), afterApply: async () => {},
  });
  editor.load(nodes.get('n1'));
  const ctx = {
    sessionId: () => 's1', selectedNodeId, nodeById: (id) => nodes.get(id), editor,
    reloadTree: vi.fn(async () => {}), reloadMarkers: vi.fn(async () => {}), reloadSessionLists: vi.fn(async () => {}),
    selectNode: vi.fn(async (id) => { selectedNodeId.value = id; }), clearResults: vi.fn(), loadNodeResults: vi.fn(async () => {}),
    scrollResultsTo: vi.fn(), refillFileView: vi.fn(),
  };
  const events = useToolServerEvents(ctx);
  await events.start();
  const agentEdits = (pattern) => nodes.set('n1', { ...nodes.get('n1'), searchPattern: pattern });
  return { core, ctx, editor, events, agentEdits, emit: async (e, p) => { core.emit(e, p); await settle(); } };
}

describe('tool-server events', () => {
  it('a tree change refreshes the tree and keeps the text the user is editing', async () => {
    const { ctx, editor, agentEdits, emit } = await setup();
    editor.fields.pattern = 'WARN';
    await nextTick();
    expect(editor.dirty.value).toBe(true);
    agentEdits('FATAL');
    await emit('mcp://tree-changed', 'another-session');
    expect(ctx.reloadTree).toHaveBeenCalledTimes(1);
    expect(editor.fields.pattern).toBe('WARN');
    expect(editor.dirty.value).toBe(true);
  });

  it('without unapplied edits the editor takes over the agent change and stays clean', async () => {
    const { editor, agentEdits, emit } = await setup();
    agentEdits('FATAL');
    await emit('mcp://tree-changed', 's1');
    await nextTick();
    expect(editor.fields.pattern).toBe('FATAL');
    expect(editor.fields.label).toBe('errors');
    expect(editor.dirty.value).toBe(false);
  });

  it('focus-node for another session is ignored; for this one it selects and scrolls', async () => {
    const { ctx, emit } = await setup();
    await emit('mcp://focus-node', { session_id: 'other', node_id: 'n1', line_index: 3 });
    expect(ctx.selectNode).not.toHaveBeenCalled();
    await emit('mcp://focus-node', { session_id: 's1', node_id: 'n2', line_index: 7 });
    expect(ctx.selectNode).toHaveBeenCalledWith('n2');
    expect(ctx.scrollResultsTo).toHaveBeenCalledWith(7);
  });

  it('a load of this session selects the root and empties the results; run-complete reloads the selected node', async () => {
    const { ctx, emit, events } = await setup();
    await emit('session://loaded', 'other');
    expect(ctx.clearResults).not.toHaveBeenCalled();
    await emit('session://loaded', 's1');
    expect(ctx.reloadSessionLists).toHaveBeenCalledTimes(1);
    expect(ctx.selectNode).toHaveBeenCalledWith('root');
    expect(ctx.clearResults).toHaveBeenCalled();
    await emit('mcp://run-complete', { session_id: 'x', node_id: 'n9' });
    expect(ctx.loadNodeResults).not.toHaveBeenCalled();
    ctx.selectedNodeId.value = 'n9';
    await emit('mcp://run-complete', { session_id: 'x', node_id: 'n9' });
    expect(ctx.loadNodeResults).toHaveBeenCalledTimes(1);
    expect(ctx.refillFileView).toHaveBeenCalledTimes(2);
    events.stop();
    await emit('session://markers-changed', 's1');
    expect(ctx.reloadMarkers).not.toHaveBeenCalled();
  });
});
