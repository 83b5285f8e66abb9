#pragma once
// The node settings that several tools read from their arguments in the same way: the search
// kind, a line range, a token window, and the check of a replacement template; and the making of
// a child search from them.
#include "base/result.h"
#include "regex_analysis/model/records.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::model {
class RegexTree;
}

namespace qv::mcp::tools::node_settings {

// "ripGrep" and "ripGrepPcre2" exactly; every other text is the default kind.
regex_analysis::model::SearchType search_type_named(std::string_view name);
// "pcre2", "ripGrep" or "ripGrepPcre2" exactly; none for any other text.
std::optional<regex_analysis::model::SearchType> search_type_exactly(std::string_view name);

// `start_line` and `end_line` of the object; none when neither is a count.
std::optional<regex_analysis::model::NodeRange> range_of(const nlohmann::json& object);

// `start_token` (none when it is not a text), `end_token` (empty when absent),
// `lines_before_start` and `lines_after_end` (counts beyond 32 bits saturate).
std::optional<regex_analysis::model::NodeWindow> window_of(const nlohmann::json& object);

// The unknown tokens of a non-empty template joined by ", "; none when the template is empty or
// names only captures of the patterns.
std::optional<std::string> unknown_tokens(std::string_view replacement, std::string_view pattern,
                                          const std::vector<std::string>& extra_patterns);

// The first non-empty template of the list that names an unknown capture, as
// "extra_replacements[<index>] contains unknown token(s): <tokens>." followed by the hint.
Status check_extra_replacements(const std::vector<std::string>& templates, std::string_view pattern,
                                const std::vector<std::string>& extra_patterns, std::string_view hint);

// What a new child search is given.
struct SearchSettings {
  std::string parent_id;
  std::string pattern;
  std::string replacement;
  std::optional<std::string> summary;
  regex_analysis::model::SearchType search_type = regex_analysis::model::SearchType::Pcre2;
  std::vector<std::string> extra_patterns;  // set on the node only when not empty, like the replacements
  std::vector<std::string> extra_replacements;
  std::optional<regex_analysis::model::NodeRange> range;
  std::optional<regex_analysis::model::NodeWindow> window;
};

// The id of the new search, appended to its parent's children ("Parent node '{}' not found").
Result<std::string> add_search_node(regex_analysis::model::RegexTree& tree, const SearchSettings& settings);

}  // namespace qv::mcp::tools::node_settings
