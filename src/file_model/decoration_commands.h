#pragma once
// Line decorations for the display and the colouring of stored file-search hits. Each command
// holds the registry lock from the lookup until the source has finished.
#include "base/result.h"
#include "file_model/action_tree.h"
#include "file_model/session.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace qv::file_commands {

// get_lines_with_meta: lines [start, end) with their decorations, as
// [{"lineNumber", "text", "decorations": [{"start", "end", "fgColor"?, "bgColor"?, "underline"}]}]
// with "start" and "end" in UTF-16 code units of "text" (absent colours left out). Errors:
// "Lock error: {}", "File not found in session: {}", the source's read error.
qv::Result<nlohmann::ordered_json> get_lines_with_meta(const file_model::SessionHandle& registry,
                                                       const std::string& file_id, std::uint64_t start,
                                                       std::uint64_t end);

// clear_line_meta: forgets every decoration of the file. Errors: "Lock error: {}",
// "File not found: {}".
qv::Status clear_line_meta(const file_model::SessionHandle& registry, const std::string& file_id);

// apply_actions: the tree evaluated against the stored hits (line_metadata::to_json form);
// nothing is stored. Errors: "Lock error: {}", "File not found: {}".
qv::Result<nlohmann::ordered_json> apply_actions(const file_model::SessionHandle& registry, const std::string& file_id,
                                                 const actions::ActionTree& action_tree);

// highlight_search_results: replaces all decorations of the file by a `bg_color` background on
// each stored hit's span (a later hit on a line replaces an earlier one); answers the number of
// hits. Errors: "Lock error: {}", "File not found: {}".
qv::Result<std::uint64_t> highlight_search_results(const file_model::SessionHandle& registry,
                                                   const std::string& file_id, const std::string& bg_color);

}  // namespace qv::file_commands
