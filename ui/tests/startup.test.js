import { describe, it, expect, beforeEach, vi } from 'vitest';
import { installFakeCore, failWith } from './fakeCore.js';
import { formatBytes, fileNameOf, sourceNameOf } from '../src/layout/formatting.js';

beforeEach(() => {
  vi.resetModules();
});

describe('bootstrap', () => {
  it('fills an empty report folder from the core and saves it at once', async () => {
    const core = installFakeCore({
      prefs_load: () => ({ schema_version: 1, data: { reportDirectory: '  ', viewFontSize: 15 } }),
      prefs_path: () => '/home/u/.config/quorvane/preferences.json',
      default_report_directory: () => '/home/u/Documents/Quorvane Reports',
      prefs_save: () => null,
    });
    const { loadStartupPreferences } = await import('../src/bootstrap.js');
    const prefs = (await import('../src/stores/preferences.js')).usePreferences();
    await loadStartupPreferences();
    expect(prefs.prefsPath.value).toBe('/home/u/.config/quorvane/preferences.json');
    expect(prefs.viewFontSize.value).toBe(15);
    expect(core.callsOf('prefs_save').map((c) => c.args.prefs.data.reportDirectory))
      .toEqual(['/home/u/Documents/Quorvane Reports']);
  });

  it('a blank default folder leaves the folder empty and saves nothing; failures skip only their step', async () => {
    const core = installFakeCore({
      prefs_load: failWith('Preferences file is not valid JSON: expected value at line 1 column 1'),
      prefs_path: failWith('No home folder'),
      default_report_directory: () => '   ',
      prefs_save: () => null,
    });
    const { loadStartupPreferences } = await import('../src/bootstrap.js');
    const prefs = (await import('../src/stores/preferences.js')).usePreferences();
    await loadStartupPreferences();
    expect(prefs.reportDirectory.value).toBe('');
    expect(prefs.prefsPath.value).toBe('');
    expect(core.callsOf('prefs_save')).toHaveLength(0);
    expect(core.callsOf('default_report_directory')).toHaveLength(1);
  });

  it.each([[0, false], [null, false], ['9000', false], [9000, true]])(
    'test_mode_status %j turns test mode on: %j', async (answer, on) => {
      installFakeCore({ test_mode_status: () => answer });
      const { detectTestMode } = await import('../src/bootstrap.js');
      const bridge = await import('../src/bridge/invoke.js');
      await detectTestMode();
      expect(bridge.isTestMode()).toBe(on);
    },
  );
});

describe('index progress', () => {
  it('follows progress events and clears only on the ready event of the same file', async () => {
    const core = installFakeCore({});
    const { startIndexProgressListeners } = await import('../src/stores/indexProgress.js');
    const store = (await import('../src/stores/fileSession.js')).useFileSession();
    const stop = await startIndexProgressListeners();
    expect(await startIndexProgressListeners()).toBe(stop);
    const progress = { fileId: 'f1', bytesProcessed: 1536, bytesTotal: 2097152, linesSoFar: 12, maxLineLengthSoFar: 80 };
    core.emit('file://index-progress', progress);
    expect(store.indexProgress.value).toEqual({ ...progress, fraction: 1536 / 2097152 });
    core.emit('file://index-ready', { fileId: 'f2' });
    expect(store.indexProgress.value).not.toBeNull();
    core.emit('file://index-progress', { ...progress, bytesTotal: 0 });
    expect(store.indexProgress.value.fraction).toBe(0);
    core.emit('file://index-progress', { ...progress, bytesProcessed: 5000, bytesTotal: 4000 });
    expect(store.indexProgress.value.fraction).toBe(1);
    core.emit('file://index-ready', { fileId: 'f1' });
    expect(store.indexProgress.value).toBeNull();
    stop();
    core.emit('file://index-progress', progress);
    expect(store.indexProgress.value).toBeNull();
  });

  it('leaves no progress behind for a file indexed while the listeners register', async () => {
    const core = installFakeCore({});
    const { startIndexProgressListeners } = await import('../src/stores/indexProgress.js');
    const store = (await import('../src/stores/fileSession.js')).useFileSession();
    const started = startIndexProgressListeners();
    core.emit('file://index-progress', { fileId: 'f1', bytesProcessed: 10, bytesTotal: 10, linesSoFar: 1 });
    core.emit('file://index-ready', { fileId: 'f1' });
    (await started)();
    expect(store.indexProgress.value).toBeNull();
  });
});

