import { describe, it, expect, beforeEach, vi } from 'vitest';
import { installFakeCore, failWith } from './fakeCore.js';

// A core with real-looking file ids and sessions; it keeps track of what is open.
function scriptedCore() {
  let nextFile = 1;
  let nextSession = 1;
  const open = new Set();
  const sessions = new Set();
  const metadataOf = (fileId, filePath, lineCount = 3) =>
    ({ fileId, filePath, lineCount, maxLineLength: 10, fileSize: 30 });
  const core = installFakeCore({
    open_file: ({ path }) => {
      if (path.includes('missing')) throw new Error('No such file or directory (os error 2)');
      const id = `f${nextFile++}`;
      open.add(id);
      return metadataOf(id, path);
    },
    open_memory_buffer: ({ sourceLabel, content }) => {
      const id = `m${nextFile++}`;
      open.add(id);
      return metadataOf(id, sourceLabel, content.split('\n').length - 1);
    },
    'data/line-lengths': ({ fileId }) => (open.has(fileId) ? [1, 2, 3] : failWith(`File not found in session: ${fileId}`)()),
    ra_create_session: () => { const s = `s${nextSession++}`; sessions.add(s); return s; },
    ra_clone_session: () => { const s = `s${nextSession++}`; sessions.add(s); return s; },
    ra_reset_for_file: () => null,
    ra_remove_session: ({ sessionId }) => { sessions.delete(sessionId); },
    close_file: ({ fileId }) => { open.delete(fileId); },
  });
  return { core, open, sessions };
}

let fake;
let store;

beforeEach(async () => {
  vi.resetModules();
  fake = scriptedCore();
  store = (await import('../src/stores/fileSession.js')).useFileSession();
});

const entries = () => store.workspaceFiles.value;

describe('opening', () => {
  it('opens one entry for a path given with blanks, repeated, and beside a blank path', async () => {
    await store.openFiles(['/logs/a.log', '  /logs/a.log  ', '   '], false);
    expect(entries()).toHaveLength(1);
    const [entry] = entries();
    expect(entry).toMatchObject({
      sourceType: 'file', sourcePath: '/logs/a.log', sessionPath: null, dirty: false, enabled: true,
      openByDefault: true, autoRun: false, includeInBatch: true, status: 'ready', lineLengths: new Uint16Array([1, 2, 3]),
    });
    expect(entry.metadata).toEqual({ fileId: 'f1', filePath: '/logs/a.log', lineCount: 3, maxLineLength: 10, fileSize: 30 });
    expect(store.currentFile.value).toEqual(entry.metadata);
    expect(store.currentSessionId.value).toBe(entry.sessionId);
    expect(store.isLoading.value).toBe(false);
  });

  it('keeps the error of a failing path, appends nothing and releases what it opened', async () => {
    await store.openFiles(['/logs/a.log', '/logs/missing.log'], false);
    expect(entries()).toHaveLength(0);
    expect(store.error.value).toBe('No such file or directory (os error 2)');
    expect(fake.open.size).toBe(0);
    expect(fake.sessions.size).toBe(0);
  });

  it.each([
    ['its line lengths', 'data/line-lengths', 'Cannot read the line index'],
    ['its session', 'ra_create_session', 'Session limit reached'],
  ])('a file whose %s cannot be had is closed again', async (_, command, text) => {
    fake.core.handlers[command] = failWith(text);
    await expect(store.addWorkspaceRow('/logs/a.log')).rejects.toMatch(text);
    expect(entries()).toHaveLength(0);
    expect(fake.open.size).toBe(0);
  });

  it('builds command and placeholder buffers with their texts', async () => {
    await store.addWorkspaceCommand('ls -l');
    await store.addWorkspacePlaceholderFile('  ', 'x');
    const [cmd, placeholder] = entries();
    expect(fake.core.callsOf('open_memory_buffer')[0].args).toEqual({
      sourceLabel: '[command] ls -l', content: '[command workspace]\nls -l\n\n(command not executed yet)\n',
    });
    expect(cmd).toMatchObject({ sourceType: 'command', sourcePath: 'ls -l', status: 'ready' });
    expect(placeholder).toMatchObject({ sourceType: 'file', sourcePath: '(unknown path)', status: 'missingFile' });
    expect(fake.core.callsOf('open_memory_buffer')[1].args.content).toBe(
      '[Log file could not be opened]\n\nPath: (unknown path)\n\nReason: x\n\n'
      + 'Open Workspace Manager: set the correct log path, then Apply to attach the log and session.\n');
    expect(store.activeFileId.value).toBe(placeholder.fileId);
  });
});

