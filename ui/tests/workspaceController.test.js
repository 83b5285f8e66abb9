import { describe, it, expect, beforeEach, vi } from 'vitest';
import { installFakeCore } from './fakeCore.js';

// A core with workspace files in `files`, session files in `sessionFiles` (path -> tree text) and
// per-session trees; it refuses session paths without the session extension, as the real one does.
function scriptedCore(files) {
  let next = 1;
  const changedOnDisk = new Set();
  const trees = new Map();
  const sessionFiles = new Map();
  const core = installFakeCore({
    open_file: ({ path }) => ({ fileId: `f${next++}`, filePath: path, lineCount: 1, maxLineLength: 1, fileSize: 2 }),
    open_memory_buffer: ({ sourceLabel }) => ({ fileId: `m${next++}`, filePath: sourceLabel, lineCount: 1, maxLineLength: 1, fileSize: 2 }),
    'data/line-lengths': () => [1],
    ra_create_session: () => { const id = `s${next++}`; trees.set(id, 'blank'); return id; },
    ra_remove_session: ({ sessionId }) => { trees.delete(sessionId); },
    close_file: () => null,
    check_file_changed: ({ fileId }) => (changedOnDisk.has(fileId) ? 'The file on disk has changed' : null),
    ra_reset_for_file: () => null,
    ra_is_dirty: ({ sessionId }) => trees.get(sessionId) !== 'blank',
    ra_load_batch_workspace: ({ filePath }) => {
      if (!files.has(filePath)) throw new Error('Read error: No such file or directory (os error 2)');
      return files.get(filePath);
    },
    workspace_check_trust: () => ({ hash: 'h', isTrusted: false }),
    workspace_add_trust: () => 'h',
    ra_save_batch_workspace: ({ filePath, json }) => { files.set(filePath, json); },
    ra_path_exists: ({ filePath }) => sessionFiles.has(filePath),
    ra_load: ({ sessionId, filePath }) => {
      if (!sessionFiles.has(filePath)) throw new Error('Read error: No such file or directory (os error 2)');
      trees.set(sessionId, sessionFiles.get(filePath));
    },
    ra_save: ({ sessionId, filePath }) => {
      if (!/\.(qvfilter|qvsession)$/.test(filePath)) throw new Error(`ra_save target must end in .qvfilter (got "${filePath}")`);
      sessionFiles.set(filePath, trees.get(sessionId));
    },
  });
  return { core, trees, sessionFiles, changedOnDisk };
}

const workspaceText = (entries) => JSON.stringify({ version: 2, entries });

let fake;
let files;
let fileSession;
let dialogs;
let notes;
let workspace;

// Every test takes fresh copies of the stores. Their first import, which transforms the whole
// module graph, happens here while the file is collected, so no hook's time limit depends on how
// busy the machine is.
const loadModules = async () => ({
  fileSessionModule: await import('../src/stores/fileSession.js'),
  dialogStore: await import('../src/dialogs/dialogStore.js'),
  controller: await import('../src/workspace/workspaceController.js'),
  preferencesModule: await import('../src/stores/preferences.js'),
});
await loadModules();

beforeEach(async () => {
  vi.resetModules();
  files = new Map();
  fake = scriptedCore(files);
  const { fileSessionModule, dialogStore, controller, preferencesModule } = await loadModules();
  fileSession = fileSessionModule.useFileSession();
  dialogs = dialogStore;
  const { createWorkspace } = controller;
  notes = [];
  const unsavedSessions = async () => {
    const found = [];
    for (const e of fileSession.workspaceFiles.value) {
      if (await fake.core.handlers.ra_is_dirty({ sessionId: e.sessionId })) found.push(e);
    }
    return found;
  };
  workspace = createWorkspace({
    fileSession,
    preferences: preferencesModule.usePreferences(),
    notify: (...n) => notes.push(n),
    layout: {
      clearEditorDirty: () => {}, bumpExternalLoad: () => {}, leaveHome: () => {}, goHome: () => {},
      selectEntryTab: () => {}, isHeadless: () => false, unsavedSessions,
    },
  });
});

const sources = () => fileSession.workspaceFiles.value.map((e) => e.sourcePath);
// Resolves once the dialog is on screen.
async function shown(name) {
  await vi.waitFor(() => expect(dialogs.isDialogVisible(name)).toBe(true));
  return dialogs.dialogProps(name);
}

