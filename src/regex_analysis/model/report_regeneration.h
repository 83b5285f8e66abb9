#pragma once
// The report step at the end of a run: what it is asked, and what it answers. Reports build on
// the run command, so the run takes the step as a function the application installs.
#include "regex_analysis/model/regex_tree.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace qv::regex_analysis::model {

// What the report step of a run needs besides the run's tree.
struct ReportRegenerationRequest {
  std::string session_id;
  std::optional<std::string> log_path;
  std::optional<std::string> autosave_base_dir;
  bool parallel = true;
  std::uint64_t worker_limit = 0;
};

// The reports a run regenerated: their counts, and the step that records their new states in the
// session's tree (run once the run's results are back in it).
struct RegeneratedReports {
  std::uint64_t generated = 0;
  std::uint64_t failed = 0;
  std::function<void(RegexTree&)> record;
};

using RegenerateReports =
    std::function<RegeneratedReports(const RegexTree& ran, const ReportRegenerationRequest& request)>;

}  // namespace qv::regex_analysis::model
