import { describe, it, expect } from 'vitest';
import {
  folderOf, resolvePath, relativizePath, isAbsolutePath, buildWorkspaceText, parseWorkspaceText,
  withWorkspaceExtension, workspaceFingerprint, hasUnsavedWorkspaceChanges,
} from '../src/workspace/workspaceFormat.js';
import { createConsent } from '../src/workspace/consent.js';

const entry = (fields) => ({
  sourceType: 'file', sourcePath: '/home/u/w/logs/a.log', sessionPath: null,
  enabled: true, openByDefault: true, autoRun: false, includeInBatch: true, ...fields,
});

describe('path rules', () => {
  it.each([
    ['/home/u/w/logs/a.log', '/home/u/w', 'logs/a.log'],
    ['/home/u/w/logs/a.log', '/home/u/w/', 'logs/a.log'],
    ['/var/log/b.log', '/home/u/w', '/var/log/b.log'],
    ['/home/u/wx/a.log', '/home/u/w', '/home/u/wx/a.log'],
    ['C:\\ws\\logs\\a.log', 'C:/ws', 'logs/a.log'],
    ['/home/u/w/../x.log', '/home/u/w', '../x.log'],
    ['/a/b.log', '.', '/a/b.log'],
  ])('relativizePath(%j, %j) is %j', (path, folder, stored) => {
    expect(relativizePath(path, folder)).toBe(stored);
  });

  it.each([
    ['logs/a.log', '/home/u/w', '/home/u/w/logs/a.log'],
    ['logs/a.log', folderOf('C:\\ws\\x.qvworkspace'), 'C:/ws/logs/a.log'],
    ['logs\\a.log', 'C:/ws/', 'C:/ws/logs/a.log'],
    ['../x/./a.log', '/home/u/w', '/home/u/w/../x/./a.log'],
    ['/var/log/b.log', '/home/u/w', '/var/log/b.log'],
    ['d:\\logs\\b.log', '/home/u/w', 'd:/logs/b.log'],
    ['a.log', '.', 'a.log'],
    ['a.log', '', 'a.log'],
  ])('resolvePath(%j, %j) is %j', (stored, folder, path) => {
    expect(resolvePath(stored, folder)).toBe(path);
  });

  it('takes the folder up to the last separator, "." when there is none or only the first', () => {
    expect(folderOf('/home/u/w/x.qvworkspace')).toBe('/home/u/w');
    expect(folderOf('C:\\ws\\x.qvworkspace')).toBe('C:/ws');
    expect(folderOf('/x.qvworkspace')).toBe('.');
    expect(folderOf('x.qvworkspace')).toBe('.');
    expect(isAbsolutePath('C:\\x')).toBe(true);
    expect(isAbsolutePath('C:x')).toBe(false);
    expect(isAbsolutePath('logs/a.log')).toBe(false);
  });

  it('adds the workspace extension unless one of the two is there in any case', () => {
    expect(withWorkspaceExtension('/w/x')).toBe('/w/x.qvworkspace');
    expect(withWorkspaceExtension('/w/X.QVBATCH')).toBe('/w/X.QVBATCH');
    expect(withWorkspaceExtension('/w/x.qvworkspace')).toBe('/w/x.qvworkspace');
  });
});

