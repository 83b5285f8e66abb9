// @vitest-environment jsdom
import { describe, it, expect, beforeEach, vi } from 'vitest';
import { installFakeCore, failWith } from './fakeCore.js';
import { restartReason, keptEntries } from '../src/stores/pageRestart.js';

describe('a page loaded again after its web process died', () => {
  beforeEach(() => {
    vi.resetModules();
    sessionStorage.clear();
  });

  it('knows the reason from its address, and only the two the window gives', () => {
    expect(['?restarted=crashed', '?restarted=memory', '', '?restarted=other', undefined].map(restartReason))
      .toEqual(['crashed', 'memory', null, null, null]);
  });

  it('takes up the open entries the page before it kept, for the files the core still holds', async () => {
    const open = new Set();
    let next = 1;
    installFakeCore({
      open_file: ({ path }) => {
        const fileId = `f${next++}`;
        open.add(fileId);
        return { fileId, filePath: path, lineCount: 2, maxLineLength: 3, fileSize: 8 };
      },
      'data/line-lengths': ({ fileId }) => (open.has(fileId) ? [3, 3] : failWith(`File not found in session: ${fileId}`)()),
      ra_create_session: () => `ra_${next++}`,
    });
    const before = (await import('../src/stores/fileSession.js')).useFileSession();
    await before.addWorkspaceRow('/logs/a.log');
    await before.addWorkspaceRow('/logs/b.log');
    before.setDirtyState('f1', true);
    before.setActiveFile('f1');
    await Promise.resolve();
    const kept = keptEntries(sessionStorage);
    expect(kept.activeFileId).toBe('f1');
    expect(kept.entries.map((e) => [e.fileId, e.sessionId, e.sourcePath, e.dirty, 'lineLengths' in e]))
      .toEqual([['f1', 'ra_2', '/logs/a.log', true, false], ['f3', 'ra_4', '/logs/b.log', false, false]]);

    // The new page: the core let go of b.log meanwhile.
    open.delete('f3');
    vi.resetModules();
    const after = (await import('../src/stores/fileSession.js')).useFileSession();
    expect(await after.restoreEntries(kept)).toBe(1);
    expect(after.workspaceFiles.value.map((e) => [e.fileId, e.sessionId, e.dirty, [...e.lineLengths]]))
      .toEqual([['f1', 'ra_2', true, [3, 3]]]);
    expect(after.currentSessionId.value).toBe('ra_2');
  });
});
