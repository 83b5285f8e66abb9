/*
 * Lists the batch's workspaces, adds one search to many sessions and gathers rows from nodes in
 * several sessions. The batch maps workspace names to session ids; the session registry holds the
 * trees those ids lead to. The tools that touch sessions first copy names and ids out under the
 * batch lock, then take the registry lock once per workspace. A session or node that has gone
 * becomes an error entry, a zero count or no rows, while a lock that cannot be taken ends the
 * whole call.
 */
#include "mcp/tools/batch_tools.h"

#include "mcp/protocol.h"
#include "mcp/tools/arguments.h"
#include "mcp/tools/node_settings.h"
#include "regex_analysis/model/session_access.h"
#include "regex_analysis/model/session_data.h"
#include "regex_analysis/model/spill_store.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace qv::mcp::tools::batch {
namespace {

namespace model = regex_analysis::model;
using regex_analysis::session::RegexAnalysisSessions;

// Holds copies rather than references, because it is used after the batch lock is released and the
// batch may change by then.
struct Target {
  std::string workspace;
  std::string session_id;
};

// Reads and checks the whole search before any session is touched, so a bad argument fails the
// call as a whole instead of leaving the node in some workspaces and not in others.
Result<node_settings::SearchSettings> read_search(const nlohmann::json& args) {
  node_settings::SearchSettings search;
  QV_TRY_ASSIGN(search.parent_id, argument::required_text(args, "parent_id"));
  QV_TRY_ASSIGN(search.pattern, argument::required_text(args, "pattern"));
  search.replacement = argument::text(args, "replacement").value_or("");
  search.summary = argument::text(args, "summary");
  if (const auto name = argument::text(args, "search_type")) {
    const std::optional<model::SearchType> type = node_settings::search_type_exactly(*name);
    if (!type) {
      // Dumping the name as JSON quotes and escapes it for the message. The replace handler
      // matters for invalid UTF-8, on which the default handler would throw.
      return errorf("search_type must be one of: pcre2, ripGrep, ripGrepPcre2 (got {})",
                    nlohmann::json(*name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    search.search_type = *type;
  }
  search.extra_patterns = argument::texts(args, "extra_patterns");
  search.extra_replacements = argument::texts(args, "extra_replacements");
  if (const nlohmann::json* range = argument::value(args, "range")) search.range = node_settings::range_of(*range);
  // A null window counts as not given. Any other value must be accepted by window_of, so a
  // malformed window is an error rather than a search that silently runs without one.
  if (const nlohmann::json* window = argument::value(args, "window"); window && !window->is_null()) {
    search.window = node_settings::window_of(*window);
    if (!search.window) {
      return error("window object missing required field 'start_token'. Omit `window` or pass null to skip.");
    }
  }
  // The replacement is checked against the main and the extra patterns together, since a token may
  // name a group in any of them.
  if (auto unknown = node_settings::unknown_tokens(search.replacement, search.pattern, search.extra_patterns)) {
    return errorf("replacement contains unknown token(s): {}. See add_search for supported forms.", *unknown);
  }
  QV_TRY_STATUS(
      node_settings::check_extra_replacements(search.extra_replacements, search.pattern, search.extra_patterns, ""));
  return search;
}

// The workspaces with a session, in batch order; only those named when `names` is given.
Result<std::vector<Target>> targets_of(const McpState& state, const std::optional<std::vector<std::string>>& names) {
  std::vector<Target> targets;
  QV_TRY_ASSIGN(const auto batch, state.batch().lock());
  for (const McpWorkspace& workspace : batch->workspaces) {
    // A workspace without a session has no tree to work on and is passed over. It appears neither
    // among the created nodes nor among the errors.
    if (!workspace.session_id) continue;
    // No list means every workspace, while an empty list matches none of them.
    if (names && std::find(names->begin(), names->end(), workspace.name) == names->end()) continue;
    targets.push_back({workspace.name, *workspace.session_id});
  }
  return targets;
}

// The session of the first workspace of that name.
std::optional<std::string> session_of(const McpBatch& batch, const std::string& name) {
  for (const McpWorkspace& workspace : batch.workspaces) {
    if (workspace.name == name) return workspace.session_id;
  }
  return std::nullopt;
}

nlohmann::json workspace_error(const std::string& workspace, const std::string& text) {
  nlohmann::json entry = nlohmann::json::object();
  entry["error"] = text;
  entry["workspace"] = workspace;
  return entry;
}

// The first rows the node holds, wherever they live: a spilled node's are read back from its
// files (just those rows), so large results are not reported as empty.
std::vector<model::ResultLine> first_stored_rows(const model::RegexNode& node, size_t count) {
  if (!node.disk_results) {
    // Clamping keeps the end iterator inside the rows: asking for 25 from a node that holds 10
    // gives 10.
    count = std::min(count, node.results.size());
    return {node.results.begin(), node.results.begin() + static_cast<std::ptrdiff_t>(count)};
  }
  const auto& handle = *node.disk_results;
  auto rows = regex_analysis::disk_results::read_rows(
      handle.jsonl_path, handle.index_path, regex_analysis::disk_results::view_indices_for_range(handle, 0, count));
  // A failed read gives an empty list, so the unreadable files of one node do not end a call that
  // covers several workspaces.
  return rows.ok() ? std::move(rows).value() : std::vector<model::ResultLine>();
}

nlohmann::json tagged_row(const std::string& workspace, const model::ResultLine& row) {
  nlohmann::json named = nlohmann::json::object();
  for (const auto& [key, value] : row.scoped_captures()) named[std::string(key)] = value;
  nlohmann::json object = nlohmann::json::object();
  object["line_number"] = row.line_number().value;
  object["named_captures"] = std::move(named);
  object["text"] = row.display_text();
  object["workspace"] = workspace;
  return object;
}

// Runs read(node) on the session's node under the registry's lock; nothing when either is missing.
template <typename Read>
Status with_node_if_present(const McpState& state, const std::string& session_id, const std::string& node_id,
                            Read&& read) {
  // The node belongs to the session's tree and is reachable only while the lock is held, so `read`
  // has to copy what it needs and must not keep the reference. A missing session or node still
  // returns success; a caller that needs to know sets a flag inside `read`.
  return regex_analysis::with_registry(*state.sessions(), [&](RegexAnalysisSessions& sessions) -> Status {
    regex_analysis::session::SessionEntry* entry = sessions.get_session_mut(session_id);
    const model::RegexNode* node = entry ? entry->tree.find_node(node_id) : nullptr;
    if (node) read(*node);
    return success();
  });
}

}  // namespace

ToolOutcome list_batch_workspaces(const McpState& state) {
  QV_TRY_ASSIGN(const auto batch, state.batch().lock());
  // An empty batch is answered with plain text and as a success, not as JSON with an empty list.
  if (batch->workspaces.empty()) {
    return protocol::text_content(
        "No batch loaded. In CLI mode start with --mcp batch.qvbatch. In GUI mode load a batch via the Workspace "
        "Manager.");
  }
  nlohmann::json workspaces = nlohmann::json::array();
  for (const McpWorkspace& workspace : batch->workspaces) {
    nlohmann::json entry = nlohmann::json::object();
    entry["file_path"] = workspace.file_path;
    entry["name"] = workspace.name;
    // A workspace without a session gets an explicit null, so the key is present in each entry.
    entry["session_id"] = workspace.session_id ? nlohmann::json(*workspace.session_id) : nlohmann::json(nullptr);
    entry["status"] = workspace.status;
    workspaces.push_back(std::move(entry));
  }
  nlohmann::json answer = nlohmann::json::object();
  answer["batch_path"] = batch->batch_path ? nlohmann::json(*batch->batch_path) : nlohmann::json(nullptr);
  answer["workspaces"] = std::move(workspaces);
  return protocol::json_content(answer);
}

ToolOutcome add_search_to_batch(const McpState& state, const nlohmann::json& args) {
  QV_TRY_ASSIGN(const node_settings::SearchSettings search, read_search(args));
  std::optional<std::vector<std::string>> names;
  // Only an array narrows the choice; any other type counts as absent and selects all workspaces.
  // Since texts() skips elements that are not strings, [] and [1, 2] both select none.
  if (const nlohmann::json* list = argument::value(args, "workspaces"); list && list->is_array()) {
    names = argument::texts(args, "workspaces");
  }
  nlohmann::json errors = nlohmann::json::array();
  nlohmann::json node_map = nlohmann::json::object();
  // The batch lock is released when targets_of returns, so it is not held while the trees are
  // changed below.
  QV_TRY_ASSIGN(const std::vector<Target> targets, targets_of(state, names));
  for (const Target& target : targets) {
    // One lock per workspace, so the window's commands are not held up for the whole batch.
    QV_TRY_STATUS(regex_analysis::with_registry(*state.sessions(), [&](RegexAnalysisSessions& sessions) -> Status {
      regex_analysis::session::SessionEntry* entry = sessions.get_session_mut(target.session_id);
      // The session may have been closed between collecting the targets and taking this lock.
      if (!entry) {
        errors.push_back(workspace_error(target.workspace, "session not found"));
        return success();
      }
      Result<std::string> added = node_settings::add_search_node(entry->tree, search);
      if (added.ok()) {
        node_map[target.workspace] = std::move(added).value();
      } else {
        errors.push_back(workspace_error(target.workspace, added.error()));
      }
      return success();
    }));
  }
  nlohmann::json answer = nlohmann::json::object();
  // The count is taken here because node_map is moved into the answer below and no longer holds
  // its entries after that.
  answer["message"] = fmt::format("{} nodes created. Use run_search per session or poll get_run_status after running.",
                                  node_map.size());
  answer["errors"] = std::move(errors);
  answer["node_map"] = std::move(node_map);
  return protocol::json_content(answer);
}

// Works in two passes: the first collects rows up to the limit, the second reports the stored row
// count for each entry of the map, including those that gave no rows.
ToolOutcome get_aggregate_results(const McpState& state, const nlohmann::json& args) {
  const nlohmann::json* node_id_map = argument::value(args, "node_id_map");
  if (!node_id_map || !node_id_map->is_object()) return error("Missing node_id_map (workspace→node_id object)");
  const uint64_t limit = argument::count(args, "limit").value_or(100);

  // An entry becomes a pair only if its node id is a string and its workspace has a session.
  // Dropped entries take no share of the limit.
  struct Pair {
    std::string workspace;
    std::string session_id;
    std::string node_id;
  };
  std::vector<Pair> pairs;
  {
    QV_TRY_ASSIGN(const auto batch, state.batch().lock());
    for (const auto& [workspace, node_id] : node_id_map->items()) {
      if (!node_id.is_string()) continue;
      if (auto session_id = session_of(*batch, workspace)) {
        pairs.push_back({workspace, std::move(*session_id), node_id.get<std::string>()});
      }
    }
  }

  // At least 1, so that the division below is defined when no entry became a pair.
  const uint64_t share_count = std::max<uint64_t>(pairs.size(), 1);
  // Integer division, and the remainder is not handed out: a limit of 100 over 3 pairs gives 33
  // each, 99 rows at most. A node with fewer rows than its share does not pass the rest on to the
  // others.
  const uint64_t share = limit / share_count;
  nlohmann::json results = nlohmann::json::array();
  for (const Pair& pair : pairs) {
    bool present = false;
    QV_TRY_STATUS(with_node_if_present(state, pair.session_id, pair.node_id, [&](const model::RegexNode& node) {
      present = true;
      // With fewer rows allowed than there are pairs, such as 2 over 3, the share is 0, so the
      // node's storage is not read at all.
      if (limit < share_count) return;
      for (const model::ResultLine& row : first_stored_rows(node, share)) {
        results.push_back(tagged_row(pair.workspace, row));
      }
    }));
    // Even shares reach a positive limit at the last pair at the earliest. A limit of 0 ends the
    // loop at the first node that exists.
    if (present && results.size() >= limit) break;
  }

  nlohmann::json stats = nlohmann::json::array();
  {
    // The batch stays locked while each entry's count is read under the registry's lock.
    QV_TRY_ASSIGN(const auto batch, state.batch().lock());
    // Locks are taken in the order batch, then registry. Code that holds the registry lock and
    // then waits for the batch could deadlock with this loop.
    for (const auto& [workspace, node_id] : node_id_map->items()) {
      const std::string id = node_id.is_string() ? node_id.get<std::string>() : std::string();
      uint64_t result_count = 0;
      if (const auto session_id = session_of(*batch, workspace)) {
        QV_TRY_STATUS(with_node_if_present(state, *session_id, id, [&](const model::RegexNode& node) {
          // This is the number of rows the node holds, not the number returned above, so an agent
          // can see how much was left out.
          result_count = model::stored_row_count(node);
        }));
      }
      nlohmann::json entry = nlohmann::json::object();
      entry["node_id"] = id;
      entry["result_count"] = result_count;
      entry["workspace"] = workspace;
      stats.push_back(std::move(entry));
    }
  }
  nlohmann::json answer = nlohmann::json::object();
  answer["total_returned"] = results.size();
  answer["results"] = std::move(results);
  answer["workspace_stats"] = std::move(stats);
  return protocol::json_content(answer);
}

}  // namespace qv::mcp::tools::batch
