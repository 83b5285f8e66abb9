/*
 * Creates, edits, copies and deletes nodes in a session's regex tree for tool calls. No body here
 * runs a search, which is why many answers tell the caller to run the node again. A body reads its
 * ids first, then changes the tree through a callback given to change_session or change_node, or
 * through a session command followed by its own change event. Checks that depend on the node's
 * present settings sit inside the callback ahead of the first write, so a refused edit leaves the
 * node as it was.
 */
#include "mcp/tools/node_tools.h"

#include "mcp/protocol.h"
#include "mcp/tools/arguments.h"
#include "mcp/tools/display_name.h"
#include "mcp/tools/node_settings.h"
#include "mcp/tools/tree_access.h"
#include "regex_analysis/commands/session_commands.h"

#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

namespace qv::mcp::tools::search {
namespace {

namespace commands = regex_analysis::commands;
namespace model = regex_analysis::model;
using node_settings::check_extra_replacements;
using node_settings::unknown_tokens;

// Holds one fmt placeholder, filled with the owner of the named groups: "pattern" from add_search,
// "this node's pattern" from set_replacement. It is parsed at run time, so a literal brace added
// here must be doubled or formatting the error message itself fails.
constexpr const char* kSupportedTokens =
    "$0 (whole match), $1..$N (positional), $name (named group from {}), $a.N / $a.name / $b.N / $b.name (scoped: "
    "a=primary, b=extras[0], …), $N.M / $name.M (duplicate-slot M). Use $$ for a literal '$'. There is no $line / "
    "$file / $ts token.";

std::string supported_tokens(std::string_view whose_pattern) {
  return fmt::format(fmt::runtime(kSupportedTokens), whose_pattern);
}

// The settings update_node was given, checked against the node before any of them is applied.
struct NodeEdits {
  // An empty optional means the argument was not given, and apply then leaves that setting alone.
  std::optional<std::string> pattern;
  std::optional<std::string> replacement;
  std::optional<std::string> summary;
  std::optional<model::SearchType> search_type;
  std::optional<std::vector<std::string>> extra_patterns;
  std::optional<std::vector<std::string>> extra_replacements;
  // Two layers: the outer one says whether the key was given, the inner one whether there is a
  // value to store. For {"range": {}} the outer is set and the inner empty, so apply clears the
  // node's range; without the key the outer is empty and the range stays.
  std::optional<std::optional<model::NodeRange>> range;
  std::optional<std::optional<model::NodeWindow>> window;
  std::vector<std::string> changed;  // argument keys, in the order they are read

