#pragma once
// The multi-pattern search: a node's main pattern and its extra patterns, each with a one-letter
// scope (a, b, c, ... by list position, blank entries included), tried in order on every row; the
// first that matches gives the row, its captures under scoped keys ("a.1", "b.host", and the bare
// group name when free).
#include "file_model/text_buffer.h"
#include "regex_analysis/engine/match_rows.h"
#include "regex_analysis/engine/row_source.h"

#include <optional>
#include <string>
#include <vector>

namespace qv::regex_analysis::executor {

// A pattern that does not compile becomes a warning and is skipped.
// Errors: those of reading the rows (walk_rows).
SearchOutcome search_results_multi(const std::vector<std::string>& patterns, const RowSource& rows,
                                   const RowWalkInput& input);

// The same search over all of the source's lines, with the same texts and counts as over the
// lines loaded as rows. From the file on disk, when it is the one the source indexed, the line
// searcher streams only the lines that one of the patterns matches (all of them joined as its
// filter, Vectorscan picking the lines to try); the source serves every line when the join does not compile, and the
// lines after wherever the file cannot serve them exactly. Errors: the source's reading error, "Spill write failed:
// {}".
SearchOutcome search_source_lines_multi(const std::vector<std::string>& patterns, file_model::TextBuffer& source,
                                        const std::optional<std::string>& source_path, const RowWalkInput& input);

}  // namespace qv::regex_analysis::executor
