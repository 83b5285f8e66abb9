import { describe, expect, it } from 'vitest';
import {
  appendEntry, assignItem, assignRange, captureCatalogue, cardsFromFields, fieldsFromCards, groupHeadersText, groupRefsText,
  insertCard, moveCard, removeCard, splitRanges,
} from '../../src/analysis/table/tableDesigner.js';
import { findRangeMaxima } from '../../src/analysis/table/rangeMaxima.js';
import { parseRangeSpec, shownColumns } from '../../src/analysis/table/tableDefinition.js';
import { fieldsFromNode, tableConfigOf } from '../../src/analysis/editor/editorFields.js';

const split = (params, captureGroup = 2) => ({ id: 's', captureGroup, captureRef: String(captureGroup), actionType: 'splitCapture', params });

describe('designer round trip', () => {
  it('reads the fields into cards and writes them back, sort types trimmed and joined', () => {
    const cards = cardsFromFields({ columnHeaders: 'Time; [K;V .. K3;V3]; Code', captureRefs: '1; [f1.1;f1.2 .. f3.1;f3.2]', sortTypes: ' HEX ; bogus' });
    expect(cards).toEqual([
      { header: 'Time', captureRef: '1', sortType: 'hex' },
      { header: '[K;V .. K3;V3]', captureRef: '[f1.1;f1.2 .. f3.1;f3.2]', sortType: 'string' },
      { header: 'Code', captureRef: '', sortType: 'string' },
    ]);
    cards[2].captureRef = '$3';
    cards[2].sortType = 'decimal';
    expect(fieldsFromCards(cards)).toEqual({
      columnHeaders: 'Time; [K;V .. K3;V3]; Code', captureRefs: '1; [f1.1;f1.2 .. f3.1;f3.2]; $3', sortTypes: 'hex; string; decimal',
    });
    cards[2].sortType = 'string';
    expect(fieldsFromCards(cards).sortTypes).toBe('hex');
    expect(cardsFromFields({ columnHeaders: '', captureRefs: '', sortTypes: '' })).toEqual([{ header: '', captureRef: '', sortType: 'string' }]);
  });

  it('loads a node into the editor and builds the same columns again', () => {
    const columns = [{ header: 'A', captureRef: '1', sortType: 'hex' }, { header: 'B', captureRef: '[x1 .. x9]' }, { header: 'C', captureRef: 'c' }];
    const fields = fieldsFromNode({ id: 'n', resultView: 'table', tableConfig: { tableName: 'T', columns, subRowMode: false } }, null);
    expect([fields.columnHeaders, fields.captureRefs, fields.sortTypes]).toEqual(['A; B; C', '1; [x1 .. x9]; c', 'hex']);
    expect(tableConfigOf({ ...fields, sortTypes: 'Hex; FLOAT; number' }).columns)
      .toEqual([{ ...columns[0] }, { ...columns[1], sortType: 'float' }, columns[2]]);
  });
});

describe('designer cards', () => {
  const cards = (...headers) => headers.map((header) => ({ header, captureRef: '', sortType: 'string' }));

  it.each([
    ['the selected middle card: the one before it', 1, 1, 0],
    ['the selected first card: the new first card', 0, 0, 0],
    ['a card before the selection: selection follows its card', 2, 0, 1],
    ['the last remaining card: no selection', null, 0, null],
  ])('removing %s', (_, selected, at, expected) => {
    const state = { cards: selected === null ? cards('a') : cards('a', 'b', 'c'), selected: selected ?? 0 };
    removeCard(state, at);
    expect(state.selected).toBe(expected);
  });

  it('assigns to the selected card, keeping its header, or appends a card without a selection', () => {
    const state = { cards: cards('Mine', ''), selected: 0 };
    assignItem(state, { ref: 'user', hint: 'user' });
    state.selected = 1;
    assignItem(state, { ref: 'ms', hint: 'ms' });
    state.selected = null;
    assignRange(state, { template: '[v1 .. v{N}]', header: '[Field]' }, 7);
    expect(state.cards.map((c) => [c.header, c.captureRef])).toEqual([['Mine', 'user'], ['ms', 'ms'], ['[Field]', '[v1 .. v7]']]);
    expect(state.selected).toBe(2);
  });

  it('moves and inserts with the selection on the moved or new card', () => {
    const state = { cards: cards('a', 'b', 'c'), selected: 0 };
    moveCard(state, 0, 1);
    expect([state.cards.map((c) => c.header), state.selected]).toEqual([['b', 'a', 'c'], 1]);
    moveCard(state, 2, 1);
    expect(state.cards.map((c) => c.header)).toEqual(['b', 'a', 'c']);
    insertCard(state, 1);
    expect([state.cards.map((c) => c.header), state.selected]).toEqual([['b', '', 'a', 'c'], 1]);
  });
});