describe('opening a workspace file', () => {
  beforeEach(async () => {
    files.set('/w/old.qvworkspace', workspaceText([{ sourceType: 'file', sourceFilePath: 'a.log' }]));
    expect(await workspace.openWorkspaceFile('/w/old.qvworkspace')).toBe(true);
    expect(sources()).toEqual(['/w/a.log']);
  });

  it('keeps the open workspace when the consent dialog is cancelled', async () => {
    const text = workspaceText([{ sourceType: 'command', sourceCommand: 'seq 1 1000' }]);
    files.set('/w/cmd.qvworkspace', text);
    const opening = workspace.openWorkspaceFile('/w/cmd.qvworkspace');
    expect(await shown('workspaceConsent')).toEqual({ workspacePath: '/w/cmd.qvworkspace', commands: ['seq 1 1000'] });
    dialogs.answerDialog('workspaceConsent', 'cancel');
    expect(await opening).toBe(false);
    expect(sources()).toEqual(['/w/a.log']);
    expect(workspace.path.value).toBe('/w/old.qvworkspace');
    expect(notes.at(-1)).toEqual(['info', 'Batch load cancelled', '/w/cmd.qvworkspace']);
    // Trust was asked about the bytes that were read, once.
    expect(fake.core.callsOf('workspace_check_trust').at(-1).args).toEqual({ filePath: '/w/cmd.qvworkspace', content: text });
  });

  it('records trust of the content that was read and opens the command entry', async () => {
    const text = workspaceText([{ sourceType: 'command', sourceCommand: ' seq 1 3 ' }]);
    files.set('/w/cmd.qvworkspace', text);
    const opening = workspace.openWorkspaceFile('/w/cmd.qvworkspace');
    await shown('workspaceConsent');
    dialogs.answerDialog('workspaceConsent', 'trust');
    expect(await opening).toBe(true);
    expect(fake.core.callsOf('workspace_add_trust')[0].args).toEqual({ filePath: '/w/cmd.qvworkspace', content: text });
    expect(sources()).toEqual(['seq 1 3']);
  });

  it('refuses version 3 and changes nothing', async () => {
    files.set('/w/v3.qvworkspace', JSON.stringify({ version: 3, entries: [] }));
    expect(await workspace.openWorkspaceFile('/w/v3.qvworkspace')).toBe(false);
    expect(notes.at(-1)).toEqual(['error', 'Could not read workspace file', 'Unsupported batch workspace version: 3']);
    expect(sources()).toEqual(['/w/a.log']);
    expect(workspace.path.value).toBe('/w/old.qvworkspace');
  });

  it('asks before unsaved sessions are closed; Cancel keeps them', async () => {
    fake.trees.set(fileSession.workspaceFiles.value[0].sessionId, 'edited');
    files.set('/w/new.qvworkspace', workspaceText([{ sourceType: 'file', sourceFilePath: 'b.log' }]));
    let opening = workspace.openWorkspaceFile('/w/new.qvworkspace');
    expect((await shown('unsavedChanges')).text).toBe('1 session has unsaved filter changes. Save before opening another workspace?');
    dialogs.hideDialog('unsavedChanges');
    expect(await opening).toBe(false);
    expect(sources()).toEqual(['/w/a.log']);

    opening = workspace.openWorkspaceFile('/w/new.qvworkspace');
    await shown('unsavedChanges');
    dialogs.answerDialog('unsavedChanges', 'discard');
    expect(await opening).toBe(true);
    expect(sources()).toEqual(['/w/b.log']);
  });

  it('marks entries whose log or session cannot be opened and brings up the manager', async () => {
    fake.core.handlers.open_file = () => { throw new Error('No such file or directory (os error 2)'); };
    files.set('/w/bad.qvworkspace', workspaceText([{ sourceFilePath: 'gone.log', sessionFilePath: 's.qvfilter' }]));
    expect(await workspace.openWorkspaceFile('/w/bad.qvworkspace')).toBe(true);
    expect(fileSession.workspaceFiles.value.map((e) => e.status)).toEqual(['missingFile']);
    expect(notes.map((n) => n[1])).toEqual([
      'Batch entry could not be opened — added as placeholder', 'Session could not be loaded for a batch entry',
      'Batch needs attention',
    ]);
  });

  it('runs the auto-run entries before it asks for attention', async () => {
    fake.core.handlers.ra_run = () => { notes.push(['run']); return { totalResults: 0, regexOps: 0, actionOps: 0, elapsedMs: 0 }; };
    fake.core.handlers.ra_get_tree = () => [{ id: 'root' }];
    files.set('/w/mixed.qvworkspace', workspaceText([
      { sourceFilePath: 'a.log', autoRun: true }, { sourceFilePath: 'b.log', sessionFilePath: 'gone.qvfilter' },
    ]));
    expect(await workspace.openWorkspaceFile('/w/mixed.qvworkspace')).toBe(true);
    const order = notes.map((n) => n[1] ?? n[0]);
    expect(order.indexOf('run')).toBeGreaterThanOrEqual(0);
    expect(order.indexOf('run')).toBeLessThan(order.indexOf('Batch needs attention'));
  });
});

