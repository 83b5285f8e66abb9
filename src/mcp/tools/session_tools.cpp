/*
 * Answers questions about sessions without changing them: which ones exist, what their trees and
 * result rows hold, and how a pattern does on sample lines. list_sessions and get_tree copy what
 * they need out of one store, let go of it and only then turn to the open-file registry for names
 * and paths, so those accesses are not nested. get_results and get_node_stats go through
 * with_node, which finds the session and the node for them. test_regex stands apart and works from
 * its arguments alone.
 */
#include "mcp/tools/session_tools.h"

#include "mcp/protocol.h"
#include "mcp/tools/arguments.h"
#include "mcp/tools/tree_access.h"
#include "regex_analysis/model/result_access.h"
#include "text/regex.h"
#include "text/utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

namespace qv::mcp::tools::sessions {
namespace {

namespace model = regex_analysis::model;

// Counted in characters, not bytes, so the cut pattern can be longer than 80 bytes.
constexpr size_t kCompactPatternCharacters = 80;

struct SessionFile {
  std::string path;
  std::string name;
};

// The last named component of the path; the whole path when it has none (a root, "." or "..")
// or when that name is not valid UTF-8.
std::string file_name_of(const std::string& path) {
  std::filesystem::path last;
  // A path that ends in a separator yields an empty last part, which is passed over:
  // /logs/run.txt/ gives run.txt.
  for (const auto& part : std::filesystem::path(path)) {
    if (!part.empty()) last = part;
  }
  std::string name = last.string();
  if (name.empty() || name == "." || name == ".." || last.has_root_path() || !text::is_valid_utf8(name)) return path;
  return name;
}

// Both empty while the file is closed or lent to a run. The caller holds the open-file registry.
SessionFile session_file(file_model::SessionState& files, const std::string& file_id) {
  file_model::TextBuffer* source = files.get_mut(file_id);
  if (!source) return {};
  std::string path = source->metadata().filePath;
  // Worked out before the path is moved into the result.
  std::string name = file_name_of(path);
  return {std::move(path), std::move(name)};
}

// For callers that do not hold the registry, as it takes the lock itself. list_sessions already
// holds that lock for its whole loop and must use the other overload, or it would lock the
// registry a second time.
Result<SessionFile> session_file(const McpState& state, const std::string& file_id) {
  auto files = state.file_state()->lock();
  if (!files) return std::move(files).take_error();
  return session_file(**files, file_id);
}

// The first 80 characters and "…" for a longer pattern.
std::string compact_pattern(const std::string& pattern) {
  size_t characters = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // In UTF-8 the bytes after a character's first have 10 as their top two bits, which is what
    // the mask tests. An é is C3 A9, and only C3 counts.
    const bool starts_character = (static_cast<unsigned char>(pattern[i]) & 0xC0) != 0x80;
    // The count is compared before it goes up, so the 81st character is the first to find it at
    // 80. The index then stands on that character's first byte, so the cut does not split a
    // character. A pattern of exactly 80 characters comes back whole.
    if (starts_character && characters++ == kCompactPatternCharacters) return pattern.substr(0, i) + "…";
  }
  return pattern;
}

// The compact form shortens the pattern and leaves out the search type, the disk flag and the
// enabled flag; the other fields are the same in both forms.
nlohmann::json node_object(const model::TreeNodeView& view, bool compact) {
  nlohmann::json node = nlohmann::json::object();
  node["id"] = view.id;
  // A node without a parent gets an explicit null, so the key is present either way.
  node["parent_id"] = view.parent_id ? nlohmann::json(*view.parent_id) : nlohmann::json(nullptr);
  node["summary"] = view.summary;
  node["pattern"] = compact ? compact_pattern(view.search_pattern) : view.search_pattern;
  node["node_kind"] = model::enum_name(view.node_kind);
  node["result_count"] = view.result_count;
  node["children"] = view.children;
  node["state"] = model::enum_name(view.state);
  if (!compact) {
    node["search_type"] = model::enum_name(view.search_type);
    node["results_on_disk"] = view.results_on_disk;
    node["enabled"] = view.enabled;
  }
  return node;
}

nlohmann::json row_object(const model::ResultLine& row) {
  nlohmann::json named = nlohmann::json::object();
  // If a name comes up twice, the later value replaces the earlier one.
  for (const auto& [key, value] : row.scoped_captures()) named[std::string(key)] = value;
  nlohmann::json object = nlohmann::json::object();
  object["line_number"] = row.line_number().value;
  object["text"] = row.display_text();
  object["captures"] = row.captures();
  object["named_captures"] = std::move(named);
  return object;
}

const char* const kRepeatedGroupWarning =
    "Repeated capturing group detected (e.g. (\\w+=\\S+)+). With both the built-in engine and PCRE2 only the LAST "
    "iteration of a repeated group is stored, so $1 $2 $3 … cannot be extracted from repetition. For multiple "
    "key=value pairs use Quorvane's SplitCapture transformation, or write explicit named captures for each field you "
    "need.";

// A group followed by a repetition, read from the pattern text (so also "(ab){2}").
bool has_repeated_group(const std::string& pattern) {
  // Wants an opening bracket not followed by a question mark, then the text up to the next closing
  // bracket, then +, * or {. So (ab)+ is reported, while (?:ab)+ and (?P<n>ab)+ are not. It is
  // compiled once, on first use, and value() relies on this fixed pattern being valid.
  static const text::Regex detector = text::Regex::compile(R"(\([^?][^)]*\)[+*\{])").value();
  return detector.is_match(pattern);
}

// The checks do not exclude one another, so a pattern can collect several warnings. On lines
// without line feeds, (?:a)+ gets the first two: it captures nothing, and it contains a
// non-capturing group.
std::vector<std::string> pattern_warnings(const std::string& pattern, size_t capture_count, uint64_t match_count,
                                          const std::vector<std::string>& lines) {
  std::vector<std::string> warnings;
  if (capture_count == 0) {
    warnings.emplace_back(
        "CRITICAL — no capture groups: this pattern produces zero captures, so any replacement using $1, $2, … will "
        "print them as literal text. Use (...) for positional captures or (?P<name>...) for named captures.");
    // Asked only when nothing is captured at all. In (a)(?:b) the $1 has a group to refer to, so
    // no warning is due.
    if (pattern.find("(?:") != std::string::npos) {
      warnings.emplace_back(
          "(?:...) is explicitly NON-CAPTURING by design. Rename to (...) or (?P<name>...) if you want $1 / $name "
          "substitution.");
    }
  }
  if (has_repeated_group(pattern)) warnings.emplace_back(kRepeatedGroupWarning);
  const bool any_line_feed =
      std::any_of(lines.begin(), lines.end(), [](const std::string& line) { return line.find('\n') != line.npos; });
  // Given only when no line matched, since a pattern that matched somewhere need not have been
  // stopped by a line feed.
  if (match_count == 0 && pattern.find("(?s)") == std::string::npos && any_line_feed) {
    warnings.emplace_back(
        "One or more test lines contain embedded newlines. By default the regex engine stops '.' at newlines. If "
        "these lines come from set_node_context(concatenate=true) with a custom newline separator, switch to the "
        "default space separator instead (omit separator). Alternatively, prefix your pattern with (?s) to enable "
        "PCRE2 dotall mode.");
  }
  return warnings;
}

}  // namespace

