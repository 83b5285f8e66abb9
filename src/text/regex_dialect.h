#pragma once
// The pattern dialect users write, rewritten into the syntax of the RE2 build the system links.
//
// Users write patterns in the common "Rust/Perl" dialect: named groups as `(?<name>…)` or
// `(?P<name>…)`, and `\d`, `\s`, `\w` (and `\D`, `\S`, `\W`) meaning their Unicode classes.
// RE2 (2022-06-01) rejects `(?<name>…)` and treats the perl classes as ASCII, so:
//   (?<name>   -> (?P<name>
//   \d / \D    -> \p{Nd} / \P{Nd}
//   \s / \S    -> the Unicode White_Space set / its complement, as explicit ranges
//   \w / \W    -> letters, marks, decimal digits, letter numbers, connector punctuation,
//                 the joiners and the other alphabetic symbols (Unicode's word set) / its complement
// The rewriting applies outside and inside bracket classes. Text in `\Q…\E` stays literal.
//
// Refused with an error (RE2 would misread them silently): nested bracket classes other than
// POSIX `[:name:]`, the class set operations `&&`, `--`, `~~`, and `\W` inside a negated class.
// Not translated (RE2 keeps its own meaning): `\b` and `\B` are ASCII word boundaries.
#include "base/result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::text {

// The RE2 form of `pattern`, or an error text for the constructs listed above. A pattern the
// rewriting does not touch is returned unchanged; other syntax errors are left to RE2.
Result<std::string> translate_regex_dialect(std::string_view pattern);

// How deep the pattern's groups nest (0 without groups); escapes, `\Q…\E` and bracket classes
// are skipped.
std::size_t group_nesting_depth(std::string_view pattern);

}  // namespace qv::text
