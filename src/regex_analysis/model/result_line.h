#pragma once
// One row of a node: kept in memory, written to spill files one compact JSON object per line,
// returned to the user interface and the tools, and used for the lines of a conversation history.
#include "regex_analysis/model/sparse_map.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::regex_analysis::model {

// A styled span of a row's `display_text`, byte offsets, end exclusive.
struct DecorationRange {
  size_t start = 0;
  size_t end = 0;
  std::optional<std::string> fg_color;
  std::optional<std::string> bg_color;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool operator==(const DecorationRange&) const = default;
};

// Cell colours that colouring transformations set for one capture.
struct CaptureCellStyle {
  std::optional<std::string> fg_color;
  std::optional<std::string> bg_color;
  bool operator==(const CaptureCellStyle&) const = default;
};

struct ResultLine {
  // 0-based number of the log-file line the row comes from; derived rows keep their parent's.
  uint64_t line_number = 0;
  // The text before replacement templates and transformations; the searches leave it empty, and
  // empty means "same as display_text" (readers that complete rows fill it in).
  std::string original_text;
  std::string display_text;
  std::vector<DecorationRange> decorations;
  // Captured texts by group number. Entry 0 (the whole match) is always empty, and so is a group
  // that took no part in the match.
  std::vector<std::string> captures;
  // Most rows have no styles and no named values: these maps cost one pointer until filled.
  SparseMap<CaptureCellStyle> capture_styles;
  // Scoped captures ("a.1") and other named values of the row.
  SparseMap<std::string> scoped_captures;
  bool operator==(const ResultLine&) const = default;
};

}  // namespace qv::regex_analysis::model
