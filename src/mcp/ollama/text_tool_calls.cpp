/*
 * Scans reply text with regular expressions and builds one JSON call for each usable match. Each
 * written form has its own matcher returning a list, and an empty list passes control to the next
 * form, so <tool_call> tags with unusable bodies still leave the call lines to be tried. The tag
 * forms go over the text twice with the same pattern, once to read the calls and once to cut them
 * out.
 */
#include "mcp/ollama/text_tool_calls.h"

#include "text/regex.h"
#include "text/unicode.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace qv::mcp::ollama {
namespace {

// The names a call line may use; it includes tools not offered by default and one that no
// longer exists (its call then fails in the dispatcher like any unknown name).
constexpr std::string_view kCallLineNames[] = {
    "list_sessions",
    "get_tree",
    "get_results",
    "get_node_stats",
    "set_context",
    "get_context",
    "get_selected_node",
    "get_selected_capture",
    "add_search",
    "run_search",
    "get_run_status",
    "add_transformation",
    "list_transformations",
    "move_transformation",
    "edit_transformation",
    "remove_transformation",
    "set_replacement",
    "set_summary",
    "focus_node",
    "update_node",
    "delete_node",
    "enable_node",
    "set_node_range",
    "set_node_window",
    "test_regex",
    "sample_results",
    "get_unique_values",
    "get_numeric_stats",
    "add_chart",
    "add_graph",
    "set_graph_config",
    "list_batch_workspaces",
    "add_search_to_batch",
    "get_aggregate_results",
    "save_batch",
};

// The result is unwrapped without a check, so this is meant for the fixed patterns in this code
// and not for text that may fail to compile.
text::Regex compile(std::string_view pattern) { return std::move(text::Regex::compile(pattern)).value(); }

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode(text)); }

nlohmann::json call(std::string name, nlohmann::json arguments) {
  return {{"function", {{"name", std::move(name)}, {"arguments", std::move(arguments)}}}};
}

// The last argument turns exceptions off: malformed JSON gives a discarded value, which callers
// must test for.
nlohmann::json parse_or_discarded(std::string_view text) { return nlohmann::json::parse(text, nullptr, false); }

// `text` without the whole matches of `pattern`.
std::string remove_matches(std::string_view text, const text::Regex& pattern) {
  // `kept` is the end of the last match, and the text between matches is copied. With a match at 1
  // to 4 in "a<x>b", "a" is copied, `kept` becomes 4, and "b" follows after the loop.
  std::string out;
  size_t kept = 0;
  text::MatchCursor cursor(pattern, text);
  while (const auto span = cursor.next_span()) {
    out.append(text.substr(kept, span->start - kept));
    kept = span->end;
  }
  out.append(text.substr(kept));
  return out;
}

std::vector<nlohmann::json> function_tags(std::string_view text, const text::Regex& pattern) {
  std::vector<nlohmann::json> calls;
  text::Captures caps;
  for (text::MatchCursor cursor(pattern, text); cursor.next(caps);) {
    nlohmann::json arguments = parse_or_discarded(trimmed(caps.text_or_empty(2)));
    // Missing or malformed JSON does not lose the call: <function=get_tree></function> becomes a
    // call with an empty object.
    if (arguments.is_discarded()) arguments = nlohmann::json::object();
    calls.push_back(call(trimmed(caps.text_or_empty(1)), std::move(arguments)));
  }
  return calls;
}

std::vector<nlohmann::json> tool_call_tags(std::string_view text, const text::Regex& pattern) {
  std::vector<nlohmann::json> calls;
  text::Captures caps;
  for (text::MatchCursor cursor(pattern, text); cursor.next(caps);) {
    const nlohmann::json body = parse_or_discarded(trimmed(caps.text_or_empty(1)));
    // A body without a usable name is skipped here, yet its tags are still cut from the text if
    // another tag yields a call.
    if (!body.is_object()) continue;
    const auto name = body.find("name");
    if (name == body.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) continue;
    const auto arguments = body.find("arguments");
    calls.push_back(call(name->get<std::string>(), arguments == body.end() ? nlohmann::json(nullptr) : *arguments));
  }
  return calls;
}

// Digits without a point become an integer if they fit in 64 signed bits; 9223372036854775808 does
// not, and falls through to a double. A double that overflows to infinity becomes null, since JSON
// has no infinity.
nlohmann::json number_value(std::string_view digits) {
  if (digits.find('.') == std::string_view::npos) {
    int64_t value = 0;
    const auto [end, code] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (code == std::errc() && end == digits.data() + digits.size()) return value;
  }
  const double value = std::strtod(std::string(digits).c_str(), nullptr);
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

// Turns key="v", n=5 into {"key": "v", "n": 5}. A key that occurs twice keeps its last value.
nlohmann::json call_line_arguments(std::string_view text) {
  const text::Regex pair = compile(R"re((\w+)\s*=\s*(?:"([^"]*)"|'([^']*)'|(\d+(?:\.\d+)?)))re");
  nlohmann::json arguments = nlohmann::json::object();
  text::Captures caps;
  for (text::MatchCursor cursor(pair, text); cursor.next(caps);) {
    const std::string key(caps.text_or_empty(1));
    if (const auto quoted = caps.text_or_empty(2); !quoted.empty()) {
      arguments[key] = std::string(quoted);
    } else if (const auto single = caps.text_or_empty(3); !single.empty()) {
      arguments[key] = std::string(single);
    } else if (const auto number = caps.text(4)) {
      arguments[key] = number_value(*number);
    }
  }
  return arguments;
}

std::vector<nlohmann::json> call_lines(std::string_view text) {
  const text::Regex pattern = compile(R"((?m)(?:^|[\r\n])[ \t]*(?:[-*•]\s*)?(\w+)\(([^)]*)\))");
  std::vector<nlohmann::json> calls;
  text::Captures caps;
  for (text::MatchCursor cursor(pattern, text); cursor.next(caps);) {
    const std::string name = trimmed(caps.text_or_empty(1));
    // The fixed list keeps ordinary prose or code such as main(x) from being taken as a call.
    if (std::find(std::begin(kCallLineNames), std::end(kCallLineNames), name) == std::end(kCallLineNames)) continue;
    const std::string arguments = trimmed(caps.text_or_empty(2));
    // Leaves out lines that still hold a placeholder, such as
    // set_context(session_id="<session_id>"), along with any other arguments containing this
    // character.
    if (arguments.find('<') != std::string::npos) continue;
    calls.push_back(call(name, call_line_arguments(arguments)));
  }
  return calls;
}

}  // namespace

TextToolCalls extract_text_tool_calls(std::string_view text) {
  const text::Regex functions = compile(R"((?s)<function=([^\s>]+)>(.*?)</function>)");
  if (auto calls = function_tags(text, functions); !calls.empty()) {
    std::string remaining = remove_matches(text, functions);
    // Some replies wrap the function tags in <tool_call> tags, which would otherwise be left
    // behind in the text shown.
    remaining = remove_matches(remaining, compile(R"((?s)</?tool_call>)"));
    return {trimmed(remaining), std::move(calls)};
  }
  const text::Regex tags = compile(R"((?s)<tool_call>(.*?)</tool_call>)");
  if (auto calls = tool_call_tags(text, tags); !calls.empty()) {
    return {trimmed(remove_matches(text, tags)), std::move(calls)};
  }
  return {trimmed(text), call_lines(text)};
}

}  // namespace qv::mcp::ollama