describe('changing entries', () => {
  beforeEach(async () => {
    await store.addWorkspaceRow('/logs/a.log');
    await store.addWorkspaceRow('/logs/b.log');
    await store.addWorkspaceRow('/logs/c.log');
  });

  it('moves entries within bounds only', () => {
    const ids = () => entries().map((e) => e.sourcePath);
    store.moveWorkspace(entries()[0].workspaceId, 'up');
    expect(ids()).toEqual(['/logs/a.log', '/logs/b.log', '/logs/c.log']);
    store.moveWorkspace(entries()[0].workspaceId, 'down');
    expect(ids()).toEqual(['/logs/b.log', '/logs/a.log', '/logs/c.log']);
    store.moveWorkspace(entries()[2].workspaceId, 'down');
    expect(ids()).toEqual(['/logs/b.log', '/logs/a.log', '/logs/c.log']);
  });

  it('closing the active entry activates the first remaining; closing the last clears the current values', async () => {
    const [a, b, c] = entries();
    expect(store.activeFileId.value).toBe(c.fileId);
    await store.closeFileById(c.fileId);
    expect(store.activeFileId.value).toBe(a.fileId);
    await store.closeFileById(a.fileId);
    await store.closeFileById(b.fileId);
    expect(store.currentFile.value).toBeNull();
    expect(store.lineLengths.value).toEqual([]);
    expect(fake.open.size).toBe(0);
  });

  it('keeps an entry whose file cannot be closed', async () => {
    fake.core.handlers.close_file = failWith('File not found: f1');
    await expect(store.closeFileById(entries()[0].fileId)).rejects.toBe('File not found: f1');
    expect(entries()).toHaveLength(3);
  });

  it('replacing the log file of the active entry keeps its identity, session and session path', async () => {
    const before = entries()[2];
    store.updateEntrySessionPath(before.fileId, '/s/c.qvfilter');
    const newId = await store.replaceWorkspaceLogFile(before.fileId, '/logs/d.log');
    const after = entries()[2];
    expect(after).toMatchObject({
      workspaceId: before.workspaceId, sessionId: before.sessionId, sessionPath: '/s/c.qvfilter',
      fileId: newId, sourcePath: '/logs/d.log',
    });
    expect(store.activeFileId.value).toBe(newId);
    expect(fake.open.has(before.fileId)).toBe(false);
  });

  it('a failed rebind closes the new file and leaves the entry unchanged', async () => {
    fake.core.handlers.ra_reset_for_file = failWith('Session not found: s1');
    const before = entries()[0];
    await expect(store.replaceWorkspaceLogFile(before.fileId, '/logs/d.log')).rejects.toBe('Session not found: s1');
    expect(entries()[0]).toEqual(before);
    expect(fake.open.size).toBe(3);
  });

  it('duplicating a hidden entry gives a shown copy with the same session path', async () => {
    const original = entries()[1];
    store.setEntryOpenByDefault(original.fileId, false);
    store.updateEntrySessionPath(original.fileId, '/s/b.qvfilter');
    const copyId = await store.duplicateWorkspace(original.fileId);
    const copy = entries()[3];
    expect(copy.fileId).toBe(copyId);
    expect(copy.workspaceId).not.toBe(original.workspaceId);
    expect(copy).toMatchObject({ openByDefault: true, sessionPath: '/s/b.qvfilter', sourcePath: '/logs/b.log' });
    expect(copy.sessionId).not.toBe(original.sessionId);
    expect(store.activeFileId.value).toBe(copyId);
  });

  it('replaces entries rather than changing them in place, and replaces nothing for a change to the same value', () => {
    const held = entries()[0];
    store.setDirtyState(held.fileId, true);
    expect(held.dirty).toBe(false);
    expect(entries()[0].dirty).toBe(true);
    const list = store.workspaceFiles.value;
    store.setDirtyState(held.fileId, true);
    expect(store.workspaceFiles.value).toBe(list);
  });

  it('loadFile replaces the workspace', async () => {
    await store.loadFile('/logs/z.log');
    expect(entries().map((e) => e.sourcePath)).toEqual(['/logs/z.log']);
    expect(store.activeFileId.value).toBe(entries()[0].fileId);
    expect(fake.open.size).toBe(1);
  });
});
