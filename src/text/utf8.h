#pragma once
// UTF-8 helpers for text that comes from outside (log lines, paths, environment values).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::text {

bool is_valid_utf8(std::string_view bytes);

// The number of leading ASCII bytes of `bytes` (checked eight at a time).
size_t ascii_prefix_length(std::string_view bytes);

// Decodes bytes as UTF-8, replacing each invalid sequence by U+FFFD (maximal-subpart rule, as the
// common lossy decoders do, so one bad byte becomes one replacement character).
std::string lossy_utf8(std::string_view bytes);

// Appends the UTF-8 form of code point `cp` (at most U+10FFFF; surrogates are written as their
// three-byte form, so callers that must not emit them check first).
void append_utf8(std::string& out, uint32_t cp);

// The characters of `text`, one view per code point; a byte that does not continue a sequence
// properly counts as a character of its own.
std::vector<std::string_view> split_characters(std::string_view text);

// The code point of one character as split_characters gives it; U+FFFD for a malformed one.
char32_t character_code_point(std::string_view character);

// The text in double quotes with quotes, backslashes and control characters escaped, the form in
// which messages quote a user-given value: "a\"b\n" for a"b<newline>.
std::string debug_quote(std::string_view text);

}  // namespace qv::text