describe('saving a workspace', () => {
  it('asks for a path without a folder, appends the extension, and is saved afterwards', async () => {
    await fileSession.addWorkspaceRow('/w/logs/a.log');
    fake.core.handlers['dialog.save'] = ({ defaultPath }) => (defaultPath === 'untitled.qvworkspace' ? '/w/x' : null);
    expect(await workspace.saveWorkspace()).toBe(true);
    expect(workspace.path.value).toBe('/w/x.qvworkspace');
    expect(JSON.parse(files.get('/w/x.qvworkspace')).entries[0].sourceFilePath).toBe('logs/a.log');
    expect(workspace.unsaved.value).toBe(false);
    fileSession.setEntryAutoRun(fileSession.workspaceFiles.value[0].fileId, true);
    expect(workspace.unsaved.value).toBe(true);
    expect(await workspace.saveWorkspace()).toBe(true);
    expect(fake.core.callsOf('dialog.save')).toHaveLength(1);
    expect(workspace.unsaved.value).toBe(false);
  });
});

describe('saving a workspace with unsaved sessions', () => {
  it('asks first; cancelling saves nothing, saving only the workspace leaves the session unsaved', async () => {
    await fileSession.addWorkspaceRow('/w/a.log');
    fake.trees.set(fileSession.workspaceFiles.value[0].sessionId, 'edited');
    fake.core.handlers['dialog.save'] = () => '/w/x';
    let saving = workspace.saveWorkspaceAs();
    expect((await shown('unsavedChanges')).text).toBe('1 session has unsaved filter changes. Save them before saving the workspace?');
    dialogs.hideDialog('unsavedChanges');
    await saving;
    expect(files.has('/w/x.qvworkspace')).toBe(false);

    saving = workspace.saveWorkspaceAs();
    await shown('unsavedChanges');
    dialogs.answerDialog('unsavedChanges', 'discard');
    await saving;
    expect(files.has('/w/x.qvworkspace')).toBe(true);
    expect(fake.sessionFiles.size).toBe(0);
  });
});

describe('a session file that does not exist', () => {
  it('is created blank under the typed path with the extension added, and a failed save keeps the tree', async () => {
    const fileId = await fileSession.addWorkspaceRow('/w/a.log');
    workspace.refreshDrafts();
    const { sessionId } = fileSession.workspaceFiles.value[0];
    fake.trees.set(sessionId, 'my tree');
    workspace.drafts.session[fileId] = '/w/new';
    const applying = workspace.applyRow(fileId);
    const props = await shown('sessionFileNotFound');
    await applying;
    expect(props.sessionPath).toBe('/w/new');

    const save = fake.core.handlers.ra_save;
    fake.core.handlers.ra_save = () => { throw new Error('Permission denied (os error 13)'); };
    expect(await props.createBlank()).toBe(false);
    expect(fake.trees.get(sessionId)).toBe('my tree');
    expect(notes.at(-1)).toEqual(['error', 'Could not create the session file', 'Permission denied (os error 13)']);
    expect(fake.trees.size).toBe(1); // the scratch session is gone

    fake.core.handlers.ra_save = save;
    expect(await props.createBlank()).toBe(true);
    expect(fake.sessionFiles.get('/w/new.qvfilter')).toBe('blank');
    expect(fake.trees.get(sessionId)).toBe('blank');
    expect(fileSession.workspaceFiles.value[0].sessionPath).toBe('/w/new.qvfilter');
    expect(workspace.drafts.session[fileId]).toBe('/w/new.qvfilter');
    expect(workspace.applyState(fileSession.workspaceFiles.value[0])).toBe('applied');
  });
});

