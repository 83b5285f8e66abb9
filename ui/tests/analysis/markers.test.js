import { describe, it, expect, vi } from 'vitest';
import { installFakeCore, failWith } from '../fakeCore.js';
import { useMarkers } from '../../src/analysis/markers/useMarkers.js';
import { answerDialog, dialogProps, isDialogVisible } from '../../src/dialogs/dialogStore.js';

const flush = () => new Promise((r) => setTimeout(r, 0));

function setup(handlers = {}) {
  const list = [];
  const core = installFakeCore({
    ra_get_markers: () => list,
    ra_add_marker: ({ nodeId, lineIndex }) => {
      const marker = { id: `m${list.length + 1}`, nodeId, lineIndex };
      list.push(marker);
      return marker;
    },
    ...handlers,
  });
  const ctx = {
    sessionId: () => 's1', nodes: () => [{ id: 'root' }, { id: 'n1', summary: ' errors ' }, { id: 'n2', summary: '' }],
    selectedNodeId: () => 'n1', revealFileLine: vi.fn(async () => {}), revealResultRow: vi.fn(async (id) => id !== 'gone'),
    notify: vi.fn(),
  };
  return { core, ctx, markers: useMarkers(ctx) };
}

describe('markers', () => {
  it('adding a marker reloads the list and opens the table on it, with node labels', async () => {
    const { markers, core } = setup();
    await markers.add(12);
    expect(core.callsOf('ra_add_marker')[0].args).toMatchObject({ sessionId: 's1', nodeId: 'n1', lineIndex: 12 });
    expect(markers.markers.value).toEqual([{ id: 'm1', nodeId: 'n1', lineIndex: 12 }]);
    expect(isDialogVisible('markerTable')).toBe(true);
    expect(dialogProps('markerTable')).toMatchObject({ focusMarkerId: 'm1', nodeLabelMap: { root: 'Root File', n1: 'errors', n2: 'n2' } });
    answerDialog('markerTable', null);
    await flush();
  });

  it('goes to a root marker in the file and to a node marker in its results; a gone node is reported', async () => {
    const { markers, ctx } = setup();
    await markers.goTo({ nodeId: 'root', lineIndex: 7 });
    expect(ctx.revealFileLine).toHaveBeenCalledWith(7);
    await markers.goTo({ nodeId: 'n2', lineIndex: 3 });
    expect(ctx.revealResultRow).toHaveBeenCalledWith('n2', 3);
    await markers.goTo({ nodeId: 'gone', lineIndex: 1 });
    expect(ctx.notify).toHaveBeenCalledWith('warn', 'Goto marker failed', "Node 'gone' no longer exists.");
  });

  it('a failed add says why and opens nothing', async () => {
    const { markers, ctx } = setup({ ra_add_marker: failWith('No such line') });
    await markers.add(1);
    expect(ctx.notify).toHaveBeenCalledWith('warn', 'Add marker failed', 'No such line');
  });
});
