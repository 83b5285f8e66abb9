/*
 * Starts search runs for a session and lets a caller wait for them. A start takes a copy of the
 * session's tree, leases the file's source and adds a Running entry to the shared run table in
 * register_run, then posts the engine work to the blocking pool and answers with the run id. The
 * worker drives the engine through ToolRun::run_engine and ends in finish_run, which writes the
 * outcome into that same table entry. Registration has to come before posting, because finish_run
 * finds the entry by run id. wait_until_idle polls the table and does not touch the runs
 * themselves.
 */
#include "mcp/tools/run_tools.h"

#include "base/uuid.h"
#include "json/write.h"
#include "mcp/protocol.h"
#include "mcp/tools/arguments.h"
#include "regex_analysis/commands/run_commands.h"
#include "regex_analysis/engine/executor.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <thread>

namespace qv::mcp::tools {
namespace {

namespace commands = regex_analysis::commands;
namespace executor = regex_analysis::executor;
using Clock = std::chrono::steady_clock;

// Tool runs take one branch at a time on one worker, without a result cap or the file's path.
constexpr executor::RunSettings kToolRunSettings{false, 1, 0};

// One tool-started run from its registration to its end.
struct ToolRun {
  // Held by value, because the worker still uses it after the tool call that passed the reference
  // has returned.
  McpState state;
  std::string run_id;
  std::string session_id;
  std::string node_id;  // as recorded: the node, or "all"
  commands::RunLease lease;

