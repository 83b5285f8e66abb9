// Capture suggestions for a piece of a pattern: the first rule that fits the piece's shape gives
// a list of {label, pattern} to put in its place.

const SPECIAL = /[.^$*+?()[\]{}|\\]/g;

// Each regex-special character preceded by a backslash.
export const escapeRegex = (text) => String(text).replace(SPECIAL, '\\$&');

// A backslash and the next character become that character.
export const unescapeRegex = (text) => String(text).replace(/\\([\s\S])/g, '$1');

// The name stem of a text: non-alphanumerics as "_", trimmed of "_", lower case; "val" when empty.
export function nameStem(text) {
  const stem = String(text).replace(/[^A-Za-z0-9]/g, '_').replace(/^_+|_+$/g, '').toLowerCase();
  return stem === '' ? 'val' : stem;
}

const DIGITS = /^\d+$/;
const HEX = /^[0-9a-fA-F]+$/;
const WORD = /^\w+$/;
const LETTERS_DIGITS = /^([A-Za-z_]+)(\d+)$/;

const s = (label, pattern) => ({ label, pattern });

// Capture names within one suggestion: the first use of a name is bare, later ones numbered 2, 3, …
function nameCounter() {
  const uses = new Map();
  return (name) => {
    const n = (uses.get(name) ?? 0) + 1;
    uses.set(name, n);
    return n === 1 ? name : `${name}${n}`;
  };
}

function valueClass(value) {
  if (DIGITS.test(value)) return '\\d+';
  if (HEX.test(value)) return '[0-9a-fA-F]+';
  if (WORD.test(value)) return '\\w+';
  return '.+';
}

function keyValue(text, key, value) {
  const K = nameStem(key);
  const segments = value.split('.');
  const out = [];
  if (segments.length >= 2) {
    const perSegment = (cls) => segments.map((_, i) => `(?P<${K}${i + 1}>${cls})`).join('\\.');
    if (segments.every((seg) => HEX.test(seg))) out.push(s('Key = hex dotted, named', `${key}=${perSegment('[0-9a-fA-F]+')}`));
    out.push(s('Key = dotted, named per segment', `${key}=${perSegment('\\w+')}`));
  }
  out.push(s('Key = named capture', `${key}=(?P<${K}>${valueClass(value.replace(/\./g, ''))})`));
  out.push(s('Key = generic word capture', `${key}=(\\w+)`));
  out.push(s('Key = any value', `${key}=(.+)`));
  out.push(s('Literal exact', escapeRegex(text)));
  return out;
}

function dottedPath(text, N) {
  const segments = text.split('.');
  const literal = segments.map(escapeRegex).join('\\.');
  const rewrite = (fn) => {
    const name = nameCounter();
    return segments.map((seg, i) => fn(seg, name, i)).join('\\.');
  };
  const digits = rewrite((seg) => {
    const m = LETTERS_DIGITS.exec(seg);
    if (DIGITS.test(seg)) return '\\d+';
    return m ? `${escapeRegex(m[1])}\\d+` : escapeRegex(seg);
  });
  const namedDigits = rewrite((seg, name) => {
    const m = LETTERS_DIGITS.exec(seg);
    if (DIGITS.test(seg)) return `(?P<${name('n')}>\\d+)`;
    return m ? `${m[1]}(?P<${name(m[1].toLowerCase())}>\\d+)` : escapeRegex(seg);
  });
  let digitSegments = 0;
  const namedSegments = rewrite((seg, name) => {
    const m = LETTERS_DIGITS.exec(seg);
    if (DIGITS.test(seg)) {
      digitSegments += 1;
      return `(?P<n${digitSegments}>\\d+)`;
    }
    if (m) return `(?P<${name(m[1].toLowerCase())}>${m[1]}\\d+)`;
    return `(?P<${name(nameStem(seg))}>${escapeRegex(seg)})`;
  });
  const out = [s('Literal path', literal)];
  if (digits !== literal) out.push(s('Digits generalized (\\d+)', digits));
  if (namedDigits !== digits) out.push(s('Named digit captures', namedDigits));
  out.push(s('Named segment captures', namedSegments));
  out.push(s('Whole path: single (\\w+) capture', '(\\w+(?:\\.\\w+)*)'));
  if (segments.every((seg) => HEX.test(seg))) {
    out.push(s('Hex segments, named', segments.map((_, i) => `(?P<${N}${i + 1}>[0-9a-fA-F]+)`).join('\\.')));
  }
  return out;
}