// Takes three locks one after the other, each released before the next. The answer is therefore
// not a single moment's picture: a file closed in between gives its session an empty name and
// path.
ToolOutcome list_sessions(const McpState& state) {
  std::optional<std::string> active_session;
  {
    QV_TRY_ASSIGN(const auto context, state.context().lock());
    active_session = context->active_session;
  }
  std::vector<std::pair<std::string, std::string>> listed;
  {
    auto sessions = state.sessions()->lock();
    if (!sessions) return std::move(sessions).take_error();
    // Copied out so that the session lock is gone before the open-file registry is locked.
    listed = (**sessions).list_sessions();
  }
  nlohmann::json entries = nlohmann::json::array();
  {
    auto files = state.file_state()->lock();
    if (!files) return std::move(files).take_error();
    for (const auto& [session_id, file_id] : listed) {
      // With no active session the optional is empty, equals no id, and each entry reads false.
      const bool active = active_session == session_id;
      SessionFile file = session_file(**files, file_id);
      nlohmann::json entry = nlohmann::json::object();
      entry["session_id"] = session_id;
      entry["file_id"] = file_id;
      entry["filename"] = std::move(file.name);
      entry["file_path"] = std::move(file.path);
      entry["active"] = active;
      entries.push_back(std::move(entry));
    }
  }
  nlohmann::json answer = nlohmann::json::object();
  answer["sessions"] = std::move(entries);
  return protocol::json_content(answer);
}

