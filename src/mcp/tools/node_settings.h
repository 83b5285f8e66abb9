#pragma once
// The node settings that several tools read from their arguments in the same way: the search
// kind, a line range, a token window, and the check of a replacement template.
#include "regex_analysis/model/records.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::mcp::tools::node_settings {

// "ripGrep" and "ripGrepPcre2" exactly; every other text is the default kind.
regex_analysis::model::SearchType search_type_named(std::string_view name);

// `start_line` and `end_line` of the object; none when neither is a count.
std::optional<regex_analysis::model::NodeRange> range_of(const nlohmann::json& object);

// `start_token` (none when it is not a text), `end_token` (empty when absent),
// `lines_before_start` and `lines_after_end` (counts beyond 32 bits saturate).
std::optional<regex_analysis::model::NodeWindow> window_of(const nlohmann::json& object);

// The unknown tokens of a non-empty template joined by ", "; none when the template is empty or
// names only captures of the patterns.
std::optional<std::string> unknown_tokens(std::string_view replacement, std::string_view pattern,
                                          const std::vector<std::string>& extra_patterns);

}  // namespace qv::mcp::tools::node_settings
