// The Table Designer's model: column cards read from and written back to the definition fields,
// the edits of the card list, the capture references a node offers, and the split ranges that the
// headers and refs menus insert.
import { normaliseSortType, sortTypesText, splitTableList } from './tableDefinition.js';

const text = (v) => (v === undefined || v === null ? '' : String(v));

export const SORT_TYPE_OPTIONS = [
  { label: 'String', value: 'string' }, { label: 'Decimal', value: 'decimal' }, { label: 'Float', value: 'float' },
  { label: 'Hex', value: 'hex' }, { label: 'Binary', value: 'binary' }, { label: 'Scientific', value: 'scientific' },
];

export const RANGE_MAX_DEFAULT = 32;
const SPLIT_CATALOGUE_FIELDS = 6;

export const emptyCard = () => ({ header: '', captureRef: '', sortType: 'string' });

// One card per position up to the longest of the three lists, at least one.
export function cardsFromFields({ columnHeaders, captureRefs, sortTypes }) {
  const headers = splitTableList(columnHeaders);
  const refs = splitTableList(captureRefs);
  const types = splitTableList(sortTypes);
  const count = Math.max(1, headers.length, refs.length, types.length);
  return Array.from({ length: count }, (_, i) => ({
    header: headers[i] ?? '', captureRef: refs[i] ?? '', sortType: normaliseSortType(types[i]),
  }));
}

const joinEntries = (list) => list.map((s) => text(s).trim()).filter((s) => s !== '').join('; ');

// The definition fields the cards write back.
export const fieldsFromCards = (cards) => ({
  columnHeaders: joinEntries(cards.map((c) => c.header)),
  captureRefs: joinEntries(cards.map((c) => c.captureRef)),
  sortTypes: sortTypesText(cards.map((c) => c.sortType)),
});

// The card list's edits. `state` is {cards, selected}, `selected` an index or null.
function place(state, card) {
  const target = state.selected === null ? null : state.cards[state.selected];
  if (!target) {
    state.cards.push({ ...emptyCard(), ...card });
    state.selected = state.cards.length - 1;
    return;
  }
  target.captureRef = card.captureRef;
  if (target.header.trim() === '') target.header = card.header;
}

export const assignItem = (state, item) => place(state, { header: item.hint, captureRef: item.ref });

export const rangeRefForMax = (item, n) => item.template.split('{N}').join(String(n));

export const assignRange = (state, item, n) => place(state, { header: item.header, captureRef: rangeRefForMax(item, n) });

export function insertCard(state, at) {
  state.cards.splice(at, 0, emptyCard());
  state.selected = at;
}

export function removeCard(state, at) {
  state.cards.splice(at, 1);
  if (state.selected === null) return;
  if (state.selected === at) state.selected = state.cards.length === 0 ? null : Math.max(0, at - 1);
  else if (state.selected > at) state.selected -= 1;
}

export function moveCard(state, at, delta) {
  const to = at + delta;
  if (to < 0 || to >= state.cards.length) return;
  const [card] = state.cards.splice(at, 1);
  state.cards.splice(to, 0, card);
  if (state.selected === at) state.selected = to;
  else if (state.selected === to) state.selected = at;
}

export const cardName = (card, at) => card.header.trim() || card.captureRef.trim() || String(at + 1);

// The name prefix of a split's sub-groups.
function splitPrefix(action) {
  const name = text(action.params?.varName).trim();
  return name !== '' ? name : `${action.captureGroup}.s`;
}

const hasSecondary = (action) => text(action.params?.find) !== '';

// The ranges the field menus insert for the node's first split, or null without one.
export function splitRanges(actions) {
  const split = (actions ?? []).find((a) => a.actionType === 'splitCapture');
  if (!split) return null;
  const v = splitPrefix(split);
  const n = RANGE_MAX_DEFAULT;
  return hasSecondary(split)
    ? { refs: `[${v}1.1;${v}1.2 .. ${v}${n}.1;${v}${n}.2]`, headers: '[Field Name;Field Value]' }
    : { refs: `[${v}1 .. ${v}${n}]`, headers: '[Field]' };
}

// The headers or refs of the primary pattern's groups 1 to N, joined; empty without groups.
// `names` is the pattern's group names with group 0 first.
export const groupHeadersText = (names) => names.slice(1).map((name, i) => name || `Group ${i + 1}`).join('; ');
export const groupRefsText = (names) => names.slice(1).map((_, i) => `$${i + 1}`).join('; ');

// `field` with `entry` appended after "; ", or `entry` alone when the field is blank.
export const appendEntry = (field, entry) => (text(field).trim() === '' ? entry : `${text(field)}; ${entry}`);

const range1 = (count) => Array.from({ length: count }, (_, i) => i + 1);

function splitCategories(action) {
  const g = action.captureGroup;
  const v = splitPrefix(action);
  const item = (ref, hint) => ({ ref, label: `$${ref}`, hint });
  if (!hasSecondary(action)) {
    return [{ category: `Split $${g} primary (${v}N)`, items: range1(SPLIT_CATALOGUE_FIELDS).map((n) => item(`${v}${n}`, `Field ${n}`)) }];
  }
  return [
    {
      category: `Split $${g} secondary (${v}N.1/.2)`,
      items: range1(SPLIT_CATALOGUE_FIELDS).flatMap((n) => [item(`${v}${n}.1`, `Field ${n} Name`), item(`${v}${n}.2`, `Field ${n} Value`)]),
    },
    {
      category: 'Sub-row Range (auto-expand all N)',
      items: [{
        range: true, label: `↕ [${v}1.1;${v}1.2 … ${v}N.1;${v}N.2]`, template: `[${v}1.1;${v}1.2 .. ${v}{N}.1;${v}{N}.2]`,
        header: '[Field Name;Field Value]',
      }],
    },
  ];
}

function duplicateCategory(action) {
  const g = action.captureGroup;
  const amount = Math.max(1, Number.parseInt(action.params?.amount ?? 1, 10) || 1);
  return {
    category: `Duplicate $${g}`,
    items: range1(amount).map((k) => ({ ref: `${g}.${k}`, label: `$${g}.${k}`, hint: `Group ${g} copy ${k}` })),
  };
}

const scopeLetter = (k) => String.fromCharCode('a'.charCodeAt(0) + k);

// The capture references a node offers, as [{category, items}] in catalogue order.
// `names`: the primary pattern's group names (group 0 first); `namesByScope`: the same per
// pattern a, b, c … (filled only when the node has extra patterns).
export function captureCatalogue({ names = [], namesByScope = [], hasExtraPatterns = false, actions = [] }) {
  const categories = [];
  const groups = names.slice(1).map((name, i) => {
    const n = i + 1;
    return { ref: name || String(n), label: name ? `$${n} (${name})` : `$${n}`, hint: name || `Group ${n}` };
  });
  if (groups.length > 0) categories.push({ category: 'Capture Groups', items: groups });
  if (hasExtraPatterns) {
    const scoped = namesByScope.flatMap((scopeNames, k) => (scopeNames ?? []).slice(1).map((name, i) => {
      const ref = `${scopeLetter(k)}.${name || i + 1}`;
      return { ref, label: `$${ref}`, hint: name || ref };
    }));
    if (scoped.length > 0) categories.push({ category: 'Scoped Patterns (a/b/c…)', items: scoped });
  }
  for (const action of actions ?? []) {
    if (action.actionType === 'duplicate') categories.push(duplicateCategory(action));
    else if (action.actionType === 'splitCapture') categories.push(...splitCategories(action));
  }
  return categories;
}
