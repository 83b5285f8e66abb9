#pragma once
// A result row as the text viewer writes it into a saved HTML page: its display text in spans,
// cut where the decorations start and end, exactly as the page builds them from the rows it reads
// (offsets in UTF-16 units of the text it receives, overlaps cut away, a colour kept only in a
// form a style may carry and, for names, only a colour keyword the web view knows).
#include "regex_analysis/model/result_line.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv::reports {

class TextSink;

// The row's spans; rows are put one per line inside one `<pre>`, where a block may not stand.
void write_viewer_line_spans(const regex_analysis::model::ResultLine& row, TextSink& out);

// The colour when `allowed_colour` keeps it and, when it is a name, the web view takes it as a
// colour keyword (named colours, system colours and the keywords any property takes).
std::optional<std::string_view> viewer_colour(const std::optional<std::string>& colour);

}  // namespace qv::reports
