import { describe, it, expect, vi } from 'vitest';
import { reactive, ref, nextTick } from 'vue';
import { installFakeCore } from '../fakeCore.js';
import { useExternalChanges } from '../../src/analysis/session/useExternalChanges.js';

const flush = () => new Promise((r) => setTimeout(r, 0));

function setup() {
  const core = installFakeCore({});
  const props = reactive({
    currentFile: { fileId: 'f1' }, sessionId: 's1', sessionPath: ' /tmp/a.qvfilter ', externalRunSeq: 0, externalLoadSeq: 0,
  });
  const state = { root: false };
  const ctx = {
    sessionId: ref('s1'), sessionFilePath: ref(null), startupLoad: vi.fn(async () => {}), reloadFileView: vi.fn(),
    reloadTree: vi.fn(async () => {}),
    reloadSessionLists: vi.fn(async () => {}), isRoot: () => state.root, loadNodeResults: vi.fn(async () => {}),
    showLoadedSession: vi.fn(async () => {}), afterRefresh: vi.fn(async () => {}),
    toolServer: { sessionId: () => 's1' },
  };
  return { core, props, state, ctx, external: useExternalChanges(props, ctx) };
}

describe('external changes', () => {
  it('keeps the session path trimmed, and a new file or session reloads the tab', async () => {
    const { props, ctx } = setup();
    expect(ctx.sessionFilePath.value).toBe('/tmp/a.qvfilter');
    props.sessionPath = '  ';
    props.sessionId = 's2';
    await nextTick();
    expect(ctx.sessionFilePath.value).toBe(null);
    expect(ctx.sessionId.value).toBe('s2');
    expect(ctx.startupLoad).toHaveBeenCalledTimes(1);
  });

  it('new text under the same file id, as a command\'s output brings, reloads the file view only', async () => {
    const { props, ctx } = setup();
    props.currentFile = { fileId: 'f1', lineCount: 40 };
    await nextTick();
    expect(ctx.reloadFileView).toHaveBeenCalledTimes(1);
    expect(ctx.startupLoad).not.toHaveBeenCalled();
    props.currentFile = { fileId: 'f2', lineCount: 40 };
    await nextTick();
    expect(ctx.reloadFileView).toHaveBeenCalledTimes(1);
    expect(ctx.startupLoad).toHaveBeenCalledTimes(1);
  });

  it('an outside run reloads the shown results; an outside load shows the loaded session from the root', async () => {
    const { props, ctx, state } = setup();
    props.externalRunSeq += 1;
    await flush();
    expect(ctx.loadNodeResults).toHaveBeenCalledTimes(1);
    state.root = true;
    props.externalRunSeq += 1;
    await flush();
    expect(ctx.loadNodeResults).toHaveBeenCalledTimes(1);
    props.externalLoadSeq += 1;
    await flush();
    expect(ctx.reloadSessionLists).toHaveBeenCalled();
    expect(ctx.showLoadedSession).toHaveBeenCalledTimes(1);
  });

  it('refreshing after a workspace run needs a session', async () => {
    const { external, ctx } = setup();
    await external.refreshAfterExternalRun();
    expect(ctx.startupLoad).toHaveBeenCalledTimes(1);
    expect(ctx.afterRefresh).toHaveBeenCalledTimes(1);
    ctx.sessionId.value = '';
    await external.refreshAfterExternalRun();
    expect(ctx.startupLoad).toHaveBeenCalledTimes(1);
  });
});
