#pragma once
// The suggested search of one group of lines: shared tokens as escaped literals, differing
// values as named groups, and the rest of the line as an optional tail.
#include "regex_analysis/discovery/cluster_lines.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::discovery {

// Every suggestion of the process takes the next number; keys are never reused.
inline std::atomic<uint64_t> KEY_SEQ{1};

// The group's lines are call.lines[i] for i in `indices` (ascending). None when the lines share
// no leading position.
std::optional<SuggestNode> build_group_suggestion(const ClusterCall& call, std::string_view group_token,
                                                  const std::vector<size_t>& indices);

// One pattern piece for the raw tokens of one position (at least two different ones); may give
// out one name from `used`.
std::string build_token_group_pattern(std::vector<std::string_view> values, std::set<std::string>& used);

// A backslash before each of \ ^ $ . * + ? ( ) [ ] { } |.
std::string escape_literal(std::string_view text);

// The last word of the text before a value: "user_id=" gives "id", "Port:" gives "port".
std::string derive_capture_name(std::string_view prefix);

// `base` reduced to ASCII letters, digits and "_" in lower case ("var" when nothing is left),
// numbered "_2", "_3", ... when already used; the name taken is added to `used`.
std::string alloc_name(std::string_view base, std::set<std::string>& used);

// The longest start shared by every text, never ending inside a character of the first one.
std::string_view longest_common_prefix(const std::vector<std::string_view>& texts);

}  // namespace qv::regex_analysis::discovery
