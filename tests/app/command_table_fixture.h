// Commands through the real command table and the shared states of start-up, with the
// preferences folder kept in a temporary folder of the test.
#pragma once

#include "app/commands.h"
#include "app/dispatcher.h"
#include "app/launch_config.h"
#include "app/startup.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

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

}  // namespace qv::testing