describe('capture catalogue', () => {
  it('lists groups, scoped patterns, duplicates and splits in order', () => {
    const catalogue = captureCatalogue({
      names: [null, 'user', null], namesByScope: [[null, 'user', null], [null, 'host']], hasExtraPatterns: true,
      actions: [{ actionType: 'duplicate', captureGroup: 1, params: {} }, split({ varName: ' f ', find: ':' }), split({}, 3)],
    });
    expect(catalogue.map((c) => c.category)).toEqual([
      'Capture Groups', 'Scoped Patterns (a/b/c…)', 'Duplicate $1', 'Split $2 secondary (fN.1/.2)', 'Sub-row Range (auto-expand all N)',
      'Split $3 primary (3.sN)',
    ]);
    expect(catalogue[0].items).toEqual([{ ref: 'user', label: '$1 (user)', hint: 'user' }, { ref: '2', label: '$2', hint: 'Group 2' }]);
    expect(catalogue[1].items.map((i) => [i.ref, i.hint])).toEqual([['a.user', 'user'], ['a.2', 'a.2'], ['b.host', 'host']]);
    expect(catalogue[2].items).toEqual([{ ref: '1.1', label: '$1.1', hint: 'Group 1 copy 1' }]);
    expect(catalogue[3].items.slice(0, 2).map((i) => [i.ref, i.hint])).toEqual([['f1.1', 'Field 1 Name'], ['f1.2', 'Field 1 Value']]);
    expect(catalogue[3].items).toHaveLength(12);
    expect(catalogue[4].items[0]).toMatchObject({ range: true, label: '↕ [f1.1;f1.2 … fN.1;fN.2]', template: '[f1.1;f1.2 .. f{N}.1;f{N}.2]' });
    expect(catalogue[5].items.map((i) => i.ref)).toEqual(['3.s1', '3.s2', '3.s3', '3.s4', '3.s5', '3.s6']);
    expect(captureCatalogue({ names: [null] })).toEqual([]);
  });
});

describe('field menus', () => {
  it('offers the group headers and refs, appended after "; "', () => {
    expect(groupHeadersText([null, 'time', null])).toBe('time; Group 2');
    expect(groupRefsText([null, 'time', null])).toBe('$1; $2');
    expect(groupRefsText([null])).toBe('');
    expect([appendEntry('  ', 'x'), appendEntry('a', 'x')]).toEqual(['x', 'a; x']);
  });

  it('inserts the first split\'s ranges, which read back as ranges of that split', () => {
    expect(splitRanges([{ actionType: 'trim' }])).toBeNull();
    expect(splitRanges([split({ varName: 'kv', find: '=' }), split({})])).toEqual({
      refs: '[kv1.1;kv1.2 .. kv32.1;kv32.2]', headers: '[Field Name;Field Value]',
    });
    const plain = splitRanges([split({ varName: ' ' })]);
    expect(plain).toEqual({ refs: '[2.s1 .. 2.s32]', headers: '[Field]' });
    expect(parseRangeSpec(plain.refs)).toEqual({ items: [{ prefix: '2.s', suffix: '' }], start: 1, statedMax: 32 });
    expect(shownColumns([{ header: plain.headers, captureRef: plain.refs }], { [plain.refs]: 2 }).map((c) => c.captureRef))
      .toEqual(['2.s1', '2.s2']);
  });
});

describe('range maxima', () => {
  it('asks per range column and keeps the stated maximum on 0 or a failure', async () => {
    const asked = [];
    const answers = { f: 5, g: 0 };
    const columns = [{ captureRef: '1' }, { captureRef: '[f1.1;f1.2 .. f32.1;f32.2]' }, { captureRef: '[g1 .. g9]' }, { captureRef: '[h1 .. h4]' }];
    const found = await findRangeMaxima(columns, async (prefix, suffixes, max) => {
      asked.push([prefix, suffixes, max]);
      if (prefix === 'h') throw new Error('Node not found');
      return answers[prefix];
    });
    expect(asked).toEqual([['f', ['.1', '.2'], 32], ['g', [''], 9], ['h', [''], 4]]);
    expect(found).toEqual({ '[f1.1;f1.2 .. f32.1;f32.2]': 5, '[g1 .. g9]': 9, '[h1 .. h4]': 4 });
    expect(await findRangeMaxima([{ captureRef: 'x' }], () => 1)).toEqual({});
  });
});