// The suggestions for the selected piece of a pattern, or an empty list for a blank one.
export function captureSuggestions(selection) {
  const text = unescapeRegex(selection).trim();
  if (text === '') return [];
  const N = nameStem(text);
  const literal = s('Literal exact', escapeRegex(text));
  const kv = /^([A-Za-z_][A-Za-z0-9_]*)=([\s\S]+)$/.exec(text);
  if (kv) return keyValue(text, kv[1], kv[2]);
  if (/^\d+\.\d+$/.test(text)) {
    return [s('Decimal', '(\\d+\\.\\d+)'), s('Int or decimal', '(\\d+(?:\\.\\d+)?)'), s('Two captures', '(\\d+)\\.(\\d+)'),
      s(`Named: ${N} integer and fraction`, `(?P<${N}_int>\\d+)\\.(?P<${N}_frac>\\d+)`), s('Word', '(\\w+)'), literal];
  }
  if (/^\w+(?:\.\w+)+$/.test(text)) return dottedPath(text, N);
  if (DIGITS.test(text)) {
    return [s('Integer', '(\\d+)'), s('Named', `(?P<${N}>\\d+)`), s('Word', '(\\w+)'), s('Hex', '([0-9a-fA-F]+)'), literal];
  }
  if (HEX.test(text) && /[a-fA-F]/.test(text)) {
    return [s('Hex', '([0-9a-fA-F]+)'), s('Named hex', `(?P<${N}>[0-9a-fA-F]+)`), s('Word', '(\\w+)'), literal];
  }
  const prefixed = LETTERS_DIGITS.exec(text);
  if (prefixed) {
    const [, P] = prefixed;
    const p = P.toLowerCase();
    return [s('Prefix+integer', `${escapeRegex(P)}(\\d+)`), s('Named', `${P}(?P<${p}>\\d+)`), s('Whole named', `(?P<${p}>\\w+)`),
      s('Word', '(\\w+)'), literal];
  }
  if (WORD.test(text)) return [s('Word', '(\\w+)'), s('Named', `(?P<${N}>\\w+)`), s('Literal', `(${escapeRegex(text)})`)];
  return [s('Any text', '(.+)'), s('Non-whitespace', '(\\S+)'), s('Named any', `(?P<${N}>.+)`),
    s(`Literal exact: ${escapeRegex(text).slice(0, 30)}…`, `(${escapeRegex(text)})`)];
}

const cut = (text, keep, over) => (text.length > over ? `${text.slice(0, keep)}…` : text);

// The menu of suggestions: a title, one entry per suggestion, and the macro entries.
export function suggestionMenu(selection, suggestions, choose, macroItems) {
  return [
    { label: `Suggestions for: "${cut(selection, 29, 30)}"`, disabled: true },
    { separator: true },
    ...suggestions.map((x) => ({ label: `${x.label}  ·  ${cut(x.pattern, 54, 55)}`, command: () => choose(x.pattern) })),
    { separator: true },
    { label: 'Insert macro…', items: macroItems },
  ];
}

// Entries that append "${name}" of each macro, or the disabled "No regex macros defined".
export function macroMenuItems(macros, append) {
  const names = Object.keys(macros ?? {});
  if (names.length === 0) return [{ label: 'No regex macros defined', disabled: true }];
  return names.map((name) => ({ label: name, command: () => append(`\${${name}}`) }));
}
