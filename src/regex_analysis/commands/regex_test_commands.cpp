/*
 * Tries out patterns and replacement templates on sample text, outside any session. Both test
 * commands go through match_sample, which compiles the pattern, flattens the sample to one line
 * and finds the first match; build_captures_with_names then lists its groups. They report a bad
 * pattern inside their result, whereas the two functions at the end fail their Result.
 */
#include "regex_analysis/commands/regex_test_commands.h"

#include "regex_analysis/engine/replacement_template.h"

#include <nlohmann/json.hpp>

namespace qv::regex_analysis::commands {
namespace {

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json captures_json(const std::vector<CaptureInfo>& captures) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const CaptureInfo& capture : captures) list.push_back(to_json(capture));
  return list;
}

// Makes one line of the sample: a newline becomes a space and a carriage return disappears, so
// "a\r\nb" becomes "a b". Reported positions refer to this text: b is at 2 here, but at 3 in the
// input.
std::string prepare_sample(const std::string& text) {
  std::string prepared;
  prepared.reserve(text.size());
  for (const char c : text) {
    if (c == '\n') {
      prepared.push_back(' ');
    } else if (c != '\r') {
      prepared.push_back(c);
    }
  }
  return prepared;
}

// The first match of a pattern in a prepared sample; the captures refer to `prepared`.
struct SampleMatch {
  std::optional<text::Regex> regex;
  std::string prepared;
  // Refers to `prepared`, so that string must not be changed or moved while the captures are in
  // use.
  text::Captures captures;
};

// False when there is nothing to report: an empty pattern, no match, or a pattern that does not
// compile (its description then in `error`).
bool match_sample(const std::string& pattern, const std::string& text, SampleMatch& match,
                  std::optional<std::string>& error) {
  // Leaves `error` unset, so an empty pattern looks like a plain non-match to the caller.
  if (pattern.empty()) return false;
  auto regex = text::Regex::compile(pattern);
  if (!regex) {
    error = std::move(regex).error();
    return false;
  }
  match.regex.emplace(std::move(*regex));
  // Stored in the caller's struct before matching, because the captures still need the text after
  // this function returns.
  match.prepared = prepare_sample(text);
  return match.regex->captures(match.prepared, match.captures);
}

}  // namespace

nlohmann::ordered_json to_json(const CaptureInfo& capture) {
  return {{"group", capture.group},
          {"start", capture.start},
          {"end", capture.end},
          {"text", capture.text},
          {"name", optional_text(capture.name)}};
}

nlohmann::ordered_json to_json(const RegexTestResult& result) {
  return {{"matched", result.matched},
          {"fullMatchStart", result.full_match_start},
          {"fullMatchEnd", result.full_match_end},
          {"captures", captures_json(result.captures)},
          {"error", optional_text(result.error)}};
}

nlohmann::ordered_json to_json(const ReplacementTestResult& result) {
  return {{"matched", result.matched},
          {"captures", captures_json(result.captures)},
          {"replacedText", result.replaced_text},
          {"error", optional_text(result.error)}};
}

text::GroupNames get_capture_names_from_regex(const text::Regex& regex) { return regex.group_names(); }

// Lists only the groups that took part in the match. For (a)|(b) on "b" these are groups 0 and 2,
// so a group must be identified by its `group` field and not by its place in the list.
std::vector<CaptureInfo> build_captures_with_names(const text::Captures& captures) {
  const text::GroupNames& names = captures.names();
  std::vector<CaptureInfo> out;
  for (std::size_t group = 0; group < captures.size(); ++group) {
    const auto span = captures.span(group);
    if (!span) continue;
    CaptureInfo info{group, span->start, span->end, std::string(captures.text_or_empty(group)), std::nullopt};
    // Names are indexed by group number. Group 0 is the whole match and stays unnamed.
    if (group > 0 && group < names.size()) info.name = names[group];
    out.push_back(std::move(info));
  }
  return out;
}

RegexTestResult ra_test_regex(const std::string& pattern, const std::string& text) {
  RegexTestResult result;
  SampleMatch match;
  // On false the result keeps its initial values, apart from an error that match_sample may have
  // set.
  if (!match_sample(pattern, text, match, result.error)) return result;
  result.matched = true;
  result.captures = build_captures_with_names(match.captures);
  // Group 0 takes part in every match, so the list is not empty and its first entry is the whole
  // match.
  result.full_match_start = result.captures.front().start;
  result.full_match_end = result.captures.front().end;
  return result;
}

ReplacementTestResult ra_test_replacement(const std::string& pattern, const std::string& replacement,
                                          const std::string& text) {
  ReplacementTestResult result;
  SampleMatch match;
  if (!match_sample(pattern, text, match, result.error)) return result;
  result.matched = true;
  result.captures = build_captures_with_names(match.captures);
  // Unlike result.captures, this list keeps a place for every group, with an empty text for those
  // that did not take part, so that the index remains the group number. For (a)|(b) on "b" it is
  // "b", "", "b".
  std::vector<std::string> texts;
  texts.reserve(match.captures.size());
  for (std::size_t group = 0; group < match.captures.size(); ++group) {
    texts.emplace_back(match.captures.text_or_empty(group));
  }
  result.replaced_text = executor::substitute_with_positions(
                             replacement, texts, get_capture_names_from_regex(*match.regex), {}, {}, texts.front())
                             .text;
  return result;
}

// Answers one entry per group in group order, with null for an unnamed one, so positions match
// group numbers. An empty pattern gives an empty list.
Result<nlohmann::ordered_json> ra_get_capture_names(const std::string& pattern) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  if (pattern.empty()) return list;
  QV_TRY_ASSIGN(const text::Regex regex, text::Regex::compile(pattern));
  for (const auto& name : get_capture_names_from_regex(regex)) list.push_back(optional_text(name));
  return list;
}

// Answers the zero-based indexes of the matching lines in ascending order: the pattern a on "ab",
// "c", "ba" gives 0 and 2. An empty pattern selects no line, although as a regex it would match
// all of them.
Result<std::vector<std::uint64_t>> ra_match_line_indices(const std::string& pattern,
                                                         const std::vector<std::string>& lines) {
  std::vector<std::uint64_t> indexes;
  if (pattern.empty()) return indexes;
  QV_TRY_ASSIGN(const text::Regex regex, text::Regex::compile(pattern));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines are matched as given, without the newline handling of prepare_sample.
    if (regex.is_match(lines[i])) indexes.push_back(i);
  }
  return indexes;
}

}  // namespace qv::regex_analysis::commands
