#pragma once
// The named capture groups of a pattern, and the mapping of one match's captured texts to them.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qv::text {
class Regex;
}

namespace qv::regex_analysis::model {
class CaptureNames;
}

namespace qv::regex_analysis::capture_helpers {

struct CaptureSchema {
  // (group number, name) of every named group, in group-number order.
  std::vector<std::pair<size_t, std::string>> groups;
  // The same groups as rows of the pattern's search refer to them; null without named groups.
  const model::CaptureNames* names = nullptr;

  // The schema of `pattern` as the system's regex layer numbers and names groups; empty when the
  // pattern does not compile there.
  static CaptureSchema for_pattern(std::string_view pattern);
  // The schema of a pattern the search has compiled already.
  static CaptureSchema for_regex(const text::Regex& regex);

  // Group name -> captured text for the named groups that captured a non-empty text. `captured`
  // holds one text per group number (0 is the whole match); missing or empty texts are skipped.
  std::unordered_map<std::string, std::string> extract(std::span<const std::string> captured) const;
  std::unordered_map<std::string, std::string> extract(std::span<const std::string_view> captured) const;
};

}  // namespace qv::regex_analysis::capture_helpers