describe('launch handling', () => {
  async function launch(config, handlers = {}, ctxExtras = {}) {
    const core = installFakeCore({
      get_launch_config: () => config, headless_log_error: () => null, exit_app: () => null, ...handlers,
    });
    const { handleLaunch } = await import('../src/layout/launch.js');
    const prefs = (await import('../src/stores/preferences.js')).usePreferences();
    const notes = [];
    const opened = [];
    await handleLaunch({
      preferences: prefs,
      notify: (...n) => notes.push(n),
      openLogWithSession: async (log, session) => {
        opened.push([log, session]);
        if (session.includes('missing')) throw new Error(`Session file not found: ${session}`);
      },
      openWorkspaceFile: async (path) => {
        opened.push([path]);
        return !path.includes('missing');
      },
      setHeadless: () => {},
      ...ctxExtras,
    });
    return { core, prefs, notes, opened };
  }

  const base = { mode: 'normal', headless: false, reportDir: null, spillEnabled: null, spillDir: null, spillThreshold: null };

  it('applies the overrides of the command line, a blank report folder excepted', async () => {
    let r = await launch({ ...base, reportDir: '  ', spillEnabled: true, spillThreshold: 250 });
    expect(r.prefs.reportDirectory.value).toBe('');
    expect(r.prefs.spillEnabled.value).toBe(true);
    expect(r.prefs.spillThreshold.value).toBe(250);
    vi.resetModules();
    r = await launch({ ...base, reportDir: ' /tmp/r ' });
    expect(r.prefs.reportDirectory.value).toBe('/tmp/r');
    expect(r.core.callsOf('prefs_save')).toHaveLength(0);
  });

  it('opens the log file with its session in a windowed launch and reports its failure', async () => {
    const ok = await launch({ ...base, mode: 'guiLogSession', logfile: '/l/a.log', session: '/s/a.qvfilter' });
    expect(ok.opened).toEqual([['/l/a.log', '/s/a.qvfilter']]);
    expect(ok.notes).toEqual([]);
    vi.resetModules();
    const bad = await launch({ ...base, mode: 'guiLogSession', logfile: '/l/a.log', session: '/s/missing.qvfilter' });
    expect(bad.core.callsOf('headless_log_error')[0].args).toEqual({ message: 'Session file not found: /s/missing.qvfilter' });
    expect(bad.notes).toEqual([['error', 'Could not open startup workspace', 'Session file not found: /s/missing.qvfilter']]);
    expect(bad.core.callsOf('exit_app')).toHaveLength(0);
  });

  it('opens the workspace file of a windowed launch; what it reports is the end', async () => {
    const r = await launch({ ...base, mode: 'guiBatchFile', batchfile: '/w/missing.qvworkspace' });
    expect(r.opened).toEqual([['/w/missing.qvworkspace']]);
    expect(r.notes).toEqual([]);
    expect(r.core.callsOf('headless_log_error')).toHaveLength(0);
  });

  it('a headless batch ends with the code of its run, with the tool server too', async () => {
    const cases = [
      { mcpMode: true, succeeded: true, code: 0 },
      { mcpMode: true, succeeded: false, code: 1 },
      { mcpMode: false, succeeded: true, code: 0 },
    ];
    for (const { mcpMode, succeeded, code } of cases) {
      vi.resetModules();
      const r = await launch({ ...base, mode: 'headlessBatchFile', headless: true, mcpMode, batchfile: '/w/a.qvworkspace' },
        {}, { runHeadless: async () => succeeded });
      expect(r.core.callsOf('exit_app').map((c) => c.args), JSON.stringify({ mcpMode, succeeded })).toEqual([{ code }]);
    }
  });

  it('a page loaded again after its web process died opens nothing a second time', async () => {
    let ran = 0;
    const r = await launch({ ...base, mode: 'headlessLogSession', headless: true, logfile: '/l/a.log', session: '/s/a.qvfilter' },
      {}, { restarted: true, runHeadless: async () => { ran += 1; return true; } });
    expect(r.opened).toEqual([]);
    expect(ran).toBe(0);
    expect(r.core.callsOf('exit_app')).toHaveLength(0);
  });

  it('a headless launch that cannot do its work logs it and exits with code 1', async () => {
    const r = await launch({ ...base, mode: 'headlessBatchFile', headless: true, batchfile: '/w/missing.qvworkspace' });
    expect(r.core.callsOf('headless_log_error').map((c) => c.args.message))
      .toEqual(['Workspace could not be opened or contained no loadable sessions.']);
    expect(r.core.callsOf('exit_app')[0].args).toEqual({ code: 1 });
    expect(r.notes).toEqual([]);
  });

  it('a mode without its paths leaves the home screen', async () => {
    const r = await launch({ ...base, mode: 'guiLogSession', logfile: '/l/a.log', session: null });
    expect(r.opened).toEqual([]);
    expect(r.core.calls.map((c) => c.command)).toEqual(['get_launch_config']);
  });
});

describe('texts', () => {
  it.each([
    [1536, '1.50 KB'], [2097152, '2.00 MB'], [5368709120, '5.00 GB'], [0, '0 B'], [1023, '1023 B'], [1024, '1.00 KB'],
    [153600, '150 KB'], [15360, '15.0 KB'], [-1, '?'], [NaN, '?'], ['12', '?'], [1125899906842624, '1024 TB'],
  ])('formatBytes(%j) is %j', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it.each([['/a/b/c.log', 'c.log'], ['C:\\logs\\x.txt', 'x.txt'], ['/a/dir/', 'dir'], ['plain', 'plain']])(
    'fileNameOf(%j) is %j', (path, name) => {
      expect(fileNameOf(path)).toBe(name);
    },
  );

  it.each([
    ['/var/log/app.log', 'app.log'],
    ['[command] cat /var/log/a.log; exit 3', '[command] cat /var/log/a.log; exit 3'],
    ['[commands]/x.log', 'x.log'],
    [undefined, ''],
  ])('sourceNameOf(%j) is %j', (path, name) => {
    expect(sourceNameOf(path)).toBe(name);
  });
});
