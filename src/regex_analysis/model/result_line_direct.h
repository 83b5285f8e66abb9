#pragma once
// A direct reader for rows in exactly the form append_result_line_json writes (keys in writing
// order, no white space, common escapes): spill files are read row by row without a JSON tree.
// Anything else answers none, and the caller reads the text with the strict reader, which also
// gives the exact error message.
#include "regex_analysis/model/result_line.h"

#include <optional>
#include <string_view>

namespace qv::regex_analysis::model {

std::optional<ResultLine> read_result_line_direct(std::string_view text);
// Only the line number and the display text, into `row`, reading no further than them; false when
// the text is not in the writer's form up to there.
bool read_result_line_head_direct(std::string_view text, ResultLine& row);

}  // namespace qv::regex_analysis::model
