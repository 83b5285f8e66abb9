/*
 * Ensures one answer per command call: copies of a completion share one state, and either the
 * first complete or the last copy's destruction delivers.
 */
#include "window/command_bridge.h"

#include <fmt/format.h>

#include <atomic>

namespace qv::window {

struct CommandCompletion::State {
  std::string command;
  Deliver deliver;
  std::atomic<bool> done{false};

  ~State() {
    if (!done.exchange(true)) deliver(errorf("command {} ended without an answer", command));
  }
};

CommandCompletion::CommandCompletion(std::string command, Deliver deliver) : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->deliver = std::move(deliver);
}

void CommandCompletion::complete(Result<std::string> answer) const {
  // The atomic exchange lets one of several racing threads see false and deliver.
  if (!state_->done.exchange(true)) state_->deliver(std::move(answer));
}

}  // namespace qv::window