ToolOutcome get_tree(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  const bool compact = argument::boolean(args, "compact").value_or(true);
  // Carried out of the session access and read after it has ended, so nothing in it may refer back
  // into the tree.
  struct Snapshot {
    std::string file_id;
    std::string root_id;
    std::vector<model::TreeNodeView> views;
  };
  QV_TRY_ASSIGN(const Snapshot snapshot, with_session(state, session_id, [](SessionEntry& entry) -> Result<Snapshot> {
                  const model::RegexTree& tree = entry.tree;
                  // A count that cannot be read is shown as 0, so one such node does not fail the
                  // whole tree.
                  auto view_count = [&tree](const RegexNode& node) -> uint64_t {
                    return model::get_result_count(tree, node.id).value_or(0);
                  };
                  return Snapshot{entry.file_id, tree.root_id, tree.get_tree_view(view_count)};
                }));
  QV_TRY_ASSIGN(SessionFile file, session_file(state, snapshot.file_id));
  nlohmann::json nodes = nlohmann::json::array();
  for (const model::TreeNodeView& view : snapshot.views) nodes.push_back(node_object(view, compact));
  nlohmann::json answer = nlohmann::json::object();
  answer["session_id"] = session_id;
  answer["filename"] = std::move(file.name);
  answer["file_path"] = std::move(file.path);
  answer["root_id"] = snapshot.root_id;
  answer["compact"] = compact;
  answer["nodes"] = std::move(nodes);
  return protocol::json_content(answer);
}

ToolOutcome get_results(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  const uint64_t limit = argument::count(args, "limit").value_or(50);
  const uint64_t offset = argument::count(args, "offset").value_or(0);
  struct Page {
    uint64_t total = 0;
    std::vector<model::ResultLine> rows;
  };
  // The total and the rows are read within one access to the session, so they belong to the same
  // state of the node.
  const auto read_page = [&](RegexNode& node, SessionEntry& entry) -> Result<Page> {
    // A node without a parent is refused before any count is read, and the error names the calls
    // that do work.
    if (!node.parent_id) {
      return error(
          "Root is the file-loader — it has no result rows. Use sample_results(node_id='root', "
          "contains=['keyword']) to scan the raw log file directly, or call get_results on a child search node.");
    }
    QV_TRY_ASSIGN(const size_t total, model::get_result_count(entry.tree, node_id));
    QV_TRY_ASSIGN(std::vector<model::ResultLine> rows, model::get_node_results(entry.tree, node_id, offset, limit));
    return Page{total, std::move(rows)};
  };
  QV_TRY_ASSIGN(const Page page, with_node(state, session_id, node_id, read_page));
  // The position after the last row returned, and where the next page starts. With a total of 120,
  // offset 50 and 50 rows give 100 and has_more is true; offset 100 and 20 rows give 120 and it is
  // false. An offset at or past the end gives the total, which also ends the paging.
  const uint64_t shown_end = offset < page.total ? offset + page.rows.size() : page.total;
  nlohmann::json rows = nlohmann::json::array();
  for (const model::ResultLine& row : page.rows) rows.push_back(row_object(row));
  nlohmann::json answer = nlohmann::json::object();
  answer["session_id"] = session_id;
  answer["node_id"] = node_id;
  answer["total"] = page.total;
  answer["offset"] = offset;
  answer["limit"] = limit;
  answer["has_more"] = shown_end < page.total;
  answer["next_offset"] = shown_end;
  answer["results"] = std::move(rows);
  return protocol::json_content(answer);
}

