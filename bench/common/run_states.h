#pragma once

#include "common/bench_util.h"
#include "file_model/buffer_manager.h"
#include "regex_analysis/commands/run_commands.h"

#include <filesystem>
#include <memory>
#include <utility>

namespace qv::bench {

// The shared states a run command takes, with `log` open under `file_id`, as the window holds them.
inline regex_analysis::commands::RunStates run_states_over(const std::filesystem::path& log, const char* file_id) {
  regex_analysis::commands::RunStates states;
  states.sessions = std::make_shared<regex_analysis::SessionRegistry>();
  states.run_control = std::make_shared<regex_analysis::commands::RunControl>();
  states.files = file_model::make_session();
  auto source = or_exit(file_model::BufferManager::open(file_id, log), "open");
  (*states.files->lock())->insert(file_id, std::move(source));
  return states;
}

}  // namespace qv::bench