describe('applying a row of the workspace table', () => {
  let first;
  let second;
  beforeEach(async () => {
    first = await fileSession.addWorkspaceRow('/w/a.log');
    second = await fileSession.addWorkspaceRow('/w/b.log');
    workspace.refreshDrafts();
  });
  const entryOf = (fileId) => fileSession.workspaceFiles.value.find((e) => e.fileId === fileId);
  const stateOf = (fileId) => workspace.applyState(entryOf(fileId));

  it('keeps only the applied row of two edited ones', async () => {
    expect([stateOf(first), stateOf(second)]).toEqual(['applied', 'applied']);
    workspace.drafts.source[first] = ' /w/c.log ';
    workspace.drafts.source[second] = '/w/d.log';
    expect([stateOf(first), stateOf(second)]).toEqual(['pending', 'pending']);
    await workspace.applyRow(first);
    expect(sources()).toEqual(['/w/c.log', '/w/b.log']);
    const replaced = fileSession.workspaceFiles.value[0].fileId;
    expect(workspace.drafts.source[replaced]).toBe('/w/c.log');
    expect(workspace.drafts.source[second]).toBe('/w/b.log');
    expect(stateOf(second)).toBe('applied');
  });

  it('blocks a row without a source and changes nothing', async () => {
    workspace.drafts.source[first] = '   ';
    expect(stateOf(first)).toBe('missing');
    await workspace.applyRow(first);
    expect(notes).toEqual([['warn', 'Workspace apply blocked', 'Please specify a log file before applying. (Session file is optional.)']]);
    expect(sources()).toEqual(['/w/a.log', '/w/b.log']);
  });

  it('loads a session file that exists, and an emptied session edit detaches it but keeps the tree', async () => {
    fake.sessionFiles.set('/w/s.qvfilter', 'saved tree');
    workspace.drafts.session[first] = '/w/s.qvfilter';
    await workspace.applyRow(first);
    expect(entryOf(first).sessionPath).toBe('/w/s.qvfilter');
    expect(fake.trees.get(entryOf(first).sessionId)).toBe('saved tree');
    workspace.drafts.session[first] = '';
    expect(stateOf(first)).toBe('pending');
    await workspace.applyRow(first);
    expect(entryOf(first).sessionPath).toBeNull();
    expect(fake.trees.get(entryOf(first).sessionId)).toBe('saved tree');
    expect(stateOf(first)).toBe('applied');
  });
});

