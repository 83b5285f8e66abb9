#pragma once
// How named commands of the page reach the program: the host hands each call to one handler
// (the app's dispatcher) together with a completion. Synchronous commands complete before
// returning; asynchronous ones move the completion into their task and complete it from any
// thread. The page's promise resolves with the result's JSON text or rejects with the error text.
#include "base/result.h"

#include <functional>
#include <memory>
#include <string>

namespace qv::window {

class CommandCompletion {
 public:
  using Deliver = std::function<void(Result<std::string>)>;
  // `command` names the call in the no-answer rejection.
  CommandCompletion(std::string command, Deliver deliver);

  // `answer` is the result as JSON text ("null" when there is none) or the error text. Only the
  // first completion counts. A call whose every copy is dropped unanswered rejects with
  // "command {name} ended without an answer", so no page promise waits forever.
  void complete(Result<std::string> answer) const;
  void resolve(std::string result_json) const { complete(std::move(result_json)); }
  void reject(std::string error_text) const { complete(error(std::move(error_text))); }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct CommandCall {
  std::string name;
  std::string args_json;  // one JSON object
};

// Runs on the main thread.
using PageCommandHandler = std::function<void(CommandCall call, CommandCompletion completion)>;

}  // namespace qv::window
