#pragma once
// What a run counts and reports while it executes, and the shapes the searches share.
#include "base/result.h"
#include "regex_analysis/model/disk_results.h"
#include "regex_analysis/model/result_line.h"
#include "regex_analysis/model/result_rows.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::regex_analysis::executor {

struct RunStats {
  std::uint64_t regex_ops = 0;
  std::uint64_t action_ops = 0;
  std::uint64_t elapsed_ms = 0;
  std::uint64_t total_results = 0;
  bool cancelled = false;
  std::uint64_t reports_generated = 0;  // set by the run command after regenerating reports
  std::uint64_t reports_failed = 0;
  std::vector<std::string> warnings;  // in order of occurrence
};

// Receives one progress text; never waited for.
using ProgressFn = std::function<void(const std::string&)>;

// The run's cancel flag, shared with the command that can set it.
using CancelFlag = std::atomic<bool>;

// Rows a search wrote to the node's spill files while it made them.
struct SpilledRows {
  disk_results::DiskResults handle;
  std::map<std::string, std::string> widest;  // capture number -> its widest text, as the spill store gives it
};

// The rows of a search (in memory, or spilled as they were made), and whether it stopped because
// the run was cancelled.
struct SearchRows {
  std::vector<model::ResultLine> rows;
  bool cancelled = false;
  std::optional<SpilledRows> spilled;  // when present, `rows` is empty
  // Found rows that show their parent's rows as they are, held as their positions among them;
  // when not empty, `rows` is.
  model::ResultRows shown = {};

  // The rows in memory, whichever way they are held.
  model::ResultRows take_rows() {
    return shown.empty() ? model::ResultRows(std::exchange(rows, {})) : std::exchange(shown, {});
  }
};

using SearchOutcome = Result<SearchRows>;

inline bool is_cancelled(const CancelFlag& cancel) { return cancel.load(std::memory_order_relaxed); }

}  // namespace qv::regex_analysis::executor
