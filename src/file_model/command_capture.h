#pragma once
// Shell command capture: a command line's output becomes a text to analyse.
//
// The two running commands block until the command has ended, timed out or been cancelled, so
// the dispatcher runs them on the blocking pool (as it runs open_file), never on the main
// thread; `cancel_command_run` is quick and may run anywhere.
#include "base/guarded.h"
#include "base/result.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace qv::file_commands {

// The cancel flags of running commands by run id. One instance exists in the application, behind
// one mutex (`SharedCommandRunControl`); the mutex is held only to register, clear or cancel.
class CommandRunControl {
 public:
  using Flag = std::shared_ptr<std::atomic<bool>>;

  // A share of the flag registered under `run_id` (created when absent), reset to false: a run
  // started with the id of a running one shares its flag.
  Flag register_run(const std::string& run_id);
  // Removes the entry of `run_id`, if any.
  void clear(const std::string& run_id);
  // Sets the flag of `run_id` when it is registered; false when it is not.
  bool cancel(const std::string& run_id);
  bool is_registered(const std::string& run_id) const { return flags_.count(run_id) != 0; }

 private:
  std::unordered_map<std::string, Flag> flags_;
};

using SharedCommandRunControl = std::shared_ptr<qv::Guarded<CommandRunControl>>;

inline constexpr uint64_t kDefaultCommandTimeoutMs = 240'000;
inline constexpr size_t kCommandStreamCap = 67'108'864;

// Runs `command` through "sh -c" with piped standard output and standard error (each kept up to
// 64 MiB) and answers their combined text, ending with a line feed, plus
// "[command exited with status N]\n" after a failing exit. `timeout_ms`: absent means
// 240000, 0 means no limit. The command runs in its own process group, which is killed as a
// whole on time-out or cancel (also while a background job still holds the output pipes); it does
// not inherit QUORVANE_MCP_TOKEN. Errors: "Command cannot be empty", "Lock error: {}",
// "Failed to execute command: {}", "Failed to capture command stdout|stderr",
// "Failed while waiting for command: {}", "Command timed out after {} ms",
// "Command execution cancelled".
qv::Result<std::string> run_command_capture(const std::string& command, std::optional<uint64_t> timeout_ms,
                                            std::optional<std::string> run_id, qv::Guarded<CommandRunControl>& control);

// The same capture written to a new owner-only file "quorvane_cmd_{uuid}.log" in the system
// temporary folder; answers its path. No file is written when the capture fails. Extra error:
// "Failed to write command output file: {}".
qv::Result<std::string> run_command_to_temp_file(const std::string& command, std::optional<uint64_t> timeout_ms,
                                                 std::optional<std::string> run_id,
                                                 qv::Guarded<CommandRunControl>& control);

// Asks the run registered under `run_id` to stop (it notices within one 40 ms poll); an id that
// is not running changes nothing. Error: "Lock error: {}".
qv::Status cancel_command_run(const std::string& run_id, qv::Guarded<CommandRunControl>& control);

}  // namespace qv::file_commands