describe('entries from the New Session dialog and the Recent pane', () => {
  it('saves a new blank session under the path with the extension added and records the recent item', async () => {
    const preferences = (await import('../src/stores/preferences.js')).usePreferences();
    const creating = workspace.openNewSession();
    await shown('newSession');
    dialogs.answerDialog('newSession', { sourceType: 'file', sourceValue: '/w/a.log', sessionMode: 'new', sessionPath: '/w/s' });
    await creating;
    expect(fileSession.workspaceFiles.value[0].sessionPath).toBe('/w/s.qvfilter');
    expect(fake.sessionFiles.get('/w/s.qvfilter')).toBe('blank');
    expect(preferences.recentItems.value[0]).toMatchObject({ kind: 'logSession', logPath: '/w/a.log', sessionPath: '/w/s.qvfilter' });
  });

  it('a session saved from its tab reaches the entry, Recent and the workspace row, as the close prompt\'s save does', async () => {
    const preferences = (await import('../src/stores/preferences.js')).usePreferences();
    const fileId = await fileSession.addWorkspaceRow('/w/a.log');
    workspace.refreshDrafts();
    const [entry] = fileSession.workspaceFiles.value;
    expect(workspace.applyState(entry)).toBe('applied');
    workspace.sessionFileSaved(fileId, '/w/t.qvfilter');
    const [saved] = fileSession.workspaceFiles.value;
    expect(saved).toMatchObject({ sessionPath: '/w/t.qvfilter', dirty: false });
    expect(workspace.drafts.session[fileId]).toBe('/w/t.qvfilter');
    expect(workspace.applyState(saved)).toBe('applied');
    expect(preferences.recentItems.value[0]).toMatchObject({ kind: 'logSession', logPath: '/w/a.log', sessionPath: '/w/t.qvfilter' });
  });

  it('a recent item already open is brought up, not added again', async () => {
    fake.sessionFiles.set('/w/s.qvfilter', 'tree');
    const selected = [];
    workspace = (await import('../src/workspace/workspaceController.js')).createWorkspace({
      fileSession, preferences: (await import('../src/stores/preferences.js')).usePreferences(), notify: () => {},
      layout: {
        clearEditorDirty: () => {}, bumpExternalLoad: () => {}, leaveHome: () => {}, goHome: () => {},
        selectEntryTab: (id) => selected.push(id), isHeadless: () => false, unsavedSessions: async () => [],
      },
    });
    const item = { kind: 'logSession', logPath: '/w/a.log', sessionPath: '/w/s.qvfilter', label: 'a.log' };
    await workspace.openRecentItem(item);
    const [entry] = fileSession.workspaceFiles.value;
    fileSession.setEntryOpenByDefault(entry.fileId, false);
    await workspace.openRecentItem(item);
    expect(fileSession.workspaceFiles.value).toHaveLength(1);
    expect(fileSession.workspaceFiles.value[0].openByDefault).toBe(true);
    expect(selected).toEqual([entry.workspaceId]);
    await workspace.openRecentItem({ ...item, sessionPath: null });
    expect(fileSession.workspaceFiles.value).toHaveLength(2);
  });

  it('a recent item whose log changed on disk reads it anew in the same entry, keeping its session', async () => {
    const item = { kind: 'logSession', logPath: '/w/a.log', sessionPath: null, label: 'a.log' };
    await workspace.openRecentItem(item);
    const [before] = fileSession.workspaceFiles.value;
    await workspace.openRecentItem(item);
    expect(fake.core.callsOf('open_file')).toHaveLength(1);

    fake.changedOnDisk.add(before.fileId);
    await workspace.openRecentItem(item);
    const [after] = fileSession.workspaceFiles.value;
    expect(fileSession.workspaceFiles.value).toHaveLength(1);
    expect(fake.core.callsOf('open_file').map((c) => c.args.path)).toEqual(['/w/a.log', '/w/a.log']);
    expect(after.fileId).not.toBe(before.fileId);
    expect(after).toMatchObject({ workspaceId: before.workspaceId, sessionId: before.sessionId, status: 'ready' });
    expect(fake.core.callsOf('ra_reset_for_file').at(-1).args).toEqual({ sessionId: before.sessionId, fileId: after.fileId });
    expect(fake.core.callsOf('close_file').at(-1).args).toEqual({ fileId: before.fileId });
    expect(fileSession.activeFileId.value).toBe(after.fileId);
    expect(notes).toEqual([]);
  });

  it('a command typed into the New Session dialog needs no consent question', async () => {
    const { consent } = await import('../src/workspace/workspaceController.js');
    const creating = workspace.openNewSession();
    await shown('newSession');
    dialogs.answerDialog('newSession', { sourceType: 'command', sourceValue: 'seq 1 9', sessionMode: 'new', sessionPath: null });
    await creating;
    expect(fileSession.workspaceFiles.value[0]).toMatchObject({ sourceType: 'command', sourcePath: 'seq 1 9' });
    expect(consent.hasConsent('seq 1 9')).toBe(true);
  });

  it('opens a recent log whose session file is gone, warns, and keeps the item with its session path', async () => {
    const preferences = (await import('../src/stores/preferences.js')).usePreferences();
    const item = { kind: 'logSession', logPath: '/w/a.log', sessionPath: '/w/gone.qvfilter', label: 'a.log' };
    await workspace.openRecentItem(item);
    expect(sources()).toEqual(['/w/a.log']);
    expect(fileSession.workspaceFiles.value[0].sessionPath).toBeNull();
    expect(notes).toEqual([['warn', 'Session file not found', '/w/gone.qvfilter']]);
    expect(preferences.recentItems.value[0]).toMatchObject({ logPath: '/w/a.log', sessionPath: '/w/gone.qvfilter' });
  });
});
