import { describe, it, expect, vi } from 'vitest';
import { ref } from 'vue';
import { installFakeCore, failWith } from '../fakeCore.js';
import { sessionFilePathFor, useSessionFiles } from '../../src/analysis/session/sessionFiles.js';
import { answerDialog, dialogProps, isDialogVisible } from '../../src/dialogs/dialogStore.js';

const flush = () => new Promise((r) => setTimeout(r, 0));

function setup({ handlers = {}, nodes = [{ id: 'root' }], path = null, unsaved = false } = {}) {
  const core = installFakeCore({ ra_save: () => null, ra_load: () => null, ...handlers });
  const notify = vi.fn();
  const filePath = ref(path);
  const reload = vi.fn(async () => {});
  const onSaved = vi.fn();
  const onLoaded = vi.fn();
  const files = useSessionFiles({
    sessionId: () => 's1', nodes: () => nodes, filePath, notify, hasUnsavedChanges: async () => unsaved, reload, onSaved,
    onLoaded,
  });
  return { core, notify, filePath, reload, onSaved, onLoaded, files };
}

describe('session file paths', () => {
  it.each([
    ['/tmp/trace', '/tmp/trace.qvfilter'],
    ['/tmp/old.QVSESSION', '/tmp/old.QVSESSION'],
    ['/tmp/a.qvFilter', '/tmp/a.qvFilter'],
    ['/tmp/a.qvfilter.bak', '/tmp/a.qvfilter.bak.qvfilter'],
  ])('%s is saved as %s', (chosen, path) => expect(sessionFilePathFor(chosen)).toBe(path));
});

describe('saving', () => {
  it('asks about AI-created nodes and saves without them when told to', async () => {
    const nodes = [{ id: 'root', mcpCreated: true }, { id: 'n1', mcpCreated: true }, { id: 'n2' }, { id: 'n3', mcpCreated: true }];
    const { core, files, filePath, onSaved } = setup({ nodes, handlers: { 'dialog.save': () => '/tmp/trace' } });
    const outcome = files.save();
    await flush();
    expect(isDialogVisible('aiNodesSave')).toBe(true);
    expect(dialogProps('aiNodesSave').count).toBe(2);
    answerDialog('aiNodesSave', 'withoutAi');
    expect(await outcome).toBe('saved');
    expect(core.callsOf('ra_save')[0].args).toEqual({ sessionId: 's1', filePath: '/tmp/trace.qvfilter', stripAiNodes: true });
    expect(filePath.value).toBe('/tmp/trace.qvfilter');
    expect(onSaved).toHaveBeenCalledWith('/tmp/trace.qvfilter');
  });

  it('reports a failed save and keeps the path', async () => {
    const { files, filePath, notify } = setup({
      path: '/tmp/a.qvfilter', handlers: { 'dialog.save': () => '/ro/b', ra_save: failWith('Permission denied') },
    });
    expect(await files.save()).toBe('failed');
    expect(filePath.value).toBe('/tmp/a.qvfilter');
    expect(notify).toHaveBeenCalledWith('error', 'Save failed', 'Permission denied');
  });
});

describe('loading', () => {
  it('restores the path, says why and reloads the tree when the load fails', async () => {
    const { files, filePath, notify, reload, onLoaded } = setup({
      path: '/tmp/a.qvfilter', handlers: { 'dialog.open': () => '/tmp/broken.qvfilter', ra_load: failWith('Failed to parse') },
    });
    expect(await files.load()).toBe(false);
    expect(filePath.value).toBe('/tmp/a.qvfilter');
    expect(notify).toHaveBeenCalledWith('error', 'Load failed', 'Failed to parse');
    expect(reload).toHaveBeenCalledWith({ loaded: false });
    expect(onLoaded).not.toHaveBeenCalled();
  });

  it('asks before replacing unsaved changes and loads nothing when cancelled', async () => {
    const { core, files } = setup({ unsaved: true, handlers: { 'dialog.open': () => '/tmp/b.qvfilter' } });
    const first = files.load();
    await flush();
    expect(isDialogVisible('unsavedChanges')).toBe(true);
    answerDialog('unsavedChanges', undefined);
    expect(await first).toBe(false);
    expect(core.callsOf('dialog.open')).toHaveLength(0);

    const second = files.load();
    await flush();
    answerDialog('unsavedChanges', 'discard');
    expect(await second).toBe(true);
    expect(core.callsOf('ra_load')[0].args).toEqual({ sessionId: 's1', filePath: '/tmp/b.qvfilter' });
  });
});
