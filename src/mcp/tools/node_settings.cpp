#include "mcp/tools/node_settings.h"

#include "mcp/tools/arguments.h"
#include "mcp/tools/capture_ref.h"

#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace qv::mcp::tools::node_settings {
namespace {

using regex_analysis::model::SearchType;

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

std::optional<regex_analysis::model::NodeRange> range_of(const nlohmann::json& object) {
  regex_analysis::model::NodeRange range{argument::count(object, "start_line"), argument::count(object, "end_line")};
  if (!range.start_line && !range.end_line) return std::nullopt;
  return range;
}

std::optional<regex_analysis::model::NodeWindow> window_of(const nlohmann::json& object) {
  std::optional<std::string> start_token = argument::text(object, "start_token");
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

}  // namespace qv::mcp::tools::node_settings
