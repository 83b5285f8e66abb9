// A whole run: the subtree of one node, or the root's top-level branches in dependency layers,
// independent branches of a layer as parallel jobs when the source is a file on disk.
#include "base/block_regions.h"
#include "file_model/buffer_manager.h"
#include "regex_analysis/engine/branch_output.h"
#include "regex_analysis/engine/branch_plan.h"
#include "regex_analysis/engine/executor.h"
#include "regex_analysis/engine/scoped_workers.h"
#include "runtime/thread_budget.h"
#include "text/regex.h"

#include <fmt/format.h>
#include <oneapi/tbb/enumerable_thread_specific.h>

#include <chrono>
#include <memory>

namespace qv::regex_analysis::executor {
namespace {

using model::RegexTree;

VarMap user_variables(const model::VariableTable& table) {
  VarMap user;
  for (auto& variable : table.get_all()) {
    if (variable.var_type == model::VarType::User) user.emplace(std::move(variable.name), std::move(variable.value));
  }
  return user;
}

// The top-level branches of a root run, all started from one context.
struct RootRun {
  RegexTree& tree;
  const RunContext& run;
  // Each worker thread's reader of the source file, opened for its first branch and kept for the
  // rest: thousands of small branches would otherwise spend their time opening the file. It shares
  // the source's index, so every branch reads the lines the source has, even of a file that grew.
  oneapi::tbb::enumerable_thread_specific<std::unique_ptr<file_model::BufferManager>> readers = {};

  Result<file_model::TextBuffer*> reader_of_this_thread(const std::string& file_id) {
    std::unique_ptr<file_model::BufferManager>& reader = readers.local();
    if (!reader) {
      if (const auto* file = dynamic_cast<const file_model::BufferManager*>(&run.source)) {
        reader = file->reader_sharing_index();
      } else {
        QV_TRY_ASSIGN(reader, file_model::BufferManager::open(file_id, *run.source_path));
      }
    }
    return reader.get();
  }

  // Runs one branch on the run's own tree; false when the run is to stop.
  Result<bool> run_inline(const std::string& branch_id) {
    if (is_cancelled(run.cancel)) {
      run.stats.cancelled = true;
      return false;
    }
    VarMap local_vars;
    QV_TRY_ASSIGN(NodeOutcome outcome, execute_node(tree, branch_id, run.with_local_vars(local_vars)));
    if (outcome.cancelled) run.stats.cancelled = true;
    return !outcome.cancelled;
  }

  // One branch on a worker thread: its own tree copy, the thread's source reader, its own maps and
  // counters.
  Result<BranchRunOutput> run_detached(const std::string& branch_id, RegexTree copy, const VarMap& globals_at_start,
                                       const std::string& file_id) {
    QV_TRY_ASSIGN(file_model::TextBuffer * reader, reader_of_this_thread(file_id));
    BranchRunOutput output{branch_id, std::move(copy), {}, {}};
    VarMap global_copy = globals_at_start;
    VarMap local_vars;
    const ProgressFn silent = [](const std::string&) {};
    const RunContext context{*reader,          run.source_path, output.stats,   run.cancel,
                             silent,           run.user_vars,   global_copy,    local_vars,
                             output.run_state, run.parallel,    run.worker_cap, run.result_cap};
    QV_TRY_ASSIGN(NodeOutcome outcome, execute_node(output.tree, branch_id, context));
    output.stats.cancelled = outcome.cancelled;
    return output;
  }

