// The transformation kinds as the screens show them: labels, the add-menu categories, the form
// fields of each kind, and the first line of each kind's help.

export const KIND_LABELS = {
  foregroundColor: 'F-Color', backgroundColor: 'B-Color', prefix: 'Prefix', postfix: 'Postfix', replace: 'Replace',
  insert: 'Insert', subStr: 'SubStr', toUpper: 'ToUpper', toLower: 'ToLower', trim: 'Trim', padLeft: 'PadLeft',
  padRight: 'PadRight', dec2Hex: 'Dec→Hex', dec2Bin: 'Dec→Bin', hex2Dec: 'Hex→Dec', hex2Bin: 'Hex→Bin', bin2Dec: 'Bin→Dec',
  bin2Hex: 'Bin→Hex', oct2Dec: 'Oct→Dec', dec2Oct: 'Dec→Oct', leftShift: '<<', rightShift: '>>', bitwiseAnd: 'AND',
  bitwiseOr: 'OR', bitwiseNot: 'NOT', bitwiseXor: 'XOR', bitField: 'BitField', signExtend: 'SignExt', popcount: 'Popcount',
  swapEndian: 'SwapEnd', hexToFloat: 'Hex→Float', floatToHex: 'Float→Hex', abs: 'Abs', numberFormat: 'NumFmt',
  mathEquation: 'Math', split: 'Split', lookup: 'Lookup', timeDelta: 'TimeDelta', runningSum: 'RunSum', runningMin: 'RunMin',
  runningMax: 'RunMax', cyclesToTime: 'Cycles→Time', crc: 'CRC', parity: 'Parity', mathExpr: 'Math Expression',
  compareSelect: 'Compare & Select', assignLocalVar: 'LocalVar', assignGlobalVar: 'GlobalVar', duplicate: 'Duplicate',
  splitCapture: 'Split into sub-groups', resetToMatch: 'Reset', macro: 'Macro', conditional: 'If/Else',
};

export const kindLabel = (kind) => KIND_LABELS[kind] ?? kind;

// The add menus, in order; "Macro" lists the session's macros instead of kinds.
export const KIND_CATEGORIES = [
  ['Format', ['foregroundColor', 'backgroundColor']],
  ['String', ['prefix', 'postfix', 'replace', 'insert', 'subStr', 'toUpper', 'toLower', 'trim', 'padLeft', 'padRight', 'split', 'lookup']],
  ['Convert', ['dec2Hex', 'dec2Bin', 'hex2Dec', 'hex2Bin', 'bin2Dec', 'bin2Hex', 'oct2Dec', 'dec2Oct', 'hexToFloat', 'floatToHex']],
  ['Bitwise', ['leftShift', 'rightShift', 'bitwiseAnd', 'bitwiseOr', 'bitwiseXor', 'bitwiseNot', 'bitField', 'signExtend', 'popcount', 'swapEndian']],
  ['Integrity', ['crc', 'parity']],
  ['Math', ['mathExpr']],
  ['Variable', ['assignLocalVar', 'assignGlobalVar', 'duplicate', 'splitCapture', 'resetToMatch']],
  ['Control', ['conditional', 'compareSelect']],
];

// Kinds that make new sub-slots of a group; not offered on a sub-slot key.
const SLOT_MAKERS = new Set(['duplicate', 'splitCapture']);
export const kindsForKey = (kinds, key) => (String(key).includes('.') ? kinds.filter((k) => !SLOT_MAKERS.has(k)) : kinds);

