#pragma once
// File search over a whole open text source, independent of any analysis session: a regular
// expression (first hit per line, stored in the source for paging and colouring) or a plain text
// (line numbers only, nothing stored). Each command holds the registry lock for its whole scan.
#include "base/result.h"
#include "file_model/search_result.h"
#include "file_model/session.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::search {

struct SearchSummary {
  std::uint64_t totalMatches = 0;               // also the number of lines with a hit
  std::vector<std::uint64_t> matchLineNumbers;  // ascending, one per hit
  bool completed = true;                        // false when the scan stopped at maxResults
  bool operator==(const SearchSummary&) const = default;
};

// {"totalMatches", "matchLineNumbers", "completed"}.
nlohmann::ordered_json to_json(const SearchSummary& summary);
// {"lineNumber", "lineText", "matchStart", "matchEnd", "captureGroups": [{"index", "name" (null
// when unnamed), "text", "start", "end"}]}; positions in bytes.
nlohmann::ordered_json to_json(const SearchMatch& match);

}  // namespace qv::search

namespace qv::search_commands {

// search_file: the leftmost match of `pattern` (wrapped in "\b…\b" for `whole_word`, case folded
// unless `case_sensitive`) in every line, read 5,000 lines at a time, until `max_results` hits.
// Replaces the source's stored hits unless it fails. Errors: "Lock error: {}",
// "File not found: {}", "Invalid regex: {}", "Regex capture failure", the source's read error.
qv::Result<search::SearchSummary> search_file(const file_model::SessionHandle& registry, const std::string& file_id,
                                              const std::string& pattern, bool case_sensitive, bool whole_word,
                                              std::optional<std::uint64_t> max_results);

// search_file_substring_lines: the numbers of the lines that contain the trimmed `query`
// (by full Unicode lower case unless `case_insensitive` is false; absent means true). Errors:
// "Lock error: {}", "File not found: {}", the source's read error.
qv::Result<std::vector<std::uint64_t>> search_file_substring_lines(const file_model::SessionHandle& registry,
                                                                   const std::string& file_id, const std::string& query,
                                                                   std::optional<bool> case_insensitive);

// get_search_results: stored hits [offset, offset + limit) as JSON (see search::to_json).
// Errors: "Lock error: {}", "File not found: {}".
qv::Result<nlohmann::ordered_json> get_search_results(const file_model::SessionHandle& registry,
                                                      const std::string& file_id, std::uint64_t offset,
                                                      std::uint64_t limit);

}  // namespace qv::search_commands
