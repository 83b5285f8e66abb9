import { describe, expect, it } from 'vitest';
import {
  captureKey, createIdMaker, deleteAt, loadActions, moveWithinCapture, pasteAction, reassignGroup,
} from '../../src/analysis/actions/actionList.js';
import {
  applyCrcPreset, canSave, canonicalVarName, changeCrcWidth, formOf, operatorForMode, conditionOperators, paramsOf,
  polynomialTerms, withDetectedRefs,
} from '../../src/analysis/actions/actionForm.js';
import { kindsForKey } from '../../src/analysis/actions/actionKinds.js';
import { buildMappingTree } from '../../src/analysis/actions/mappingTree.js';
import { useActionEditing } from '../../src/analysis/actions/useActionEditing.js';

const act = (id, captureRef, actionType, params = {}) => ({ id, captureGroup: Number.parseInt(captureRef, 10) || 0, captureRef, actionType, params });
const keys = (list) => list.map(captureKey);
const newId = createIdMaker('local_');

describe('the working list of actions', () => {
  it('gives a repeated id a fresh one and a blank ref the group number', () => {
    const list = loadActions([act('a', '1', 'toUpper'), { ...act('a', '', 'toLower'), captureGroup: 3 }], newId);
    expect(list[0].id).toBe('a');
    expect(list[1].id).toMatch(/^local_\d+_\d+_[0-9a-z]{6}$/);
    expect(list[1].captureRef).toBe('3');
  });

  it('deletes a duplicate with the actions on the slots no other duplicate provides', () => {
    const only = [act('d', '1', 'duplicate', { amount: 2 }), act('x', '1.1', 'toUpper'), act('y', '1.2', 'toUpper'), act('z', '2', 'abs')];
    deleteAt(only, 0);
    expect(keys(only)).toEqual(['2']);

    const two = [act('d1', '1', 'duplicate', { amount: 2 }), act('d2', '1', 'duplicate', { amount: 3 }),
      ...[1, 2, 3, 4, 5].map((k) => act(`s${k}`, `1.${k}`, 'toUpper'))];
    deleteAt(two, 0);
    expect(keys(two)).toEqual(['1', '1.1', '1.2', '1.3']);
  });

  it('moves an action only among the actions of its own capture', () => {
    const list = [act('a', '1', 'abs'), act('b', '2', 'abs'), act('c', '2', 'toUpper')];
    moveWithinCapture(list, 1, -1);
    expect(list.map((a) => a.id)).toEqual(['a', 'b', 'c']);
    moveWithinCapture(list, 1, 1);
    expect(list.map((a) => a.id)).toEqual(['a', 'c', 'b']);
  });

  it('pastes with fresh ids, the target capture and a variable of the same scope kind', () => {
    const list = [act('a', '1', 'abs'), act('b', '2', 'abs')];
    const copied = act('g', '1', 'assignGlobalVar', { varName: '%l:count%' });
    const pasted = pasteAction(list, copied, '3', null, newId);
    expect(list.at(-1)).toBe(pasted);
    expect([pasted.captureRef, pasted.captureGroup, pasted.params.varName]).toEqual(['3', 3, '%g:count%']);
    expect(pasted.id).not.toBe('g');

    const conditional = act('c', '1', 'conditional', { trueActions: [act('t', '1', 'abs')], falseActions: [] });
    const again = pasteAction(list, conditional, '1', null, newId);
    expect(list.indexOf(again)).toBe(1);
    expect(again.params.trueActions[0].id).not.toBe('t');
  });

  it('re-assigns every action of a group, keeping sub-slots', () => {
    const list = [act('a', '2', 'abs'), act('b', '2.1', 'abs'), act('c', '3', 'abs')];
    reassignGroup(list, '2', 4);
    expect(list.map((a) => [a.captureRef, a.captureGroup])).toEqual([['4', 4], ['4.1', 4], ['3', 3]]);
  });
});

describe('adding a split', () => {
  it('opens the Split dialog inside a conditional branch too, and adds the split to that branch', () => {
    const list = [act('c', '1', 'conditional', { conditionMode: 'string', trueActions: [] })];
    const editing = useActionEditing({ actions: () => list, changed: () => {}, notify: () => {}, selectCapture: () => {} });
    const path = [{ conditionalId: 'c', branch: 'true' }];
    editing.handlers.addBranchAction('1', path, 'splitCapture');
    expect(editing.editing.value).toBeNull();
    expect(editing.split.value).toMatchObject({ delimiter: ' ', targetRef: '1', editing: false });
    editing.split.value.delimiter = ',';
    editing.confirmSplit();
    expect(list).toHaveLength(1);
    expect(list[0].params.trueActions.map((a) => [a.actionType, a.captureRef, a.params])).toEqual([
      ['splitCapture', '1', { text: ',', varName: '' }],
    ]);
  });
});

