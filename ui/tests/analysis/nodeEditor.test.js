import { describe, it, expect } from 'vitest';
import { capturingGroupOpenings, remapCaptureGroups } from '../../src/analysis/editor/captureGroups.js';
import {
  editorTitle, expandMacros, fieldsFromNode, isDirty, lineFieldValue, snapshotOf, tableConfigOf,
} from '../../src/analysis/editor/editorFields.js';

const action = (group, more = {}) => ({ id: `a${group}`, captureGroup: group, captureRef: String(group), ...more });

describe('line range fields', () => {
  it.each([['12abc', 12], ['abc', null], ['  7 ', 7], ['', null], ['   ', null], ['-3', null], ['0042', 42]])(
    '%j is sent as %j', (text, value) => expect(lineFieldValue(text)).toBe(value));
});

describe('capturing groups', () => {
  it.each([
    ['(a)(b)', 2], ['(?:a)(b)', 1], ['(?<name>a)(?P<n2>b)', 2], ['\\(a\\)(b)', 1], ['[(](b)', 1],
    ['[[(]](b)', 1], ['(?=x)(?!y)(?<=z)(?<!w)', 0], ['(?i)(a)', 1], ['(?im:a)(b)', 1],
  ])('%s has %i', (pattern, n) => expect(capturingGroupOpenings(pattern)).toHaveLength(n));

  it('moves actions behind an inserted group and reports the shift', () => {
    const { actions, notice } = remapCaptureGroups('(a)(b)', '(a)x(y)(b)', [action(1), action(2, { captureRef: '2.1' })]);
    expect(actions.map((a) => [a.captureGroup, a.captureRef])).toEqual([[1, '1'], [3, '3.1']]);
    expect(notice).toEqual({ level: 'info', summary: 'Capture groups auto-shifted',
      detail: 'Action assignments updated to match the new capture group positions (2 → 3 groups).' });
  });

  it('keeps an action whose group opens inside the common prefix', () => {
    const { actions } = remapCaptureGroups('(a)(b)', '(a)(x)(b)', [action(2)]);
    expect(actions[0].captureGroup).toBe(2);
  });

  it('removes actions of groups that are gone, also inside conditional branches', () => {
    const conditional = action(3, { params: { trueActions: [action(1)], falseActions: [action(3)] } });
    const { actions, notice } = remapCaptureGroups('(a)(b)(c)', 'x(c)', [action(1), action(2), conditional]);
    expect(actions).toHaveLength(1);
    expect(actions[0].captureGroup).toBe(1);
    expect(actions[0].params.trueActions).toEqual([]);
    expect(actions[0].params.falseActions[0].captureGroup).toBe(1);
    expect(notice.summary).toBe('Capture groups remapped');
    expect(notice.detail).toBe('Action assignments updated. 3 action(s) removed because their capture group no longer exists.');
  });

  it('reports an ambiguous shift and keeps the actions', () => {
    const before = [action(1)];
    const { actions, notice } = remapCaptureGroups('(?:a)(b)', '(a)(b)', before);
    expect(actions).toBe(before);
    expect(notice.summary).toBe('Capture group count changed');
    expect(notice.detail).toContain('Groups changed from 1 to 2 but the shift is ambiguous');
  });
});

describe('editor fields', () => {
  const node = {
    id: 'node_1', parentId: 'root', searchPattern: 'ERROR (\\d+)', replacePattern: '', summary: 'errors', searchType: 'ripGrep',
    resultView: 'text', context: { linesBefore: 0, linesAfter: 0, concatenate: false }, range: { startLine: 10 },
    window: { startToken: '', endToken: 'x' }, mappingActions: [],
  };

  it('loads a node, opening only the constraints it really has', () => {
    const f = fieldsFromNode(node, null);
    expect(f).toMatchObject({ pattern: 'ERROR (\\d+)', label: 'errors', searchType: 'ripGrep', resultView: 'text' });
    expect(f.context).toBeNull();
    expect(f.window).toBeNull();
    expect(f.range).toEqual({ startLine: '10', endLine: '' });
    expect(fieldsFromNode({ id: 'n' }, null)).toMatchObject({ searchType: 'pcre2', resultView: 'text', pattern: '' });
  });

  it('sees a change in a text, a list or a constraint, and none after a fresh snapshot', () => {
    const f = fieldsFromNode(node, null);
    const snap = snapshotOf(f);
    expect(isDirty(f, snap)).toBe(false);
    f.extraPatterns.push('');
    expect(isDirty(f, snap)).toBe(true);
    f.extraPatterns.pop();
    f.range.endLine = '50';
    expect(isDirty(f, snap)).toBe(true);
  });

  it('builds a table configuration only from matching headers and refs', () => {
    const f = fieldsFromNode(node, null);
    Object.assign(f, { columnHeaders: 'Code; Text', captureRefs: '1;2', sortTypes: ' Hex ;string', tableName: ' T ' });
    expect(tableConfigOf(f)).toEqual({
      tableName: 'T', columns: [{ header: 'Code', captureRef: '1', sortType: 'hex' }, { header: 'Text', captureRef: '2' }],
      viewState: null, subRowMode: false,
    });
    f.captureRefs = '1';
    expect(tableConfigOf(f)).toBeNull();
  });

  it('expands macros up to ten passes', () => {
    expect(expandMacros('${a}-${a}', { a: '${b}', b: 'x' })).toBe('x-x');
    expect(expandMacros('${loop}', { loop: '${loop}y' })).toBe(`\${loop}${'y'.repeat(10)}`);
  });
});

describe('editor heading', () => {
  it.each([['root', 'Filters Definitions'], ['graph', 'Chart'], ['report', 'Report'], ['reportTemplate', 'Report Template'],
    ['reportGenerated', 'Generated Report'], ['llmHistory', 'Search / Replace']])('%s reads %s', (kind, title) => {
    expect(editorTitle(kind)).toBe(title);
  });
});
