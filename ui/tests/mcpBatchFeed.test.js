import { describe, it, expect, vi } from 'vitest';
import { nextTick, reactive } from 'vue';
import { batchOf, feedMcpBatch } from '../src/workspace/mcpBatchFeed.js';

const entry = (fileId, path, sessionId, status = 'ready') => ({
  fileId, sessionId, status, sourceType: 'file', sourcePath: path, metadata: { filePath: path },
});

describe('the tool server batch fed from My Workspace', () => {
  it('names each entry as its tab does, with its run state while Run All Sessions has it', () => {
    const batch = batchOf(
      [entry('f1', '/logs/web.log', 'ra_1'), entry('f2', '/logs/db.log', 'ra_2', 'missingFile'),
        { fileId: 'f3', sessionId: null, status: 'ready', sourceType: 'command', sourcePath: 'dmesg' }],
      [{ fileId: 'f1', state: 'running' }],
      '/w/nightly.qvworkspace',
    );
    expect(batch).toEqual({
      batchPath: '/w/nightly.qvworkspace',
      workspaces: [
        { name: 'web.log', filePath: '/logs/web.log', sessionId: 'ra_1', status: 'running' },
        { name: 'db.log', filePath: '/logs/db.log', sessionId: 'ra_2', status: 'missingFile' },
        { name: '[cmd] dmesg', filePath: 'dmesg', sessionId: null, status: 'ready' },
      ],
    });
    expect(batchOf([], [], '').batchPath).toBeNull();
  });

  it('sends the batch when the server starts and whenever an entry opens, runs or closes', async () => {
    const page = reactive({ entries: [entry('f1', '/logs/web.log', 'ra_1')], rows: [], path: null, running: false });
    const send = vi.fn(async () => null);
    const stop = feedMcpBatch({
      entries: () => page.entries, runRows: () => page.rows, path: () => page.path, running: () => page.running,
    }, send);
    expect(send).not.toHaveBeenCalled();
    page.running = true;
    await nextTick();
    expect(send).toHaveBeenLastCalledWith(expect.objectContaining({ batchPath: null }));
    page.entries = [...page.entries, entry('f2', '/logs/db.log', 'ra_2')];
    await nextTick();
    page.rows = [{ fileId: 'f2', state: 'completed' }];
    await nextTick();
    expect(send.mock.calls.at(-1)[0].workspaces.map((w) => w.status)).toEqual(['ready', 'completed']);
    page.entries = page.entries.slice(1);
    await nextTick();
    expect(send.mock.calls.at(-1)[0].workspaces.map((w) => w.name)).toEqual(['db.log']);
    const sent = send.mock.calls.length;
    page.running = false;
    await nextTick();
    expect(send.mock.calls.length).toBe(sent);
    stop();
  });
});
