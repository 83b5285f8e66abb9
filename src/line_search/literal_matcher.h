#pragma once
// Plain-text search behind the line matcher interface: a line matches when it contains the text,
// byte for byte or compared by the full Unicode lower-case mapping of both (see text/unicode.h).
#include "line_search/line_matcher.h"

#include <memory>
#include <string_view>

namespace qv::line_search {

enum class LetterCase { kExact, kFolded };

// The matcher of the lines that contain `text`. With kFolded a line matches when its full lower-case
// mapping contains that of `text`, so "İ" finds "i̇" and "STRASSE" does not find "straße".
std::unique_ptr<LineMatcher> make_literal_matcher(std::string_view text, LetterCase letter_case);

}  // namespace qv::line_search
