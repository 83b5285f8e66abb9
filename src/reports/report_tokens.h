#pragma once
// The common report tokens: file names, date, time, user name and global variables, filled in
// from a context built once per generation.
#include "regex_analysis/model/regex_tree.h"
#include "text/regex.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv::reports {

struct ReportTokenContext {
  std::string log_filename;
  std::string session_filename;
  std::string date;
  std::string time;
  std::string username;
  std::map<std::string, std::string> global_vars;  // variable key ("%g:name%") -> value
};

ReportTokenContext build_report_token_context(const regex_analysis::model::RegexTree& tree,
                                              const std::optional<std::string>& log_path);
// `html`: every inserted value is HTML-escaped.
std::string replace_common_tokens(std::string_view text, const ReportTokenContext& context, bool html);
// The last ordinary component of a path, or the whole path when it has none.
std::string basename(std::string_view path);

// The value of the global variable that a token names, empty when there is none.
std::string global_var_value(const ReportTokenContext& context, std::string_view name);

// `text` with every occurrence of `token` replaced by `value`, left to right.
std::string replace_all(std::string_view text, std::string_view token, std::string_view value);

// `text` with every match of `regex` replaced by replacement(captures), left to right.
template <typename Replacement>
std::string replace_matches(std::string_view text, const text::Regex& regex, Replacement&& replacement) {
  std::string out;
  text::MatchCursor cursor(regex, text);
  text::Captures captures;
  size_t copied = 0;
  while (cursor.next(captures)) {
    const auto whole = *captures.span(0);
    out.append(text.substr(copied, whole.start - copied));
    out += replacement(captures);
    copied = whole.end;
  }
  out.append(text.substr(copied));
  return out;
}

// A fixed pattern of the system, compiled once.
const text::Regex& fixed_regex(std::string_view pattern);

}  // namespace qv::reports
