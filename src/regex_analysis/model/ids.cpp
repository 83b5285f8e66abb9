/*
 * Recognises generated ids and reads the number in them, with one strict digit parser behind both
 * functions.
 */
#include "regex_analysis/model/ids.h"

#include <charconv>

namespace qv::regex_analysis::model::ids {
namespace {

std::optional<uint32_t> parse_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // "007" gives 7, while "4294967296" is one past the 32-bit range and gives nullopt.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<uint32_t> counted_suffix(std::string_view id, std::string_view prefix) {
  if (!id.starts_with(prefix)) return std::nullopt;
  std::string_view rest = id.substr(prefix.size());
  if (rest.starts_with('+')) rest.remove_prefix(1);
  return parse_digits(rest);
}

bool is_node_id(std::string_view id) {
  // No "+" is skipped here: "node_+7" has a counted suffix but is not a node id.
  return id == kRootId || (id.starts_with(kNodePrefix) && parse_digits(id.substr(kNodePrefix.size())).has_value());
}

}  // namespace qv::regex_analysis::model::ids
