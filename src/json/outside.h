#pragma once
// JSON from outside the process (the page, the test bridge, documents users keep) is bounded in
// nesting before a tree is built from it: copying and writing a tree recurse once per level, so a
// text nested 100,000 deep would overflow the stack of whichever thread touched it first.
#include "base/result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string_view>

namespace qv::json {

// The deepest nesting of arrays and objects read or written anywhere (the strict reader's too).
inline constexpr std::size_t kMaxNesting = 128;

// Whether the arrays and objects of `text` nest at most `limit` deep, found by one scan that skips
// strings; the text need not be valid JSON.
bool nesting_within(std::string_view text, std::size_t limit = kMaxNesting);

// The text as a plain tree, or "JSON nests deeper than 128 levels", or the parser's own message.
Result<nlohmann::json> parse_outside(std::string_view text);

}  // namespace qv::json
