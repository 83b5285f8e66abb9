#pragma once
// A pattern for Hyperscan (its PCRE syntax, UTF-8 mode) that matches somewhere in every text the
// given RE2 pattern matches in, and maybe in more: a prefilter, never the final word on a line.
//
// It is built so that it cannot miss, whatever the two engines' dialects make of the finer points:
// the anchors (`^ $ \A \z`) become empty, the ASCII word boundaries stay; groups lose their
// captures; laziness is dropped; a literal or class becomes a set of code points at least as large
// as RE2's (Unicode properties and case folding beyond ASCII widen to every non-ASCII code point,
// a negated class leaves out only what it surely excludes); `.` is any code point; repetitions at
// the pattern's ends that may be absent go. Syntax it does not know gives none.
#include <optional>
#include <string>
#include <string_view>

namespace qv::line_search {

// `pattern` in RE2's syntax as the regex layer hands it to RE2 (its translated pattern), compiled
// case-insensitively when `case_insensitive`.
std::optional<std::string> superset_pattern(std::string_view pattern, bool case_insensitive);

}  // namespace qv::line_search