// The form of each kind: a list of field names (see actionForm.js), or one section.
export const KIND_FIELDS = {
  foregroundColor: ['colour'], backgroundColor: ['colour'],
  prefix: ['text'], postfix: ['text'], macro: ['text'],
  replace: ['findReplace'],
  insert: ['text', 'everyNth', 'countingFrom'],
  subStr: ['substring', 'countingFrom'],
  toUpper: [], toLower: [], hex2Dec: [], bin2Dec: [], oct2Dec: [], dec2Oct: [], splitCapture: [], resetToMatch: [],
  trim: ['text', 'stripFrom'],
  padLeft: ['text', 'amount'], padRight: ['text', 'amount'],
  split: ['splitFields'],
  lookup: ['lookupTable', 'fallback'],
  dec2Hex: ['outputWidth'], dec2Bin: ['outputWidth'], hex2Bin: ['outputWidth'], bin2Hex: ['outputWidth'],
  hexToFloat: ['precision'], floatToHex: ['precision'],
  leftShift: ['amount', 'bases', 'outputWidth'], rightShift: ['amount', 'bases', 'outputWidth'],
  bitwiseAnd: ['mask', 'bases', 'outputWidth'], bitwiseOr: ['mask', 'bases', 'outputWidth'], bitwiseXor: ['mask', 'bases', 'outputWidth'],
  bitwiseNot: ['bases', 'outputWidth'],
  bitField: ['bitRange', 'bases'],
  signExtend: ['outputWidth', 'bases'],
  popcount: ['bases'], abs: ['bases'],
  swapEndian: ['wordWidth', 'bases'],
  numberFormat: ['numberFormat', 'bases'],
  mathEquation: ['text', 'bases', 'outputWidth'],
  timeDelta: ['stateKey', 'absoluteToggle', 'bases'],
  runningSum: ['stateKey', 'bases'], runningMin: ['stateKey', 'bases'], runningMax: ['stateKey', 'bases'],
  cyclesToTime: ['cycleOptions', 'bases'],
  crc: ['crc'], parity: ['parity'], mathExpr: ['math'], compareSelect: ['compareSelect'],
  assignLocalVar: ['variableName'], assignGlobalVar: ['variableName'],
  duplicate: ['amount'],
  conditional: ['condition'],
};

export const fieldsOfKind = (kind) => KIND_FIELDS[kind] ?? [];

const converts = (from, to) => `Converts a ${from} number to ${to}.`;
const BASE_WORDS = { Dec: 'decimal', Hex: 'hexadecimal', Bin: 'binary', Oct: 'octal' };

