#pragma once
// The hits of the last file search, kept by each text source next to its lines (memory only).
#include "base/units.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::search {

// One numbered group that took part in a match; positions are byte offsets into the line.
struct CaptureGroup {
  std::uint64_t index = 0;  // from 1, by opening parenthesis
  std::optional<std::string> name;
  std::string text;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  bool operator==(const CaptureGroup&) const = default;
};

struct SearchMatch {
  LineNumber lineNumber;
  std::string lineText;
  std::uint64_t matchStart = 0;
  std::uint64_t matchEnd = 0;
  std::vector<CaptureGroup> captureGroups;  // ascending by index; group 0 never listed
  bool operator==(const SearchMatch&) const = default;
};

}  // namespace qv::search
