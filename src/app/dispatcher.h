#pragma once
// Carries each named command of the page to its function: exact name lookup, arguments read in
// declaration order, declared states supplied, the answer delivered. Synchronous commands run on
// the calling (main) thread; asynchronous ones are moved whole into one task on the async runtime
// and answer from there. Holds no state besides the table and the registry.
#include "app/states.h"
#include "window/app_host.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qv::app {

namespace commands {
class CommandTable;
}

// Starts `task` on the async runtime, detached; the task may block.
using TaskSpawner = std::function<void(std::function<void()> task)>;

class Dispatcher {
 public:
  // Fails (std::logic_error) when a command declares a state that `states` lacks, or when the
  // table has asynchronous commands and there is no spawner: both are programming errors.
  Dispatcher(commands::CommandTable table, StateRegistry states, TaskSpawner spawn);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Answers exactly once, "Command <name> not found" for an unknown name. An asynchronous
  // command's task outlives the call, not the dispatcher (which lives as long as the process).
  // `args_json` is the argument object as JSON text (empty: none); `app` is the sink to every
  // window, handed to the commands that send events.
  void dispatch(std::string_view name, std::string_view args_json, std::shared_ptr<runtime::EventSink> app,
                window::CommandAnswer answer) const;

  const StateRegistry& states() const { return states_; }

 private:
  std::unique_ptr<commands::CommandTable> table_;
  StateRegistry states_;
  TaskSpawner spawn_;
};

}  // namespace qv::app