describe('the transformation editor form', () => {
  it.each([
    [' %G:Total% ', true, '%g:Total%'],
    ['l:x', false, '%l:x%'],
    ['%g:%', true, ''],
    ['', false, ''],
  ])('stores the variable name %j as %j', (typed, global, stored) => {
    expect(canonicalVarName(typed, global)).toBe(stored);
    const action = act('v', '1', global ? 'assignGlobalVar' : 'assignLocalVar');
    expect(canSave(action, { varName: typed })).toBe(stored !== '');
  });

  it('saves exactly the keys of the shown fields', () => {
    const replace = act('r', '1', 'replace', { find: 'a', replaceWith: 'b', amount: 3, color: '#fff' });
    expect(paramsOf(replace, formOf(replace))).toEqual({ find: 'a', replaceWith: 'b' });

    const math = act('m', '1', 'mathExpr');
    const form = { ...formOf(math), text: '$addr ^ $mask', bigintMode: true, outputBase: 'hex',
      basesRows: [{ ref: 'addr', base: 'hex' }, { ref: 'mask', base: 'hex' }] };
    expect(paramsOf(math, form)).toEqual({ text: '$addr ^ $mask', outputBase: 'hex', bigintMode: true, captureBases: 'addr=hex;mask=hex' });
  });

  it('opens a new math expression on $1 and a math condition on its own capture', () => {
    expect(formOf(act('m', '1', 'mathExpr')).text).toBe('$1');
    expect(formOf(act('c', '2', 'conditional')).text).toBe('$2');
    expect(paramsOf(act('c', '2', 'conditional'), { ...formOf(act('c', '2', 'conditional')), conditionMode: 'math' }).text).toBe('$2');
  });

  it('adds each detected reference once, as hex', () => {
    expect(withDetectedRefs([], '$1 + $a.1 * $1')).toEqual([{ ref: '1', base: 'hex' }, { ref: 'a.1', base: 'hex' }]);
  });

  it('resets an operator the new mode does not offer', () => {
    expect(operatorForMode('<', 'string', conditionOperators)).toBe('==');
    expect(operatorForMode('!=', 'string', conditionOperators)).toBe('!=');
    expect(conditionOperators('regex')).toEqual([{ label: 'matches', value: '==' }]);
  });

  it('cuts a preset to a new CRC width and calls it custom', () => {
    const crc = act('k', '1', 'crc');
    const form = formOf(crc);
    expect(form.preset).toBe('CRC-16/CCITT (X.25)');
    applyCrcPreset(form, 'CRC-32 (ZIP/PNG)');
    changeCrcWidth(form, 16);
    expect(paramsOf(crc, form)).toMatchObject({ bitWidth: 16, text: '1DB7', find: 'FFFF', replaceWith: 'FFFF' });
    expect(form.preset).toBe('Custom');
    expect(polynomialTerms('1021', 16)).toBe('x^16 + x^12 + x^5 + 1');
  });
});

describe('the transformation panel rows', () => {
  const labels = (rows) => rows.map((r) => r.label);

  it('lists the groups with their duplicate slots', () => {
    const node = { id: 'n', mappingActions: [] };
    const before = buildMappingTree(node, [], { maxCaptureGroups: 2, captureNames: [null, null, null] });
    expect(labels(before)).toEqual(['$0 (whole match)', '$1', '$2']);
    const after = buildMappingTree(node, [act('d', '1', 'duplicate', { amount: 2 })], { maxCaptureGroups: 2 });
    expect(labels(after[1].children)).toEqual(['Duplicate: 2', '$1.1', '$1.2']);
  });

  it('shows one scope per pattern when the node has extra patterns', () => {
    const rows = buildMappingTree({ id: 'n', extraPatterns: ['x(\\d+)'] }, [], { captureNamesByScope: [[null], [null, null]] });
    expect(labels(rows)).toEqual(['Pattern a:', 'Pattern b:']);
    expect(labels(rows[1].children)).toEqual(['$b.0 (whole match, pattern b)', '$b.1']);
    // A scope whose pattern gives no capture names (blank, or not yet asked) still has its whole match.
    const unnamed = buildMappingTree({ id: 'n', extraPatterns: [''] }, [], { captureNamesByScope: [[null], []] });
    expect(labels(unnamed[1].children)).toEqual(['$b.0 (whole match, pattern b)']);
  });

  it('labels a split and a math condition by their parameters', () => {
    const rows = buildMappingTree({ id: 'n' }, [
      act('s', '1', 'splitCapture', { text: ',', varName: 'fld', find: ':' }),
      act('c', '1', 'conditional', { conditionMode: 'math', text: '$1 * 2', conditionOperator: '>', conditionValue: '8', outputBase: 'hex' }),
    ], { maxCaptureGroups: 1 });
    expect(labels(rows[1].children)).toEqual([
      'Split into sub-groups: split on "," → fld1, fld1.1, … (secondary: ":")',
      'If/Else: [math] ($1 * 2) > "8" (hex)',
    ]);
    expect(rows[1].children[1].children.map((b) => [b.label, b.disabled])).toEqual([['true', false], ['false', true]]);
  });

  it('offers no duplicate or split on a sub-slot', () => {
    expect(kindsForKey(['abs', 'duplicate', 'splitCapture'], '1.1')).toEqual(['abs']);
    expect(kindsForKey(['abs', 'duplicate'], '1')).toEqual(['abs', 'duplicate']);
  });
});
