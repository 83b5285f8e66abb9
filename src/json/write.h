#pragma once
// JSON text in the exact layout stored files and peers expect: keys in the tree's own order,
// doubles in shortest round-trip form (1e21, 1e-7), non-finite doubles as null, non-ASCII text as
// UTF-8, only quote, backslash and U+0000..U+001F escaped.
#include <nlohmann/json_fwd.hpp>

#include <string>

namespace qv::json {

// Trees nested deeper than kMaxNesting (json/outside.h) are refused with std::length_error.

// Pretty form: two spaces per level, ": " after keys, {} and [] when empty, no final line break.
std::string dump_pretty(const nlohmann::ordered_json& value);
std::string dump_pretty(const nlohmann::json& value);
// Compact form: no white space at all.
std::string dump_compact(const nlohmann::ordered_json& value);
std::string dump_compact(const nlohmann::json& value);

// A key-ordered copy of a sorted tree: its objects keep ascending byte order of their keys.
nlohmann::ordered_json ordered_copy(const nlohmann::json& value);

// A value already written as compact JSON text (large answers are written straight from their
// records); the command table passes it through unchanged.
struct Serialized {
  std::string text;
};

// Appends `text` as a JSON string literal (invalid UTF-8 is replaced by U+FFFD).
void append_quoted(std::string& out, std::string_view text);
// The same without the quotes, so a literal can be written in pieces; each piece is checked as
// UTF-8 on its own, so pieces must be whole characters.
void append_escaped(std::string& out, std::string_view text);

}  // namespace qv::json
