import { describe, it, expect } from 'vitest';
import { previewAutosavePath, variableMenuEntries } from '../../src/reports/autosavePath.js';

const ctx = {
  reportDir: '/home/u/Reports//', logFilePath: 'C:\\logs\\app:1.log', sessionFilePath: null,
  variables: [{ name: '%g:host%', value: 'web/01' }, { name: '%g:empty%', value: '' }], username: 'preview_user',
  now: new Date(2026, 0, 5, 7, 3),
};

describe('auto-save path preview', () => {
  it.each([
    ['{{report_autosave:reportDir}}/x.pdf', '/home/u/Reports/x.pdf'],
    ['{{report_autosave:logFilename}}', 'app_1.log'],
    ['{{report_autosave:sessionFilename}}', 'unsaved.qvsession'],
    ['{{report_autosave:date}}_{{report_autosave:time}}', '2026_01_05_07_03'],
    ['{{report_autosave:username}}', 'preview_user'],
    ['{{report_autosave:globalVar name="host"}}', 'web/01'],
    ['{{report_autosave:globalVar name="%g:host%"}}', 'web/01'],
    ['{{report_autosave:globalVar name="empty"}}-{{report_autosave:globalVar name="g:missing"}}', '[empty]-[missing]'],
  ])('expands %s', (pattern, expected) => {
    expect(previewAutosavePath(pattern, ctx)).toBe(expected);
  });

  it('labels variables by their bare name and cuts long values', () => {
    expect(variableMenuEntries([{ name: '%g:status%', value: 'x'.repeat(30) }, { name: '%g:none%', value: '' }])).toEqual([
      { label: `status (= ${'x'.repeat(24)}…)`, tag: '{{report_autosave:globalVar name="status"}}' },
      { label: 'none', tag: '{{report_autosave:globalVar name="none"}}' },
    ]);
  });
});
