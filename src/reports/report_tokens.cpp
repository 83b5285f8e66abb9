/*
 * Fills report tokens in a text from a context of plain strings. The context is built first, from
 * the clock, the environment, the log path and the session's tree; replacement then reads only
 * that context, so texts filled from the same one agree on date and time. Fixed tokens are
 * replaced by literal search, then the two variable forms by regular expressions whose captured
 * name is looked up among the global variables.
 */
#include "reports/report_tokens.h"

#include "regex_analysis/model/variable_table.h"
#include "reports/table_html.h"
#include "text/unicode.h"
#include "text/utf8.h"

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace qv::reports {

namespace {

// The `re` delimiter is needed because the pattern itself contains `)"`, which would end a plain
// raw string.
constexpr std::string_view kGlobalVarPattern = R"re(\{\{report:globalVar\s+name="([^"]+)"\s*\}\})re";
// The name may not contain spaces or a closing brace: `{{var: total }}` captures "total", while
// `{{var:my total}}` does not match and stays in the text.
constexpr std::string_view kShortVarPattern = R"re(\{\{var:\s*([^}\s]+)\s*\}\})re";

std::string local_time_text(const std::tm& tm, const char* format) {
  char buffer[64];
  const size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

std::optional<std::string> utf8_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool starts_with_global_scope(std::string_view key) {
  return key.size() >= 3 && key[0] == '%' && (key[1] == 'g' || key[1] == 'G') && key[2] == ':';
}

}  // namespace

std::string replace_all(std::string_view text, std::string_view token, std::string_view value) {
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t found = text.find(token, pos);
    if (found == std::string_view::npos) break;
    out.append(text.substr(pos, found - pos));
    out.append(value);
    // Resuming after the token, in the source text, means an inserted value is not searched again
    // in this call. The token must not be empty, or the position would never advance.
    pos = found + token.size();
  }
  out.append(text.substr(pos));
  return out;
}

const text::Regex& fixed_regex(std::string_view pattern) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::unique_ptr<text::Regex>> compiled;
  std::lock_guard lock(mutex);
  // The map holds pointers, so a returned reference stays valid when later patterns make the table
  // grow; no entry is removed.
  auto& slot = compiled[std::string(pattern)];
  if (!slot) slot = std::make_unique<text::Regex>(text::Regex::compile(pattern).value());
  return *slot;
}

std::string basename(std::string_view path) {
  std::string_view last;
  size_t pos = 0;
  while (pos <= path.size()) {
    const size_t slash = std::min(path.find('/', pos), path.size());
    const std::string_view part = path.substr(pos, slash - pos);
    // Empty and "." parts are skipped, so "logs/app.txt/./" gives "app.txt". A path ending in ".."
    // is returned whole.
    if (!part.empty() && part != ".") last = part;
    pos = slash + 1;
  }
  if (last.empty() || last == ".." || !text::is_valid_utf8(last)) return std::string(path);
  return std::string(last);
}

std::string global_var_value(const ReportTokenContext& context, std::string_view name) {
  const auto it = context.global_vars.find(regex_analysis::model::normalize_user_var_name(name));
  return it == context.global_vars.end() ? std::string() : it->second;
}

ReportTokenContext build_report_token_context(const regex_analysis::model::RegexTree& tree,
                                              const std::optional<std::string>& log_path) {
  // The clock is read once, so date and time cannot fall on different sides of midnight.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  ReportTokenContext context;
  if (log_path) context.log_filename = basename(*log_path);
  context.session_filename = tree.session_file_path ? basename(*tree.session_file_path) : "unsaved.qvsession";
  context.date = local_time_text(local, "%Y-%m-%d");
  context.time = local_time_text(local, "%H:%M:%S");
  context.username = utf8_env("USER").value_or(utf8_env("USERNAME").value_or("unknown"));
  for (const auto& variable : tree.variables.get_all()) {
    if (starts_with_global_scope(variable.name)) context.global_vars[variable.name] = variable.value;
  }
  return context;
}

std::string replace_common_tokens(std::string_view text, const ReportTokenContext& context, bool html) {
  const auto value = [html](std::string_view v) { return html ? escape_html(v) : std::string(v); };
  std::string out(text);
  const std::pair<std::string_view, const std::string*> fixed[] = {
      {"{{report:logFilename}}", &context.log_filename},
      {"{{report:sessionFilename}}", &context.session_filename},
      {"{{report:date}}", &context.date},
      {"{{report:time}}", &context.time},
      {"{{report:username}}", &context.username}};
  for (const auto& [token, field] : fixed) out = replace_all(out, token, value(*field));
  for (const std::string_view pattern : {kGlobalVarPattern, kShortVarPattern}) {
    out = replace_matches(out, fixed_regex(pattern), [&](const text::Captures& captures) {
      return value(global_var_value(context, captures.text_or_empty(1)));
    });
  }
  return out;
}

}  // namespace qv::reports
