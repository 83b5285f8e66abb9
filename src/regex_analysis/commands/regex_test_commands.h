#pragma once
// Trying a pattern before it is stored in a node: on a sample text, with a replacement template,
// for its group names, and against a list of lines. Nothing is stored; every call compiles the
// pattern afresh with the built-in engine.
#include "base/result.h"
#include "text/regex.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::regex_analysis::commands {

// One capture of a match, with offsets into the text it was matched in.
struct CaptureInfo {
  std::uint64_t group = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string text;
  std::optional<std::string> name;  // none for group 0 and unnamed groups
  bool operator==(const CaptureInfo&) const = default;
};

struct RegexTestResult {
  bool matched = false;
  std::uint64_t full_match_start = 0;
  std::uint64_t full_match_end = 0;
  std::vector<CaptureInfo> captures;
  std::optional<std::string> error;  // the engine's description when the pattern does not compile
};

struct ReplacementTestResult {
  bool matched = false;
  std::vector<CaptureInfo> captures;
  std::string replaced_text;  // the filled template alone
  std::optional<std::string> error;
};

nlohmann::ordered_json to_json(const CaptureInfo& capture);
nlohmann::ordered_json to_json(const RegexTestResult& result);
nlohmann::ordered_json to_json(const ReplacementTestResult& result);

// One entry per group, group 0 first: the group's name, or none.
text::GroupNames get_capture_names_from_regex(const text::Regex& regex);
// Group 0, then every group that took part in the match, in group order.
std::vector<CaptureInfo> build_captures_with_names(const text::Captures& captures);

// The sample text is tested as one line: line feeds become spaces, carriage returns are dropped.
// Offsets in the answers are byte offsets of that prepared text in UTF-8; the page turns them into
// positions of its own strings where it draws them.
RegexTestResult ra_test_regex(const std::string& pattern, const std::string& text);
ReplacementTestResult ra_test_replacement(const std::string& pattern, const std::string& replacement,
                                          const std::string& text);
// The capture-name list as JSON (null for unnamed groups), or the engine's error.
Result<nlohmann::ordered_json> ra_get_capture_names(const std::string& pattern);
// The indexes of the lines the pattern matches anywhere in, ascending; lines are tested as given.
Result<std::vector<std::uint64_t>> ra_match_line_indices(const std::string& pattern,
                                                         const std::vector<std::string>& lines);

}  // namespace qv::regex_analysis::commands