describe('workspace file text', () => {
  it('writes the saved entries only, relative paths inside the folder, 2 blanks, no final line feed', () => {
    const text = buildWorkspaceText('/home/u/w/x.qvworkspace', [
      entry({ sessionPath: '/home/u/w/s/a.qvfilter', autoRun: true }),
      entry({ sourceType: 'command', sourcePath: 'seq 1 3', enabled: false }),
      entry({ sourcePath: '/var/log/b.log', includeInBatch: false }),
    ]);
    expect(text).toBe(`{
  "version": 2,
  "entries": [
    {
      "sourceType": "file",
      "sourceFilePath": "logs/a.log",
      "sessionFilePath": "s/a.qvfilter",
      "enabled": true,
      "openByDefault": true,
      "autoRun": true
    },
    {
      "sourceType": "command",
      "sourceCommand": "seq 1 3",
      "enabled": false,
      "openByDefault": true,
      "autoRun": false
    }
  ]
}`);
    expect(parseWorkspaceText('/home/u/w/x.qvworkspace', text).entries).toEqual([
      { sourceType: 'file', sourceValue: '/home/u/w/logs/a.log', sessionFilePath: '/home/u/w/s/a.qvfilter',
        enabled: true, openByDefault: true, autoRun: true },
      { sourceType: 'command', sourceValue: 'seq 1 3', enabled: false, openByDefault: true, autoRun: false },
    ]);
  });

  it('reads versions 1 and 2 with defaults, trims, and drops elements without a source', () => {
    const doc = {
      version: 1,
      extra: 'ignored',
      entries: [
        { sourceType: 'weird', sourceFilePath: '  logs/a.log ', sessionFilePath: false },
        { sourceType: 'command', sourceCommand: '   ' },
        { sourceType: 'file', sourceFilePath: null },
        { sourceType: 'command', sourceCommand: 42, enabled: 0, autoRun: 'yes' },
        null,
      ],
    };
    const read = parseWorkspaceText('C:\\ws\\x.qvbatch', JSON.stringify(doc));
    expect(read.sourcePath).toBe('C:/ws/x.qvbatch');
    expect(read.baseDir).toBe('C:/ws');
    expect(read.entries).toEqual([
      { sourceType: 'file', sourceValue: 'C:/ws/logs/a.log', enabled: true, openByDefault: true, autoRun: false },
      { sourceType: 'command', sourceValue: '42', enabled: false, openByDefault: true, autoRun: true },
    ]);
  });

  it.each([
    [{ version: 3, entries: [] }, 'Unsupported batch workspace version: 3'],
    [{ entries: [] }, 'Unsupported batch workspace version: undefined'],
    [{ version: '2', entries: [] }, 'Unsupported batch workspace version: 2'],
    [{ version: 2, entries: {} }, 'Invalid batch workspace: entries must be an array'],
  ])('refuses %j', (doc, message) => {
    expect(() => parseWorkspaceText('/w/x.qvworkspace', JSON.stringify(doc))).toThrow(message);
  });
});

describe('unsaved workspace changes', () => {
  const saved = (path, entries) => ({ hasPath: true, path, entries, savedFingerprint: workspaceFingerprint(path, entries) });

  it('follows the saved entries and the path once the workspace has a path', () => {
    const entries = [entry({}), entry({ sourcePath: '/b.log', includeInBatch: false })];
    const state = saved('/w/x.qvworkspace', entries);
    expect(hasUnsavedWorkspaceChanges(state)).toBe(false);
    expect(hasUnsavedWorkspaceChanges({ ...state, entries: [entries[0], { ...entries[1], autoRun: true }] })).toBe(false);
    expect(hasUnsavedWorkspaceChanges({ ...state, entries: [{ ...entries[0], autoRun: true }, entries[1]] })).toBe(true);
    expect(hasUnsavedWorkspaceChanges({ ...state, entries: [{ ...entries[0], sessionPath: '/s.qvfilter' }] })).toBe(true);
    expect(hasUnsavedWorkspaceChanges({ ...state, path: '/w/y.qvworkspace' })).toBe(true);
  });

  it('is never unsaved without a path or without saved entries, always before the first save', () => {
    const entries = [entry({})];
    expect(hasUnsavedWorkspaceChanges({ hasPath: false, path: null, entries, savedFingerprint: null })).toBe(false);
    expect(hasUnsavedWorkspaceChanges({ hasPath: true, path: '/w', entries: [entry({ includeInBatch: false })], savedFingerprint: null }))
      .toBe(false);
    expect(hasUnsavedWorkspaceChanges({ hasPath: true, path: '/w', entries, savedFingerprint: null })).toBe(true);
  });
});

describe('consent', () => {
  it('lets a command allowed once run one time, and a trusted one every time', () => {
    const c = createConsent();
    expect(c.hasConsent('ls')).toBe(false);
    expect(c.consumeConsent('ls')).toBe(false);
    c.recordConsent('ls', 'allowOnce');
    expect(c.hasConsent('ls')).toBe(true);
    expect(c.consumeConsent('ls')).toBe(true);
    expect(c.hasConsent('ls')).toBe(false);
    expect(c.consumeConsent('ls')).toBe(false);

    c.recordConsent('seq 1 3', 'allowOnce');
    c.recordConsent('seq 1 3', 'trust');
    c.recordConsent('seq 1 3', 'allowOnce');
    expect([c.consumeConsent('seq 1 3'), c.consumeConsent('seq 1 3')]).toEqual([true, true]);
    c.recordConsent('rm x', 'cancel');
    expect(c.hasConsent('rm x')).toBe(false);
  });
});
