#pragma once
// The unsigned decimal grammar of command-line values: one optional leading "+", then digits only.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::text {

// The value of `text`, or nothing when it breaks the grammar or exceeds `max`.
inline std::optional<uint64_t> parse_unsigned_decimal(std::string_view text, uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(ch - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace qv::text