  // A chunk of branches at once; outputs merged in branch-id order. False when the run is to stop.
  Result<bool> run_chunk(const std::vector<std::string>& chunk) {
    const VarMap globals_at_start = run.global_vars;
    std::vector<RegexTree> copies;
    copies.reserve(chunk.size());
    for (const auto& branch_id : chunk) copies.push_back(tree.branch_clone(branch_id));
    const std::string file_id = run.source.metadata().fileId;
    auto outputs = run_scoped_jobs<BranchRunOutput>(
        chunk.size(), [&](size_t i) { return run_detached(chunk[i], std::move(copies[i]), globals_at_start, file_id); },
        "Parallel branch worker panicked");
    for (auto& output : outputs) {
      if (!output.ok()) return std::move(output).take_error();
    }
    // The chunk is a slice of a layer, which is sorted by id already.
    for (auto& output : outputs)
      merge_branch_output(tree, std::move(output).value(), run.stats, run.global_vars, run.run_state);
    if (is_cancelled(run.cancel) || run.stats.cancelled) {
      run.stats.cancelled = true;
      return false;
    }
    return true;
  }

  Status run_layers() {
    QV_TRY_ASSIGN(const BranchPlan plan, build_branch_plan(tree, run.user_vars));
    const size_t worker_cap = run.worker_cap;
    if (run.parallel) run.progress("Parallel top-level scheduler enabled (layered mode)");
    for (size_t number = 0; number < plan.size(); ++number) {
      const auto& layer = plan[number];
      if (run.parallel && layer.size() >= 2 && worker_cap >= 2) {
        run.progress(fmt::format("Executing layer {} with {} branches in parallel", number, layer.size()));
        for (size_t start = 0; start < layer.size(); start += worker_cap) {
          const size_t end = std::min(layer.size(), start + worker_cap);
          QV_TRY_ASSIGN(const bool go_on, run_chunk({layer.begin() + start, layer.begin() + end}));
          if (!go_on) return success();
        }
        continue;
      }
      for (const auto& branch_id : layer) {
        QV_TRY_ASSIGN(const bool go_on, run_inline(branch_id));
        if (!go_on) return success();
      }
    }
    return success();
  }
};

std::uint64_t milliseconds_since(std::chrono::steady_clock::time_point start) {
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
  return static_cast<std::uint64_t>(seconds.count()) * 1000 + static_cast<std::uint64_t>(nanos.count()) / 1'000'000;
}

}  // namespace

Result<RunStats> run_from_node(RegexTree& tree, const std::string& node_id, file_model::TextBuffer& source,
                               const std::optional<std::string>& source_path, const CancelFlag& cancel,
                               const ProgressFn& progress, const RunSettings& settings) {
  const auto started = std::chrono::steady_clock::now();
  QV_TRY_STATUS(file_model::require_indexed_lines_on_disk(source));
  // Every node, copy and worker compiles each pattern once per thread; what the run compiled is
  // let go when it ends.
  const text::RegexProgramSharing sharing;
  // Regions that rows free while it goes serve the rows it makes next. The rows it replaces stay
  // with their holders until the run's tree is handed back.
  const RegionReuse reuse;
  const bool parallel = settings.parallel && source_path.has_value();
  tree.variables.clear();
  const VarMap user_vars = user_variables(tree.variables);
  VarMap global_vars;
  VarMap run_state;
  RunStats stats;
  const size_t worker_cap = settings.worker_cap > 0 ? settings.worker_cap : runtime::thread_budget::count();
  progress(fmt::format("Preparing run from node '{}'", node_id));

  VarMap local_vars;
  const RunContext context{source,      source_path, stats,     cancel,   progress,   user_vars,
                           global_vars, local_vars,  run_state, parallel, worker_cap, settings.result_cap};
  if (node_id != tree.root_id) {
    QV_TRY_ASSIGN(NodeOutcome outcome, execute_node(tree, node_id, context));
    if (outcome.cancelled) stats.cancelled = true;
  } else {
    if (tree.find_node(tree.root_id) == nullptr) return error("Root node not found");
    QV_TRY_STATUS((RootRun{tree, context}.run_layers()));
  }
  // A file truncated, replaced or rewritten while the run read it gave rows of two files.
  QV_TRY_STATUS(file_model::require_indexed_lines_on_disk(source));

  for (const auto& [key, value] : run_state) tree.variables.set(key, value);
  stats.elapsed_ms = milliseconds_since(started);
  return stats;
}

}  // namespace qv::regex_analysis::executor
