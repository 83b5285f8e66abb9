/*
 * Converts JSON arguments into node settings, checks replacement templates and builds a child
 * search from the result. The readers return an empty optional when the input holds nothing usable
 * and leave it to the caller whether that clears a setting, is ignored or is an error. Both
 * template checks go through unknown_tokens, so an empty template passes in either.
 */
#include "mcp/tools/node_settings.h"

#include "mcp/tools/arguments.h"
#include "mcp/tools/capture_ref.h"
#include "regex_analysis/model/regex_tree.h"

#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace qv::mcp::tools::node_settings {
namespace {

using regex_analysis::model::SearchType;

// Clamps before narrowing: 4294967296 becomes 4294967295, where a bare cast would wrap it to 0.
std::optional<uint32_t> saturated_count(const nlohmann::json& object, std::string_view key) {
  const std::optional<uint64_t> value = argument::count(object, key);
  if (!value) return std::nullopt;
  return static_cast<uint32_t>(std::min<uint64_t>(*value, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

SearchType search_type_named(std::string_view name) {
  if (name == "ripGrep") return SearchType::RipGrep;
  if (name == "ripGrepPcre2") return SearchType::RipGrepPcre2;
  return SearchType::Pcre2;
}

// Compares with the model's own enum names, case included. Unlike search_type_named, it lets the
// caller tell an unknown name from the default kind.
std::optional<SearchType> search_type_exactly(std::string_view name) {
  for (const SearchType type : {SearchType::Pcre2, SearchType::RipGrep, SearchType::RipGrepPcre2}) {
    if (regex_analysis::model::enum_name(type) == name) return type;
  }
  return std::nullopt;
}

std::optional<regex_analysis::model::NodeRange> range_of(const nlohmann::json& object) {
  regex_analysis::model::NodeRange range{argument::count(object, "start_line"), argument::count(object, "end_line")};
  // One end is enough: {"start_line": 5} gives a range with a start and no end.
  if (!range.start_line && !range.end_line) return std::nullopt;
  return range;
}

std::optional<regex_analysis::model::NodeWindow> window_of(const nlohmann::json& object) {
  std::optional<std::string> start_token = argument::text(object, "start_token");
  // Only a missing or non-text token means no window; an empty string still makes one.
  if (!start_token) return std::nullopt;
  return regex_analysis::model::NodeWindow{std::move(*start_token), argument::text(object, "end_token").value_or(""),
                                           saturated_count(object, "lines_before_start"),
                                           saturated_count(object, "lines_after_end")};
}

std::optional<std::string> unknown_tokens(std::string_view replacement, std::string_view pattern,
                                          const std::vector<std::string>& extra_patterns) {
  if (replacement.empty()) return std::nullopt;
  const std::vector<std::string> unknown =
      capture_ref::unknown_replacement_tokens(replacement, pattern, extra_patterns);
  if (unknown.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(unknown, ", "));
}

Status check_extra_replacements(const std::vector<std::string>& templates, std::string_view pattern,
                                const std::vector<std::string>& extra_patterns, std::string_view hint) {
  // Stops at the first bad template, with its index counted from 0. An empty hint leaves the
  // message ending at its full stop, without a trailing space.
  for (size_t i = 0; i < templates.size(); ++i) {
    if (auto unknown = unknown_tokens(templates[i], pattern, extra_patterns)) {
      return errorf("extra_replacements[{}] contains unknown token(s): {}.{}{}", i, *unknown, hint.empty() ? "" : " ",
                    hint);
    }
  }
  return success();
}

// Does not check the templates itself, so callers run unknown_tokens and check_extra_replacements
// first, as add_search does. A failed add_node returns before any setting is written.
Result<std::string> add_search_node(regex_analysis::model::RegexTree& tree, const SearchSettings& settings) {
  QV_TRY_ASSIGN(std::string id,
                tree.add_node(settings.parent_id, settings.pattern, settings.replacement, settings.search_type));
  // The lookup is dereferenced unchecked because add_node has just returned this id.
  regex_analysis::model::RegexNode& node = *tree.find_node(id);
  if (settings.summary) node.summary = *settings.summary;
  node.extra_patterns = settings.extra_patterns;
  node.extra_replacements = settings.extra_replacements;
  node.range = settings.range;
  node.window = settings.window;
  return id;
}

}  // namespace qv::mcp::tools::node_settings
