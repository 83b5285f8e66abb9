import { describe, it, expect } from 'vitest';
import { installFakeCore } from '../fakeCore.js';
import {
  loadMacroRows, markerDescriptionText, markerNodeLabel, markerPositionText, storedVariableName, variableTypeLabel,
} from '../../src/analysis/dialogs/sessionLists.js';

describe('variables dialog', () => {
  it.each([
    ['myVar', '%g:myVar%'], [' %myVar% ', '%g:myVar%'], ['g:myVar', '%g:myVar%'], ['l: myVar', '%g:myVar%'], ['U:myVar', '%g:myVar%'],
    ['% g:myVar %', '%g:myVar%'], ['L:Count', '%g:Count%'], ['%', '%g:%%'], ['%%%', '%g:%%'],
    ['g:', null], ['%g:%', null], ['   ', null], ['%%', '%g:%%%'],
  ])('%j is stored as %j', (input, stored) => expect(storedVariableName(input)).toBe(stored));

  it('shows the three known types by name and any other as it is', () => {
    expect(['mapping', 'user', 'system', 'weird'].map(variableTypeLabel)).toEqual(['Transformation', 'User', 'System', 'weird']);
  });
});

describe('marker table', () => {
  it('shows root markers as file lines and the others as rows, 1-based', () => {
    expect(markerPositionText({ nodeId: 'root', lineIndex: 0 })).toBe('Line 1');
    expect(markerPositionText({ nodeId: 'node_3', lineIndex: 4 })).toBe('Row 5');
    expect(markerNodeLabel({ root: 'Root File' }, 'node_9')).toBe('node_9');
    expect(markerDescriptionText({ description: '' })).toBe('(no description)');
  });
});

describe('regex macros dialog', () => {
  it('checks each non-empty fragment on its own and flags those that do not compile', async () => {
    const core = installFakeCore({
      ra_get_regex_macros: () => ({ empty: '', bad: '(a', ok: '\\d+' }),
      ra_test_regex: ({ pattern }) => ({ matched: false, error: pattern === '(a' ? 'missing )' : null }),
    });
    expect(await loadMacroRows('s1')).toEqual([
      { name: 'empty', pattern: '', error: null }, { name: 'bad', pattern: '(a', error: 'missing )' }, { name: 'ok', pattern: '\\d+', error: null },
    ]);
    expect(core.callsOf('ra_test_regex').map((c) => c.args)).toEqual([{ pattern: '(a', text: '' }, { pattern: '\\d+', text: '' }]);
  });
});