  // Callable only on an rvalue because it moves the strings and lists out, so a set of edits can
  // be applied once. It checks nothing: read_node_edits must have accepted the edits against this
  // same node.
  void apply(model::RegexNode& node) && {
    if (pattern) node.search_pattern = std::move(*pattern);
    if (replacement) node.replace_pattern = std::move(*replacement);
    if (summary) node.summary = std::move(*summary);
    if (search_type) node.search_type = *search_type;
    if (extra_patterns) node.extra_patterns = std::move(*extra_patterns);
    if (extra_replacements) node.extra_replacements = std::move(*extra_replacements);
    if (range) node.range = *range;
    if (window) node.window = std::move(*window);
  }
};

constexpr const char* kSeeAddSearch = "See add_search's replacement docs for supported forms.";

// Reads and checks update_node's settings in their fixed order. The replacement is checked
// against the pattern as this call leaves it and the extra patterns the node had before it; the
// extra replacements against both as this call leaves them.
Result<NodeEdits> read_node_edits(const nlohmann::json& args, const model::RegexNode& node) {
  NodeEdits edits;
  // Records the key and hands the presence back, so that one call can both note the change and
  // serve as the condition for reading the value.
  auto given = [&](const char* key, bool present) {
    if (present) edits.changed.emplace_back(key);
    return present;
  };
  edits.pattern = argument::text(args, "pattern");
  given("pattern", edits.pattern.has_value());
  // Lets a new pattern and its replacement arrive together: for a node with pattern "(a)", a call
  // giving "(a)(b)" and "$2" is checked against "(a)(b)" and passes. This is a reference into
  // `edits` or `node`, so neither pattern may be changed or moved before the last check below.
  const std::string& pattern = edits.pattern ? *edits.pattern : node.search_pattern;

  if (given("replacement", (edits.replacement = argument::text(args, "replacement")).has_value())) {
    if (auto unknown = unknown_tokens(*edits.replacement, pattern, node.extra_patterns)) {
      return errorf("replacement contains unknown token(s): {}. {}", *unknown, kSeeAddSearch);
    }
  }
  given("summary", (edits.summary = argument::text(args, "summary")).has_value());
  // An unrecognised name is not refused: it selects the default Pcre2 kind and still counts as a
  // change.
  if (const auto search_type = argument::text(args, "search_type"); given("search_type", search_type.has_value())) {
    edits.search_type = node_settings::search_type_named(*search_type);
  }
  // A value that is not an array is treated as not given, while an empty array counts as given and
  // replaces the node's list with an empty one.
  if (const nlohmann::json* list = argument::value(args, "extra_patterns");
      given("extra_patterns", list && list->is_array())) {
    edits.extra_patterns = argument::texts(args, "extra_patterns");
  }
  const std::vector<std::string>& extra_patterns = edits.extra_patterns ? *edits.extra_patterns : node.extra_patterns;
  if (const nlohmann::json* list = argument::value(args, "extra_replacements");
      given("extra_replacements", list && list->is_array())) {
    edits.extra_replacements = argument::texts(args, "extra_replacements");
    QV_TRY_STATUS(check_extra_replacements(*edits.extra_replacements, pattern, extra_patterns, kSeeAddSearch));
  }
  // Any value of `range` counts: one without a usable end clears the range.
  if (const nlohmann::json* range = argument::value(args, "range"); given("range", range != nullptr)) {
    edits.range = node_settings::range_of(*range);
  }
  // Stricter than `range`: only an explicit null clears the window. An object without a start
  // token is an error, so a misspelt key cannot silently remove the window the node has.
  if (const nlohmann::json* window = argument::value(args, "window"); given("window", window != nullptr)) {
    if (window->is_null()) {
      // The typed empty optional sets the outer layer and leaves the inner one empty. Assigning
      // std::nullopt would reset the outer layer instead, and apply would then keep the old
      // window.
      edits.window = std::optional<model::NodeWindow>();
    } else if (auto read = node_settings::window_of(*window)) {
      edits.window = std::move(read);
    } else {
      return error("window object missing required field 'start_token'. Pass {window: null} to clear instead.");
    }
  }
  // Also reached when the arguments given had the wrong type, such as `extra_patterns` sent as a
  // string and nothing else, because those were never recorded as changes.
  if (edits.changed.empty()) {
    return error(
        "Nothing to update — provide at least one of: pattern, replacement, summary, search_type, extra_patterns, "
        "extra_replacements, range, window");
  }
  return edits;
}

}  // namespace

// Everything is read and validated before change_session is called, so a bad template never
// creates a node. Only a failure that depends on the tree, such as an unknown parent, comes from
// inside the callback.
ToolOutcome add_search(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  node_settings::SearchSettings search;
  QV_TRY_ASSIGN(search.parent_id, argument::required_text(args, "parent_id"));
  QV_TRY_ASSIGN(search.pattern, argument::required_text(args, "pattern"));
  // A missing replacement becomes the empty template, which unknown_tokens accepts without looking
  // at the pattern.
  search.replacement = argument::text(args, "replacement").value_or("");
  search.summary = argument::text(args, "summary");
  search.search_type = node_settings::search_type_named(argument::text(args, "search_type").value_or(""));
  search.extra_patterns = argument::texts(args, "extra_patterns");
  search.extra_replacements = argument::texts(args, "extra_replacements");

  if (auto unknown = unknown_tokens(search.replacement, search.pattern, search.extra_patterns)) {
    return errorf("Replacement template contains unknown token(s): {}. Supported: {}", *unknown,
                  supported_tokens("pattern"));
  }
  QV_TRY_STATUS(check_extra_replacements(search.extra_replacements, search.pattern, search.extra_patterns,
                                         "See `replacement` validation message for supported forms."));
  if (const nlohmann::json* range = argument::value(args, "range")) search.range = node_settings::range_of(*range);
  // A window without a start token is no window here.
  if (const nlohmann::json* window = argument::value(args, "window")) search.window = node_settings::window_of(*window);

  // The node is created and flagged within one callback, so no other session change can come
  // between the two steps and meet the new node without its flag.
  const auto add = [&](SessionEntry& entry) -> Result<std::string> {
    QV_TRY_ASSIGN(std::string id, node_settings::add_search_node(entry.tree, search));
    entry.tree.find_node(id)->mcp_created = true;
    return id;
  };
  QV_TRY_ASSIGN(const std::string node_id, change_session(state, session_id, add));
  nlohmann::json answer = nlohmann::json::object();
  answer["message"] = "Search node created. Call run_search to execute.";
  answer["node_id"] = node_id;
  answer["parent_id"] = search.parent_id;
  answer["session_id"] = session_id;
  return protocol::json_content(answer);
}

// The edits are read inside the callback because their checks need the node's current pattern and
// extra patterns. apply runs only once all of them have passed, so an error in the last argument
// also discards the valid ones before it.
ToolOutcome update_node(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  const auto update = [&](RegexNode& node, SessionEntry&) -> Result<std::vector<std::string>> {
    QV_TRY_ASSIGN(NodeEdits edits, read_node_edits(args, node));
    // Taken out first, since `edits` is given up to apply on the next line and the keys are still
    // needed for the answer.
    std::vector<std::string> keys = std::move(edits.changed);
    std::move(edits).apply(node);
    return keys;
  };
  QV_TRY_ASSIGN(const std::vector<std::string> changed, change_node(state, session_id, node_id, update));
  return protocol::text_content(
      fmt::format("Node '{}' updated: {}. Re-run the node to apply changes.", node_id, fmt::join(changed, ", ")));
}

// Reads `start_line` and `end_line` from the top level of the arguments, not from a nested `range`
// object as update_node does.
ToolOutcome set_node_range(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  std::optional<model::NodeRange> range;
  // `clear` wins over any line numbers sent with it. Leaving out both numbers has the same effect
  // as `clear`: the command receives two empty ends. With only `start_line` 10, it receives 10 and
  // an empty end.
  if (!argument::flag(args, "clear")) range = node_settings::range_of(args);
  const std::optional<uint64_t> start_line = range ? range->start_line : std::nullopt;
  const std::optional<uint64_t> end_line = range ? range->end_line : std::nullopt;
  QV_TRY_STATUS(commands::ra_set_node_range(*state.sessions(), session_id, node_id, start_line, end_line));
  // Reached only after the command succeeded, so a refused change is not announced.
  state.emit_tree_changed(session_id);
  return protocol::text_content(fmt::format("Range constraint updated for node '{}'. Re-run to apply.", node_id));
}

ToolOutcome set_node_window(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  const bool clear = argument::flag(args, "clear");
  // Tokens are stored as given: an empty start token is a window that opens at the first line.
  QV_TRY_STATUS(change_node(state, session_id, node_id, [&](RegexNode& node, SessionEntry&) -> Status {
    // With `clear` set, the tokens in the same call are not even read.
    if (clear) {
      node.window.reset();
      return success();
    }
    std::optional<model::NodeWindow> window = node_settings::window_of(args);
    // Returns before the assignment, so a call without a start token leaves the existing window in
    // place.
    if (!window) return error("Missing start_token (or pass clear: true to remove window)");
    node.window = std::move(window);
    return success();
  }));
  return protocol::text_content(fmt::format("Window constraint updated for node '{}'. Re-run to apply.", node_id));
}

ToolOutcome set_node_context(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  // A missing count is 0 and a huge one saturates: 5000000000 becomes 4294967295 instead of
  // wrapping. Because missing means 0, a call that gives only `lines_before` passes 0 for the
  // lines after; it does not ask to keep the earlier number.
  auto lines = [&](std::string_view key) {
    return static_cast<uint32_t>(std::min<uint64_t>(argument::count(args, key).value_or(0), UINT32_MAX));
  };
  const bool clear = argument::flag(args, "clear");
  // `clear` zeroes just the two counts; `concatenate` and `separator` are passed on as given
  // either way.
  QV_TRY_STATUS(commands::ra_set_node_context(*state.sessions(), session_id, node_id, clear ? 0 : lines("lines_before"),
                                              clear ? 0 : lines("lines_after"), argument::flag(args, "concatenate"),
                                              argument::text(args, "separator")));
  state.emit_tree_changed(session_id);
  return protocol::text_content(fmt::format("Context expansion updated for node '{}'. Re-run to apply.", node_id));
}

ToolOutcome enable_node(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  // Read as an optional rather than with argument::flag, so that a forgotten argument is reported
  // and not mistaken for false, which would disable the node.
  const std::optional<bool> enabled = argument::boolean(args, "enabled");
  if (!enabled) return error("Missing 'enabled' boolean (true to enable, false to disable)");
  // Only the flag changes: the node keeps its rows and state until its parent runs again.
  QV_TRY_STATUS(change_node(state, session_id, node_id, [&](RegexNode& node, SessionEntry& entry) -> Status {
    // Only disabling is refused for the root; enabling it goes through. The test sits in the
    // callback because the root's id comes from the session's tree.
    if (!*enabled && node_id == entry.tree.root_id) return error("Cannot disable root node");
    node.enabled = *enabled;
    return success();
  }));
  return protocol::text_content(fmt::format(
      "Node '{}' {}. Disabled nodes are skipped on the next run of the PARENT — call run_search on the parent (or "
      "run_all_nodes) to take effect. Running the disabled node itself is a no-op.",
      node_id, *enabled ? "enabled" : "disabled"));
}

ToolOutcome set_replacement(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  QV_TRY_ASSIGN(std::string replacement, argument::required_text(args, "replacement"));
  QV_TRY_STATUS(change_node(state, session_id, node_id, [&](RegexNode& node, SessionEntry&) -> Status {
    // The kind is tested before the tokens, so a wrong node id gets the advice to check the tree
    // rather than a complaint about captures.
    if (node.node_kind != model::NodeKind::Search) {
      return errorf(
          "Node '{}' has kind '{}' — replacement patterns only apply to Search nodes. IMPORTANT: verify the correct "
          "node_id by calling get_tree first; node IDs change between sessions and are easy to confuse.",
          node_id, display_name(node.node_kind));
    }
    if (auto unknown = unknown_tokens(replacement, node.search_pattern, node.extra_patterns)) {
      return errorf("Replacement contains unknown token(s): {}. Supported: {}", *unknown,
                    supported_tokens("this node's pattern"));
    }
    // Moved last, after both checks, because the error paths above still need the text. The move
    // empties the captured string, so this callback is good for a single run.
    node.replace_pattern = std::move(replacement);
    return success();
  }));
  return protocol::text_content(
      fmt::format("Replacement pattern updated for node '{}'. Re-run the node to apply.", node_id));
}

ToolOutcome set_summary(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  QV_TRY_ASSIGN(std::string summary, argument::required_text(args, "summary"));
  QV_TRY_STATUS(change_node(state, session_id, node_id, [&](RegexNode& node, SessionEntry&) -> Status {
    node.summary = std::move(summary);
    return success();
  }));
  return protocol::text_content(fmt::format("Summary updated for node '{}'.", node_id));
}

ToolOutcome clone_node(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  QV_TRY_ASSIGN(const std::string target_parent_id, argument::required_text(args, "target_parent_id"));
  std::optional<std::string> new_summary = argument::text(args, "new_summary");
  // Both ids are looked up in the same session's tree, so a node cannot be cloned into another
  // session. The optional summary is passed on even when absent, and it is moved, so the callback
  // can serve only one run.
  QV_TRY_ASSIGN(const std::string copy_id, change_session(state, session_id, [&](SessionEntry& entry) {
                  return entry.tree.copy_subtree_with_summary(node_id, target_parent_id, std::move(new_summary));
                }));
  return protocol::text_content(fmt::format(
      "Node '{}' cloned under '{}'. New root node_id: '{}'. The clone is in Idle state — call run_search on '{}' to "
      "populate results. When you are done experimenting with the scratch copy, use delete_node to remove it.",
      node_id, target_parent_id, copy_id, copy_id));
}

ToolOutcome delete_node(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(args, "node_id"));
  // Refused by its fixed id before the session is touched.
  if (node_id == "root") return error("Cannot delete the root node.");
  QV_TRY_ASSIGN(const commands::DeletedSubtree removed,
                commands::delete_subtree(*state.sessions(), session_id, node_id));
  state.emit_tree_changed(session_id);
  // Markers can go with the deleted nodes, so their listeners are told only when at least one was
  // removed.
  if (removed.markers > 0) state.emit_markers_changed(session_id);
  // The count includes the node itself, hence the minus one: removing a node with three nodes
  // below it gives 4 and reports 3, and a leaf reports 0.
  return protocol::text_content(
      fmt::format("Deleted node '{}' and {} descendant node(s).", node_id, removed.nodes - 1));
}

}  // namespace qv::mcp::tools::search
