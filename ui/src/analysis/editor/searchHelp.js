// The node editor's Search, Replace & Transformation Help.
export const SEARCH_HELP = {
  header: 'Search, Replace & Transformation Help',
  width: '640px',
  sections: [
    ['Single pattern', 'Numbered and named groups are referenced as $1, $2, $name; $0 is the whole line.'],
    ['Pattern & replacement tools', 'Every pattern field and the replacement field has a tools menu, opened by the wrench or a right-click.'],
    ['Multiple expressions', 'Extra patterns are tried in the order a, b, c; the first that matches wins. Scoped references: $a.1, $b.name. In table columns use "a.1" or a coalescing list such as "[a.name,b.name]".'],
    ['Multiple replacements', 'Each non-empty template result is a separate output line; whitespace-only results are skipped; "$$empty$$" forces a blank line.'],
    ['Replacement template', 'A blank replacement shows the matched line as it is.'],
    ['Constraints', 'Range: 1-based inclusive line numbers. Window: between a start-token match and an optional end-token match; an invalid token pattern skips the window and raises a warning.'],
    ['Search engines', '"Regex" for extraction, the default; "RipGrep", a fast grep-style search without per-line captures, as a pre-filter on the root\'s children; "RipGrep+PCRE2", the grep-style search with captures, top-level nodes only.'],
    ['Tips for fast trees', 'Put a cheap, selective filter at the top and refine below it: children only search their parent\'s results.'],
    ['Transformation actions', 'Per-capture actions in the categories Format, String, Convert, Bitwise, Integrity, Math, Running aggregations, Variable, Control and Macro.'],
    ['Gotcha: evaluation order', 'Within one capture\'s list, $X is the value before that list ran; use a Duplicate slot to read an intermediate value.'],
  ],
};
