// Every command that reads a file the user named answers at once for a FIFO or a device, which
// would otherwise block the main thread in open() or be read until memory runs out.
#include "app/commands.h"
#include "app/dispatcher.h"
#include "app/launch_config.h"
#include "app/startup.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

class UserNamedFilesTest : public ::testing::Test {
 protected:
  qv::testing::ScopedTempDir dir;
  qv::testing::ScopedEnv prefs_dir{"HGT_QV_PREFS_DIR", (dir / "prefs").string()};
  std::shared_ptr<qv::app::Dispatcher> dispatcher = std::make_shared<qv::app::Dispatcher>(
      qv::app::all_commands(), qv::app::shared_states(std::make_shared<qv::app::LaunchConfig>()),
      [](const std::function<void()>& task) { task(); });

  // The command's answer, or nothing when it has not answered within `limit` (the call is left
  // running on a thread of its own, since a blocked open cannot be interrupted).
  std::optional<std::string> call_within(std::chrono::milliseconds limit, const std::string& name,
                                         const nlohmann::json& args) {
    struct Shared {
      std::mutex mutex;
      std::condition_variable done;
      std::optional<std::string> answer;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, dispatcher = dispatcher, name, text = args.dump()] {
      dispatcher->dispatch(name, text, nullptr, [&](qv::Result<std::string> r) {
        std::lock_guard lock(shared->mutex);
        shared->answer = r ? r.value() : "error " + r.error();
        shared->done.notify_all();
      });
    }).detach();
    std::unique_lock lock(shared->mutex);
    shared->done.wait_for(lock, limit, [&] { return shared->answer.has_value(); });
    return shared->answer;
  }
};

TEST_F(UserNamedFilesTest, FifosAndDevicesAreRefusedAtOnce) {
  const std::string fifo = (dir / "pipe.qvworkspace").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Command {
    std::string name;
    std::string path_key;
    std::string prefix;
  } commands[] = {
      {"read_binary_file", "path", "Failed to read binary file: "},
      {"workspace_check_trust", "filePath", "Cannot read workspace file: "},
      {"workspace_add_trust", "filePath", "Cannot read workspace file: "},
      {"ra_load_batch_workspace", "filePath", "Read error: "},
      {"ra_load", "filePath", "Read error: "},
      {"ra_validate_report_font", "path", "Could not read font file: "},
      {"ra_import_report_font", "path", "Could not read font file: "},
  };
  for (const std::string& special : {fifo, std::string("/dev/zero"), std::string("/dev/urandom")}) {
    for (const Command& command : commands) {
      nlohmann::json args = {{command.path_key, special}};
      if (command.name == "ra_load") args["sessionId"] = "ra_1";
      const auto answer = call_within(std::chrono::seconds(1), command.name, args);
      ASSERT_TRUE(answer.has_value()) << command.name << " blocked on " << special;
      EXPECT_EQ(*answer,
                "error " + command.prefix + "Not a regular file: " + special + " (only regular files can be read)")
          << command.name;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "prefs" / "preferences.qvpref"));
}

}  // namespace