// Help texts: the first line of each, then what the kind's fields mean.
export const KIND_HELP = {
  prefix: 'Prepends the specified text to the capture group value.\nExample: "Prepend with" 0x turns FF into 0xFF.',
  postfix: 'Appends the specified text to the capture group value.\nExample: "Append with" ms turns 12 into 12ms.',
  replace: 'Finds and replaces text within the capture group value.\nEvery occurrence of the string is replaced; an empty replacement deletes it.',
  insert: 'Inserts text at repeating positions within the value.\nEvery Nth position, counted from the left or the right, gets the text (e.g. "_" every 4th for 0xDEAD_BEEF).',
  subStr: 'Extracts a substring from the capture group value.\nStart position and number of characters, counted from the left or the right.',
  mathEquation: 'Evaluates a math expression on the capture value.\n$value (or $x) is the current value; the result is written in the output base.',
  leftShift: 'Bit-shifts the value left by the specified amount.\nInput and output bases say how the value is read and written.',
  rightShift: 'Bit-shifts the value right by the specified amount.\nInput and output bases say how the value is read and written.',
  bitwiseAnd: 'Performs bitwise AND with a mask value.\nThe mask may be decimal, &h hex or &b binary.',
  bitwiseOr: 'Performs bitwise OR with a mask value.\nThe mask may be decimal, &h hex or &b binary.',
  bitwiseXor: 'Performs bitwise XOR (exclusive-or) with a mask value.\nThe mask may be decimal, &h hex or &b binary.',
  bitwiseNot: 'Performs bitwise NOT (invert) on the value.\nSet the output width to the number of bits to invert.',
  assignLocalVar: 'Stores the capture group value in a branch-local variable.\nLater actions and child filters of this branch read it as %l:name%.',
  assignGlobalVar: 'Stores the capture group value in a file-scoped global variable.\nEvery filter of the file reads it as %g:name%.',
  duplicate: 'Creates N positional copies of this capture group.\nThe copies are $N.1, $N.2, … and can be transformed on their own.',
  resetToMatch: 'Resets the capture group text back to its original matched value,\nundoing the actions before this one.',
  toUpper: 'Converts the capture group text to UPPERCASE.',
  toLower: 'Converts the capture group text to lowercase.',
  foregroundColor: 'Sets the foreground (text) color for the capture group.',
  backgroundColor: 'Sets the background (highlight) color for the capture group.',
  macro: 'Executes a predefined action macro.\nThe macro\'s actions run on this capture, in order.',
  conditional: 'Tests a condition, then runs one list of actions when it is true and (optionally) another when it is false. The If/Else itself never changes the value — only the actions you place under its branches do.\nAdd branch actions in the transformation actions tree under this node.',
  trim: 'Strips characters from the start and/or end of the value.\nLeave the characters empty to strip white space.',
  padLeft: 'Pads the value to a fixed width by prepending a character.',
  padRight: 'Pads the value to a fixed width by appending a character.',
  split: 'Extracts the Nth field from a delimited string.\nField 0 is the first, -1 the last; an empty delimiter splits at white space.',
  lookup: 'Maps the value through a user-defined key → value dictionary.\nOne key=value per line; hex keys such as 0xFF match numerically equal values.',
  hexToFloat: 'Interprets a hexadecimal value as an IEEE 754 floating-point number.',
  floatToHex: 'Encodes a floating-point number as its IEEE 754 hex representation.',
  bitField: 'Extracts a bit range from an integer value — the [hi:lo] operation\nin hardware description languages.',
  signExtend: 'Interprets an N-bit value as a 2\'s complement signed integer.',
  popcount: 'Counts the number of set (1) bits in the value.',
  swapEndian: 'Reverses the byte order of an integer.',
  abs: 'Returns the absolute (non-negative) value.',
  numberFormat: 'Formats a numeric value for human readability.\nDecimal places (-1 keeps them as they are) and an optional thousands separator.',
  timeDelta: 'Computes the difference between each row\'s value and the previous row.\nUse a distinct state key for each stream of values.',
  runningSum: 'Accumulates the sum of all values seen so far.',
  runningMin: 'Tracks the minimum value seen so far across all rows.',
  runningMax: 'Tracks the maximum value seen so far across all rows.',
  cyclesToTime: 'Converts a simulation cycle count to a human-readable time.\nGive the clock frequency in MHz and the unit of the output.',
  parity: 'Calculates the parity bit for the input bytes.',
  compareSelect: 'Compares two values and replaces the capture group with one of two constant strings depending on the result.',
  crc: 'Calculates a Cyclic Redundancy Check (CRC) over the capture-group value and outputs the checksum.\nPick a preset or set width, polynomial, seed, final XOR and reflection.',
  mathExpr: [
    'Evaluates an expression over this row\'s captures and writes the result into this capture.',
    'References: $1, $2 … capture groups; $name named groups; $a.1, $b.name scoped patterns; %var% variables.',
    'Order: actions run in list order, so a reference reads the value as earlier actions left it.',
    'Operators: + - * / ^ (power) % (modulo), parentheses; functions such as abs, sqrt, min, max, round.',
    'Output formats: decimal integer, float (with decimal places), hex (with padding bits), binary, scientific.',
    'Examples: $1 * 1000 / $2    abs($1 - $2)    ($end - $start) / 1000',
  ].join('\n'),
};
for (const [kind, from, to] of [['dec2Hex', 'Dec', 'Hex'], ['dec2Bin', 'Dec', 'Bin'], ['hex2Dec', 'Hex', 'Dec'], ['hex2Bin', 'Hex', 'Bin'],
  ['bin2Dec', 'Bin', 'Dec'], ['bin2Hex', 'Bin', 'Hex'], ['oct2Dec', 'Oct', 'Dec'], ['dec2Oct', 'Dec', 'Oct']]) {
  KIND_HELP[kind] = converts(BASE_WORDS[from], BASE_WORDS[to]);
}

export const BIGINT_HELP = [
  'BigInt operators, lowest to highest precedence:',
  '  |    bitwise or',
  '  ^    bitwise xor',
  '  &    bitwise and',
  '  << >>  shifts',
  '  + -  add, subtract',
  '  * / %  multiply, truncating divide, modulo',
  '  **   power (right-associative)',
  '  -    unary minus',
  'Functions: abs(x) sqrt(x) pow(a,n) min(a,b) max(a,b) gcd(a,b) not(x,bits) log2(x)',
  'Literals: 42  0xFF  0b1010  0o17',
  'References: $1  $addr  $a.1  $b.name  %var%',
  'Integers only, of any size; capture bases say how each reference is read (decimal when not listed).',
].join('\n');
