#pragma once
// Filling a node's replacement template for one row: literal text with "$" references to the
// row's capture values, and where each reference's text landed (so that the decorations of a
// transformed capture can be placed on the display text).
//
// Reference forms, tried in this order after a "$":
//   $4.1     copy slot "4.1" (falls back to "$4" followed by ".1" when there is no such slot)
//   $4       group 4: its composition (value followed by its copies) or its captured text
//   $b.1     scoped slot ("b.1", "b.host")
//   $addr    named group, else slot of that name ("part1")
// A reference that resolves to nothing stays in the text exactly as written; there is no escape.
#include "regex_analysis/engine/slot_table.h"
#include "text/regex.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::executor {

// One piece of a composition: the slot key and its byte range within the composition's text.
struct CompositionPart {
  std::string key;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const CompositionPart&) const = default;
};

// A group's transformed value followed directly by its copies ("4", "4.1", "4.2", ...).
struct BaseComposition {
  std::string text;
  std::vector<CompositionPart> parts;
  bool operator==(const BaseComposition&) const = default;
};

// Group number -> composition of that group.
using Compositions = std::map<std::size_t, BaseComposition>;

// Key -> byte ranges of the output where that key's text was inserted, in insertion order.
using PositionsMap = std::map<std::string, std::vector<text::Span>, std::less<>>;

struct FilledTemplate {
  std::string text;
  PositionsMap positions;
};

// `captures` are the row's positional texts (entry 0 the whole match), `capture_names` the search
// pattern's group names by number; `fallback` replaces an empty whole match for "$0". Never fails.
FilledTemplate substitute_with_positions(std::string_view template_text, const std::vector<std::string>& captures,
                                         const text::GroupNames& capture_names, const Compositions& compositions,
                                         const SlotTable& slots, std::string_view fallback);

}  // namespace qv::regex_analysis::executor
