// The snippets of the math section's "Insert snippet at cursor" list, per evaluation mode.

const item = (label, value) => ({ label, value });
const call = (name, two) => item(name, `${name}(${two ? '$1, $2' : '$1'})`);

const FLOAT_SNIPPETS = [
  { label: 'Capture Groups', items: [item('$1 — capture group 1', '$1'), item('$2 — capture group 2', '$2'),
    item('$3 — capture group 3', '$3'), item('$N — custom group number', '$')] },
  { label: 'Variables', items: [item('%var% — local/global variable', '%var%')] },
  { label: 'Arithmetic', items: [item('Add', ' + '), item('Subtract', ' - '), item('Multiply', ' * '), item('Divide', ' / '),
    item('Power (a^b)', ' ^ '), item('Modulo', ' % '), item('Negate', '-('), item('Parentheses', '()')] },
  { label: 'Functions', items: [
    ...['abs', 'sqrt', 'floor', 'ceil', 'round', 'sign'].map((f) => call(f)),
    call('min', true), call('max', true),
    ...['sin', 'cos', 'tan', 'asin', 'acos', 'atan'].map((f) => call(f)), call('atan2', true),
    ...['exp', 'ln', 'log2', 'log10'].map((f) => call(f)),
  ] },
  { label: 'Constants', items: [item('PI  ≈ 3.14159', 'PI'), item('E   ≈ 2.71828', 'E'), item('TAU ≈ 6.28318', 'TAU')] },
  { label: 'Hardware / Conversions', items: [item('Degrees → radians', '$1 * PI / 180'), item('Radians → degrees', '$1 * 180 / PI'),
    item('× 1000', ' * 1000'), item('÷ 1000', ' / 1000'), item('Absolute difference', 'abs($1 - $2)'),
    item('Clamp (min/max)', 'min(max($1, 0), 100)')] },
];

const BIGINT_SNIPPETS = [
  { label: 'Capture Groups', items: [item('$1 — capture group 1', '$1'), item('$2 — capture group 2', '$2'),
    item('$3 — capture group 3', '$3'), item('$name — named group', '$name'), item('$N — custom group number', '$')] },
  { label: 'Hex / Binary Literals', items: [item('0xFF', '0xFF'), item('0b1010', '0b1010'), item('0o17', '0o17'), item('Parentheses', '()')] },
  { label: 'Arithmetic', items: [item('+ Add', ' + '), item('- Subtract', ' - '), item('* Multiply', ' * '), item('/ Divide (truncating)', ' / '),
    item('% Modulo', ' % '), item('** Power (a**b)', ' ** '), item('Negate', '-(')] },
  { label: 'Bitwise', items: [item('& AND', ' & '), item('| OR', ' | '), item('^ XOR', ' ^ '), item('<< Shift left', ' << '), item('>> Shift right', ' >> ')] },
  { label: 'Functions', items: ['abs($1)', 'sqrt($1)', 'pow($1, 2)', 'min($1, $2)', 'max($1, $2)', 'gcd($1, $2)', 'not($1, 32)', 'log2($1)']
    .map((f) => item(f, f)) },
  { label: 'Bus Analysis', items: [item('Extract byte N', '($1 >> 0) & 0xFF'), item('Mask lower 32 bits', '$1 & 0xFFFFFFFF'),
    item('Swap 32-bit bytes', '(($1 & 0xFF) << 24) | (($1 & 0xFF00) << 8) | (($1 >> 8) & 0xFF00) | (($1 >> 24) & 0xFF)'),
    item('Concatenate two 32-bit', '($1 << 32) | $2'), item('Check bit N is set', '($1 >> 0) & 1'),
    item('Absolute difference', 'max($1, $2) - min($1, $2)')] },
];

export const mathSnippets = (bigint) => (bigint ? BIGINT_SNIPPETS : FLOAT_SNIPPETS);

// A snippet that is exactly one capture reference names that capture.
export const snippetCaptureRef = (value) => /^\$([a-zA-Z_]\w*(?:\.\w+)*|\d+(?:\.\d+)?)$/.exec(value)?.[1] ?? null;

// The expression with `snippet` in place of the selection [start, end); the cursor goes after it.
export function insertSnippet(expression, start, end, snippet) {
  const text = String(expression ?? '');
  const from = Math.max(0, Math.min(start ?? text.length, text.length));
  const to = Math.max(from, Math.min(end ?? from, text.length));
  return { text: text.slice(0, from) + snippet + text.slice(to), cursor: from + snippet.length };
}
