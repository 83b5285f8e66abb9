// Commands through the real command table and the shared states of start-up, with the
// preferences folder kept in a temporary folder of the test.
#pragma once

#include "app/commands.h"
#include "app/dispatcher.h"
#include "app/launch_config.h"
#include "app/startup.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::testing {

class CommandTableTest : public ::testing::Test {
 protected:
  Result<std::string> call(std::string_view name, std::string_view args) {
    std::optional<Result<std::string>> answer;
    dispatcher.dispatch(name, args, nullptr, [&](Result<std::string> r) { answer.emplace(std::move(r)); });
    if (!answer) return error("no answer");
    return std::move(*answer);
  }
  static std::string outcome(const Result<std::string>& r) { return r ? "ok " + r.value() : "error " + r.error(); }

  ScopedTempDir dir;
  ScopedEnv prefs_dir{"HGT_QV_PREFS_DIR", dir.path().string()};
  app::Dispatcher dispatcher{app::all_commands(), app::shared_states(std::make_shared<app::LaunchConfig>()),
                             [](const std::function<void()>& task) { task(); }};
};

// The real command table with a runner that queues the tasks of commands that run on the async
// runtime, so a test sees whether a command answers on the calling thread or from such a task.
class QueuedCommands {
 public:
  // The answer ("ok …" or "error …"), and whether it came from one queued task (run here).
  struct Outcome {
    std::string answer;
    bool from_task = false;
  };

  Outcome send(std::string_view name, std::string_view args) {
    std::optional<std::string> answer;
    dispatcher.dispatch(name, args, nullptr,
                        [&](Result<std::string> r) { answer = r ? "ok " + r.value() : "error " + r.error(); });
    if (answer) return {*answer, false};
    if (queued_.size() != 1) return {"queued " + std::to_string(queued_.size()) + " tasks", false};
    const auto task = std::move(queued_.front());
    queued_.pop_front();
    task();
    return {answer.value_or("no answer from the task"), true};
  }

  app::Dispatcher dispatcher{app::all_commands(), app::shared_states(std::make_shared<app::LaunchConfig>()),
                             [this](std::function<void()> task) { queued_.push_back(std::move(task)); }};

 private:
  std::deque<std::function<void()>> queued_;
};

}  // namespace qv::testing