  // Runs one node's subtree on the leased copy and throws the progress text away. The wording
  // callback makes the error text for a failure that escaped the engine, which is how single runs
  // and branch runs come to phrase it differently. One lease can serve several calls in a row, as
  // in run_branches.
  Result<executor::RunStats> run_engine(const std::string& from_node, commands::EscapeWording wording) {
    static const executor::ProgressFn discard = [](const std::string&) {};
    return lease.run(from_node, std::nullopt, discard, kToolRunSettings, wording);
  }
};

// Lends the file's source to a run of a copy of the session's tree, clears the session's cancel
// flag and registers the run as running. Nothing is registered when a step fails, and the source
// goes back with the returned run when it is dropped.
Result<std::shared_ptr<ToolRun>> register_run(const McpState& state, const std::string& session_id, std::string node_id,
                                              commands::RunCopy copy) {
  const commands::RunStates states{state.sessions(), state.run_control(), state.file_state(), {}};
  // The copy moves into the lease here, so a caller must read what it needs from the tree
  // beforehand, as run_all_nodes does with the root's children.
  QV_TRY_ASSIGN(commands::RunLease lease, commands::RunLease::start(states, session_id, std::move(copy)));
  auto run =
      std::make_shared<ToolRun>(ToolRun{state, random_uuid_v4(), session_id, std::move(node_id), std::move(lease)});
  {
    auto runs = state.runs().lock();
    // Returning here drops the only owner of the run so far, and the lease with it.
    if (!runs) return std::move(runs).take_error();
    // The new entry goes in after the pruning, so this pass cannot remove it.
    prune_active_runs(**runs);
    (*runs)->emplace(run->run_id, McpRun{session_id, run->node_id, Clock::now(), std::nullopt, McpRunStatus::Running});
  }
  return run;
}

// Gives the source and the results back, records the outcome and tells the window. Results that
// cannot be handed back (the session was closed, or now targets another file) fail the run, and a
// run whose file changed on disk stores nothing.
void finish_run(ToolRun& run, McpRunStatus status, Result<nlohmann::json> outcome) {
  // The notice is added before the hand-back and before the text is made, so it becomes part of
  // the stored result. The outcome must be a JSON object at this point, which both callers see to;
  // a failed outcome has no place for the notice.
  if (outcome.ok()) {
    if (std::optional<std::string> grown = run.lease.growth_notice())
      (*outcome)["warnings"] = nlohmann::json::array({std::move(*grown)});
  }
  // The hand-back may put an error in place of a good outcome, so the code below must look at this
  // new value and not at what the engine reported.
  outcome = run.lease.hand_back(std::move(outcome));
  // Turned into text before the run table is locked, which leaves just a lookup and two
  // assignments under the lock.
  const Result<std::string> recorded =
      outcome.ok() ? Result<std::string>(json::dump_compact(*outcome)) : Result<std::string>(Error{outcome.error()});
  if (auto runs = run.state.runs().lock()) {
    // An entry that is no longer in the table is passed over; the two events below still go out.
    if (auto found = (*runs)->find(run.run_id); found != (*runs)->end()) {
      // The given status counts only for a good outcome. If run_branches passes Cancelled and the
      // hand-back fails, the entry reads Failed and holds the hand-back's error.
      found->second.status = outcome.ok() ? status : McpRunStatus::Failed;
      found->second.result = recorded;
    }
  } else {
    std::fprintf(stderr, "[MCP] run %s not recorded: %s\n", run.run_id.c_str(), runs.error().c_str());
  }
  // The table lock is released by now and the entry is final, so a listener that asks for the
  // status at once does not find the run still marked Running.
  run.state.emit_tree_changed(run.session_id);
  run.state.emit_run_complete(run.session_id, run.node_id);
}

// Fills in for a failure that carried no message; in run_branches the full text is then "Worker
// panic: search worker panicked".
std::string failure_message(const std::optional<std::string>& message) {
  return message.value_or("search worker panicked");
}

// Body of the task that run_search posts. A cancelled engine run is still recorded as Done here,
// and the client learns of the cancel from the cancelled field of the result. run_branches uses
// the Cancelled status for that instead.
void run_one_node(ToolRun& run) {
  Result<executor::RunStats> stats = run.run_engine(run.node_id, [](const std::optional<std::string>& message) {
    return "Search worker panicked: " + failure_message(message);
  });
  Result<nlohmann::json> outcome = nlohmann::json();
  if (stats.ok()) {
    outcome = nlohmann::json{
        {"cancelled", stats->cancelled}, {"elapsed_ms", stats->elapsed_ms}, {"total_results", stats->total_results}};
  } else {
    outcome = std::move(stats).take_error();
  }
  finish_run(run, McpRunStatus::Done, std::move(outcome));
  std::fprintf(stderr, "[MCP] run %s complete (%s/%s)\n", run.run_id.c_str(), run.session_id.c_str(),
               run.node_id.c_str());
}

// Every branch runs even when an earlier one failed, unless a failure escaped the engine; the first
// failure is the run's error.
void run_branches(ToolRun& run, const std::vector<std::string>& branch_ids) {
  // Sums the branches that succeeded. With branches that give 5, an error and 7, the log line
  // shows 12, while the stored outcome is the error alone.
  uint64_t total_results = 0;
  bool cancelled = false;
  std::optional<Error> first_error;
  for (const std::string& branch_id : branch_ids) {
    // Catches a cancel that came between two branches. One that arrives while a branch is running
    // shows up in that branch's stats, and for the last branch that is the only way it is seen.
    if (run.lease.cancelled()) {
      cancelled = true;
      break;
    }
    Result<executor::RunStats> stats = run.run_engine(branch_id, [](const std::optional<std::string>& message) {
      return "Worker panic: " + failure_message(message);
    });
    if (!stats.ok()) {
      // Read first, because take_error moves the error out of stats.
      const bool escaped = stats.error_kind() == ErrorKind::Escaped;
      if (!first_error) first_error = std::move(stats).take_error();
      if (escaped) break;
      continue;
    }
    total_results += stats->total_results;
    cancelled = cancelled || stats->cancelled;
  }
  // A failure outranks a cancel: if the first branch fails and the flag is set before the second,
  // the run ends Failed with the first branch's error.
  if (first_error) {
    finish_run(run, McpRunStatus::Failed, std::move(*first_error));
  } else {
    finish_run(run, cancelled ? McpRunStatus::Cancelled : McpRunStatus::Done,
               nlohmann::json{{"total_results", total_results}});
  }
  std::fprintf(stderr, "[MCP] run_all_nodes %s complete (%s, %llu results)\n", run.run_id.c_str(),
               run.session_id.c_str(), static_cast<unsigned long long>(total_results));
}

// The status is fixed text. A short run may be over before the client reads this, so the real
// state has to come from get_run_status.
nlohmann::json running_answer(const std::string& run_id, std::string message) {
  nlohmann::json answer = nlohmann::json::object();
  answer["message"] = std::move(message);
  answer["run_id"] = run_id;
  answer["status"] = "running";
  return answer;
}

}  // namespace

namespace search {

// The argument, session and node kind are checked ahead of register_run, so a refused call leaves
// no table entry behind. A node id that the copy does not hold is not refused here; it goes on to
// the engine, whose error then becomes the run's outcome.
ToolOutcome run_search(const McpState& state, const std::string& session_id, const nlohmann::json& args) {
  QV_TRY_ASSIGN(std::string node_id, argument::required_text(args, "node_id"));
  QV_TRY_ASSIGN(commands::RunCopy copy, commands::take_run_copy(*state.sessions(), session_id));
  if (const auto* node = copy.tree.find_node(node_id);
      node && node->node_kind == regex_analysis::model::NodeKind::LlmHistory) {
    return errorf(
        "Cannot run the LlmHistory node directly — it is an append-only conversation log. To search the history, "
        "create a child search node: add_search(parent_id='{}', pattern='your pattern') then run_search on that "
        "child.",
        node_id);
  }
  // node_id is passed as a copy because the root note below still reads it, while the tree copy is
  // finished with and moves.
  QV_TRY_ASSIGN(const std::shared_ptr<ToolRun> run, register_run(state, session_id, node_id, std::move(copy)));
  // The captured pointer keeps the run and its lease alive once this function has returned.
  state.post_blocking([run] { run_one_node(*run); });

  std::string message = "Poll get_run_status with the run_id until status is 'done'.";
  if (node_id == "root") {
    message +=
        " NOTE: You ran the root file-loader node. Root itself has no samplable results — its child nodes do. After "
        "this run completes, call sample_results on a child node, not on root. Consider run_all_nodes next time "
        "instead.";
  }
  return protocol::json_content(running_answer(run->run_id, std::move(message)));
}

// Covers all branches with one lease and one run id, recorded under the node id "all", so the
// client polls a single run.
ToolOutcome run_all_nodes(const McpState& state, const std::string& session_id) {
  QV_TRY_ASSIGN(commands::RunCopy copy, commands::take_run_copy(*state.sessions(), session_id));
  const auto* root = copy.tree.find_node(copy.tree.root_id);
  // Copied out before the tree moves into the lease. A missing root counts as an empty tree.
  std::vector<std::string> branch_ids = root ? root->children : std::vector<std::string>{};
  // This answer has no run_id and no status, since nothing was registered and there is nothing to
  // poll.
  if (branch_ids.empty()) {
    nlohmann::json answer = nlohmann::json::object();
    answer["message"] = "No search nodes to run (tree is empty).";
    answer["runs"] = nlohmann::json::array();
    return protocol::json_content(answer);
  }
  QV_TRY_ASSIGN(const std::shared_ptr<ToolRun> run, register_run(state, session_id, "all", std::move(copy)));
  state.post_blocking([run, branch_ids] { run_branches(*run, branch_ids); });

  nlohmann::json answer = running_answer(
      run->run_id,
      "All nodes running in dependency order. Poll get_run_status with run_id, or wait and call get_tree to see "
      "result counts.");
  // Counts the root's direct children, not the nodes below them: three children with four children
  // each give 3.
  answer["node_count"] = branch_ids.size();
  return protocol::json_content(answer);
}

}  // namespace search

namespace e2e {

// Blocks the calling thread until it has an answer. The session id is only compared with table
// entries, so a session without runs, or an unknown id, is idle at once.
ToolOutcome wait_until_idle(const McpState& state, const std::string& session_id, const nlohmann::json& args,
                            const CallStop& stop) {
  const uint64_t timeout_ms = argument::count(args, "timeout_ms").value_or(30'000);
  const Clock::time_point started = Clock::now();
  auto elapsed_ms = [&] {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
  };
  for (;;) {
    bool busy = false;
    {
      // The lock lasts for the scan and is gone before the sleep. finish_run needs the same lock
      // to record an end, so holding it while sleeping would stall the very run being waited for.
      QV_TRY_ASSIGN(const auto runs, state.runs().lock());
      busy = std::any_of(runs->begin(), runs->end(), [&](const auto& entry) {
        return entry.second.session_id == session_id && !is_finished(entry.second.status);
      });
    }
    // Tested ahead of the stop, cancel and time-out checks, so a time-out of 0 still succeeds when
    // nothing is running.
    if (!busy) {
      nlohmann::json answer = nlohmann::json::object();
      answer["idle"] = true;
      answer["session_id"] = session_id;
      answer["waited_ms"] = elapsed_ms();
      return protocol::json_content(answer);
    }
    // A stop waits for this call's connection, so the wait gives way to it.
    if (state.shutting_down()) {
      return errorf("wait_until_idle ended after {} ms: the MCP server is stopping.", elapsed_ms());
    }
    if (stop.requested()) return errorf("wait_until_idle was cancelled after {} ms.", elapsed_ms());
    // Compared in floating-point milliseconds, because a very large timeout_ms would overflow a
    // signed integer duration. The test runs once per 100 ms step, so a time-out of 250 passes the
    // checks near 0, 100 and 200 and ends near 300.
    if (Clock::now() - started > std::chrono::duration<double, std::milli>(static_cast<double>(timeout_ms))) {
      return errorf("wait_until_idle timed out after {} ms — at least one run for session '{}' is still in flight.",
                    timeout_ms, session_id);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace e2e
}  // namespace qv::mcp::tools
