/*
 * Serialises nlohmann JSON trees to text, either compact or indented by two spaces per level. The
 * dump functions share one recursive template that appends the whole tree to a single string.
 * String values and object keys both go through append_quoted and append_escaped, which handle
 * invalid UTF-8 before escaping. Nesting beyond kMaxNesting throws std::length_error, so callers
 * of the dump functions must expect an exception.
 */
#include "json/write.h"

#include "json/number_format.h"
#include "json/outside.h"
#include "text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace qv::json {

namespace {

// Bytes that a JSON string literal escapes: quote, backslash and U+0000..U+001F.
constexpr auto kNeedsEscape = [] {
  // Entries from 0x80 up stay false, so the bytes of multi-byte UTF-8 characters are copied
  // unchanged.
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = true;
  table['"'] = table['\\'] = true;
  return table;
}();

// True when any of the eight bytes needs escaping (each test flags a byte's high bit).
bool any_needs_escape(uint64_t v) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  // Subtracting one from a zero byte borrows and sets its high bit, and ~x drops bytes that had it
  // set already. XOR with a repeated quote or backslash turns the byte looked for into zero, so
  // one test serves both.
  const auto has_zero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  // A byte below 0x20 wraps round: 0x1f gives 0xff and is flagged, 0x20 gives 0x00 and is not. A
  // borrow can wrongly flag the next higher byte, but only after a lower byte truly matched, so
  // the yes-or-no answer holds while the flagged positions do not.
  const uint64_t control = (v - 0x20 * kOnes) & ~v & kHigh;
  return (control | has_zero(v ^ ('"' * kOnes)) | has_zero(v ^ ('\\' * kOnes))) != 0;
}

}  // namespace

void append_escaped(std::string& out, std::string_view raw) {
  // Owns the replacement text, so it must outlive the view below. It stays empty for valid input,
  // which is then read in place without a copy.
  const std::string lossy = text::is_valid_utf8(raw) ? std::string() : text::lossy_utf8(raw);
  const std::string_view text = lossy.empty() ? raw : std::string_view(lossy);
  // Runs without anything to escape (nearly all of a log line) are appended whole.
  size_t run_start = 0;
  // Everything before run_start is already handled, and run_start up to i is plain text still to
  // be copied. For ab"c the quote at i = 2 appends ab and the escape, moves run_start to 3, and
  // the final append adds c.
  for (size_t i = 0; i < text.size(); ++i) {
    // Eight plain bytes at a time.
    while (i + 8 <= text.size()) {
      uint64_t word;
      // memcpy allows a read from any alignment. Byte order doesn't matter, since the test only
      // asks whether some byte matches.
      std::memcpy(&word, text.data() + i, 8);
      if (any_needs_escape(word)) break;
      i += 8;
    }
    // The word loop can end exactly at the end of the text, where text[i] would be out of range.
    if (i >= text.size()) break;
    const char c = text[i];
    if (!kNeedsEscape[static_cast<unsigned char>(c)]) continue;
    out.append(text.data() + run_start, i - run_start);
    run_start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    }
  }
  out.append(text.data() + run_start, text.size() - run_start);
}

void append_quoted(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  append_escaped(out, text);
  out.push_back('"');
}

namespace {

template <typename Json>
void write_value(std::string& out, const Json& value, bool pretty, size_t depth) {
  // Depth counts the enclosing containers from 0, so kMaxNesting levels are written and the next
  // one throws, even if it is empty. Scalars at that depth still pass, as they don't recurse.
  if (depth >= kMaxNesting && (value.is_array() || value.is_object())) {
    throw std::length_error(fmt::format("JSON nests deeper than {} levels", kMaxNesting));
  }
  // Does nothing in compact mode, so both layouts share the code below. In pretty mode {"a":[1]}
  // puts "a" after two spaces, 1 after four, and each closing bracket at its container's own
  // level.
  const auto newline = [&](size_t level) {
    if (!pretty) return;
    out += '\n';
    out.append(level * 2, ' ');
  };
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += value.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(value.template get<int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(value.template get<uint64_t>()); break;
    case nlohmann::json::value_t::number_float: out += format_double(value.template get<double>()); break;
    case nlohmann::json::value_t::string: append_quoted(out, value.template get_ref<const std::string&>()); break;
    // JSON has no binary type, so the bytes are dropped and null takes their place.
    case nlohmann::json::value_t::binary: out += "null"; break;
    case nlohmann::json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& item : value) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        write_value(out, item, pretty, depth + 1);
      }
      newline(depth);
      out += ']';
      break;
    }
    case nlohmann::json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        break;
      }
      out += '{';
      bool first = true;
      // Members come out in the tree's own order: insertion order for ordered_json, sorted by key
      // for nlohmann::json.
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(depth + 1);
        append_quoted(out, it.key());
        out += pretty ? ": " : ":";
        write_value(out, it.value(), pretty, depth + 1);
      }
      newline(depth);
      out += '}';
      break;
    }
  }
}

template <typename Json>
std::string dump(const Json& value, bool pretty) {
  std::string out;
  write_value(out, value, pretty, 0);
  return out;
}

}  // namespace

nlohmann::ordered_json ordered_copy(const nlohmann::json& value) {
  if (value.is_object()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    // The source iterates in key order, so the copy's members are sorted too, at every level.
    for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = ordered_copy(it.value());
    return out;
  }
  if (value.is_array()) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& item : value) out.push_back(ordered_copy(item));
    return out;
  }
  return nlohmann::ordered_json(value);
}

std::string dump_pretty(const nlohmann::ordered_json& value) { return dump(value, true); }
std::string dump_pretty(const nlohmann::json& value) { return dump(value, true); }
std::string dump_compact(const nlohmann::ordered_json& value) { return dump(value, false); }
std::string dump_compact(const nlohmann::json& value) { return dump(value, false); }

}  // namespace qv::json