ToolOutcome get_node_stats(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  // The answer is built inside the callback, because the node is a reference into the session's
  // tree.
  return with_node(state, session_id, node_id, [&](RegexNode& node, SessionEntry&) -> ToolOutcome {
    nlohmann::json answer = nlohmann::json::object();
    answer["session_id"] = session_id;
    answer["node_id"] = node_id;
    answer["pattern"] = node.search_pattern;
    answer["extra_patterns"] = node.extra_patterns;
    answer["replacement"] = node.replace_pattern;
    answer["summary"] = node.summary;
    answer["result_count"] = node.results.size();
    answer["on_disk"] = node.disk_results.has_value();
    answer["enabled"] = node.enabled;
    answer["search_type"] = model::enum_name(node.search_type);
    answer["tip_extra_patterns"] =
        node.extra_patterns.empty()
            ? "No extra expressions yet. Use update_node(extra_patterns=[...]) to add them."
            : "To append more: include ALL existing extra_patterns plus your new ones in update_node.";
    return protocol::json_content(answer);
  });
}

ToolOutcome test_regex(const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string pattern, argument::required_text(args, "pattern"));
  const std::vector<std::string> lines = argument::texts(args, "lines");
  // Refusing an empty list also means that below, zero matches and all lines matched cannot both
  // be true.
  if (lines.empty()) {
    return error(
        "Provide at least one sample line in the 'lines' array, e.g. {\"pattern\": \"foo\", \"lines\": [\"the quick "
        "foo jumped\"]}");
  }
  auto compiled = text::Regex::compile(pattern);
  // A pattern that does not compile is a tool error with the engine's own message, and no warnings
  // are worked out for it.
  if (!compiled.ok()) return errorf("Invalid regex pattern: {}", compiled.error());
  const text::Regex& regex = *compiled;
  // Counts lines, not matches: a line in which the pattern occurs twice adds one.
  const auto match_count = static_cast<uint64_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return regex.is_match(line); }));
  nlohmann::json names = nlohmann::json::array();
  // Groups without a name are skipped here but still count below: (a)(?P<n>b) gives the single
  // name n and a capture_count of 2.
  for (const auto& name : regex.group_names()) {
    if (name) names.push_back(*name);
  }
  const size_t capture_count = regex.group_count();
  nlohmann::json answer = nlohmann::json::object();
  answer["pattern"] = pattern;
  answer["total_lines"] = lines.size();
  answer["match_count"] = match_count;
  answer["capture_count"] = capture_count;
  answer["named_captures"] = std::move(names);
  answer["warnings"] = pattern_warnings(pattern, capture_count, match_count, lines);
  if (match_count == 0) {
    answer["tip"] = "Pattern matched 0 lines — check escaping or try a simpler sub-pattern first.";
  } else if (match_count == lines.size()) {
    answer["tip"] = "Pattern matched all sample lines. Verify captures look correct before calling add_search.";
  } else {
    answer["tip"] = "Pattern matched some lines — review the unmatched ones to refine.";
  }
  return protocol::json_content(answer);
}

}  // namespace qv::mcp::tools::sessions
