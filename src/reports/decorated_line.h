#pragma once
// A result line cut at its decorations: overlapping decorations are merged (the first keeps its
// colours where it has them, flags are combined), offsets are cut to the text and moved back to
// character boundaries, and the stretches between them are plain.
#include "regex_analysis/model/result_line.h"

#include <optional>
#include <string_view>
#include <vector>

namespace qv::reports {

struct LineSegment {
  std::string_view text;
  std::optional<regex_analysis::model::DecorationRange> decoration;  // none: plain text
};

std::vector<LineSegment> decorated_segments(std::string_view text,
                                            const std::vector<regex_analysis::model::DecorationRange>& decorations);

}  // namespace qv::reports
