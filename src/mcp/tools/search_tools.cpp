/*
 * Reports how a run went and asks the window to show a node. The two functions share no state:
 * get_run_status reads one entry of the run table by run id, while focus_node confirms that the
 * node exists in the session's tree before it sends the event.
 */
#include "mcp/tools/search_tools.h"

#include "mcp/protocol.h"
#include "mcp/tools/arguments.h"
#include "regex_analysis/model/session_access.h"

#include <fmt/format.h>

namespace qv::mcp::tools::search {

ToolOutcome get_run_status(const McpState& state, const nlohmann::json& arguments) {
  QV_TRY_ASSIGN(const std::string run_id, argument::required_text(arguments, "run_id"));
  nlohmann::json answer = nlohmann::json::object();
  {
    QV_TRY_ASSIGN(const auto runs, state.runs().lock());
    const auto found = runs->find(run_id);
    if (found == runs->end()) return errorf("Run '{}' not found", run_id);
    // A reference into the table, so the fields are copied into the answer while the lock is still
    // held.
    const McpRun& run = found->second;
    answer["run_id"] = run_id;
    answer["session_id"] = run.session_id;
    answer["node_id"] = run.node_id;
    answer["status"] = run_status_text(run.status);
    // A run without a recorded result gets neither a result nor an error field, so a client has to
    // go by the status.
    if (run.result && run.result->ok()) {
      answer["result"] = nlohmann::json::parse(run.result->value(), nullptr, false);
      if (run.node_id == "root") {
        answer["note"] =
            "Root is the file-loader — total_results is the aggregate count across all child nodes. Root itself has "
            "no samplable results; call sample_results on a child node (e.g. from get_tree children list).";
      }
    } else if (run.result) {
      answer["error"] = run.result->error();
    }
  }
  return protocol::json_content(answer);
}

ToolOutcome focus_node(const McpState& state, const std::string& session_id, const nlohmann::json& arguments) {
  QV_TRY_ASSIGN(const std::string node_id, argument::required_text(arguments, "node_id"));
  const std::optional<uint64_t> line_index = argument::count(arguments, "line_index");
  // Only the success or failure leaves the callback, not the node, and the event is sent after the
  // session access is over.
  const Status node_found = regex_analysis::with_session(*state.sessions(), session_id, [&](auto& entry) -> Status {
    auto node = regex_analysis::require_node(entry.tree, node_id);
    if (!node.ok()) return std::move(node).take_error();
    return success();
  });
  QV_TRY_STATUS(node_found);
  state.emit_focus_node(session_id, node_id, line_index);
  const std::string scrolling = line_index ? fmt::format(", scrolling to result line {}", *line_index + 1) : "";
  return protocol::text_content(fmt::format("Focused Quorvane UI on node '{}'{}.", node_id, scrolling));
}

}  // namespace qv::mcp::tools::search
