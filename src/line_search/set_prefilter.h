#pragma once
// Finding the lines that one of several patterns may match with Vectorscan (Hyperscan's library),
// which scans for all of them at once far faster than one automaton for their alternation: each pattern's
// superset form (superset_pattern.h) goes into one database, a block is scanned once, and the
// lines where any of them ends a match become candidates that the caller's own engine then
// decides on. A line where one of the patterns matches is always a candidate.
#include "line_search/line_matcher.h"
#include "text/regex.h"

#include <memory>
#include <span>

namespace qv::line_search {

// `exact` (a matcher of the patterns' alternation, which decides every single line) with its
// block search done by Hyperscan over `patterns`; `exact` itself when a pattern has no superset
// form or Hyperscan refuses one (one that may match the empty text, say). The blocks it is given
// must be valid UTF-8, as the text sources' lines are (LineText::kWithoutLineBreaks).
std::unique_ptr<LineMatcher> with_set_prefilter(std::unique_ptr<LineMatcher> exact,
                                                std::span<const text::Regex* const> patterns);

}  // namespace qv::line_search
