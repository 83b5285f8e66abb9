/*
 * Runs real shell commands through the capture functions and compares the joined output, exit
 * notes, time limits, cancelling and the temporary-file variant. The fixture owns one run control
 * per test: a run with an id is registered in it, and a cancel from another thread finds the run
 * there. Tests that cancel first wait for a marker file made by the command itself, so the cancel
 * cannot come before the child runs. TearDown joins the cancelling thread while the control still
 * exists.
 */
#include "file_model/command_capture.h"

#include "support/eventually.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace qv::file_commands {
namespace {

using Clock = std::chrono::steady_clock;

class CommandCaptureTest : public ::testing::Test {
 protected:
  qv::Result<std::string> run(const std::string& command, std::optional<uint64_t> timeout = {},
                              std::optional<std::string> run_id = {}) {
    return run_command_capture(command, timeout, std::move(run_id), control_);
  }
  // Cancels the run `id` from another thread once `started` holds.
  void cancel_when(std::function<bool()> started, const std::string& id) {
    // A cancel sent before the run is registered would have no effect and the command would sleep
    // on, hence the wait. `started` and `id` are captured by value because the thread outlives
    // this call.
    canceller_ = std::thread([this, started = std::move(started), id] {
      EXPECT_TRUE(qv::testing::eventually(started));
      ASSERT_TRUE(cancel_command_run(id, control_).ok());
    });
  }
  // A command that marks that it runs by creating `mark` and then runs for long.
  static std::string long_command(const std::filesystem::path& mark) {
    // The path stands in single quotes, so it must not contain one itself.
    return ": > '" + mark.string() + "'; sleep 100";
  }
  qv::testing::ScopedTempDir marks;
  void TearDown() override {
    // Destroying a joinable std::thread ends the process, so the join happens here, even when a
    // failed ASSERT left the test body early.
    if (canceller_.joinable()) canceller_.join();
  }
  bool registered(const std::string& id) { return control_.lock().value()->is_registered(id); }

  qv::Guarded<CommandRunControl> control_;
  // There is one thread per test: assigning to it while it is joinable would end the process, so
  // cancel_when may be called once.
  std::thread canceller_;
};

TEST_F(CommandCaptureTest, CombinesOutputAndExitStatus) {
  // Standard output comes first, then standard error, and a line feed is added to a part that
  // lacks one: a and b give "a\nb\n". The byte \377 is not UTF-8 and turns into U+FFFD, three
  // bytes. A child killed by a signal has no exit status, so the note says unknown.
  const struct {
    const char* command;
    const char* output;
  } cases[] = {
      {"true", "\n"},
      {"echo hi", "hi\n"},
      {"  printf hi  ", "hi\n"},
      {"echo out; echo err >&2", "out\nerr\n"},
      {"printf a; printf b >&2", "a\nb\n"},
      {"printf '\\377ok'", "\xEF\xBF\xBDok\n"},
      {"exit 3", "\n[command exited with status 3]\n"},
      {"echo x; kill -9 $$", "x\n[command exited with status unknown]\n"},
  };
  for (const auto& c : cases) {
    const auto result = run(c.command);
    ASSERT_TRUE(result.ok()) << c.command << ": " << result.error();
    EXPECT_EQ(*result, c.output) << c.command;
  }
}

TEST_F(CommandCaptureTest, RefusesABlankCommand) {
  // U+3000 is a space outside ASCII, so blank is judged by Unicode white space.
  const auto result = run(" \t\u3000 ");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Command cannot be empty");
}

TEST_F(CommandCaptureTest, ChildDoesNotSeeTheToolServerToken) {
  qv::testing::ScopedEnv token("QUORVANE_MCP_TOKEN", "secret");
  qv::testing::ScopedEnv other("QV_CAPTURE_TEST_VALUE", "kept");
  // `${NAME-unset}` gives "unset" only for a variable that does not exist, so a token merely
  // blanked would fail here. The second variable shows that the rest of the environment is passed
  // on.
  const auto result = run("echo \"${QUORVANE_MCP_TOKEN-unset} $QV_CAPTURE_TEST_VALUE\"");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, "unset kept\n");
}

TEST_F(CommandCaptureTest, TimesOutAfterTheLimit) {
  const auto start = Clock::now();
  const auto result = run("sleep 10", 500);
  const auto elapsed = Clock::now() - start;
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Command timed out after 500 ms");
  EXPECT_GE(elapsed, std::chrono::milliseconds(500));
  EXPECT_LT(elapsed, std::chrono::seconds(3));
}

TEST_F(CommandCaptureTest, ZeroMeansNoLimit) {
  // Zero is a given value that lifts the limit; it is not a limit that expires at once.
  const auto result = run("sleep 0.1; echo done", 0);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, "done\n");
}

TEST_F(CommandCaptureTest, BackgroundJobHoldingThePipeIsEndedWithItsGroup) {
  const auto start = Clock::now();
  // The shell ends right after echo, but the background sleep inherited its output pipe, so the
  // output does not end. Only the 300 ms limit finishes the run.
  const auto result = run("sleep 100 & echo started", 300);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Command timed out after 300 ms");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

TEST_F(CommandCaptureTest, CancelFromAnotherThreadEndsTheRunQuickly) {
  cancel_when([this] { return std::filesystem::exists(marks / "run-1"); }, "run-1");
  const auto start = Clock::now();
  const auto result = run(long_command(marks / "run-1"), {}, "run-1");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Command execution cancelled");
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(registered("run-1"));
}

TEST_F(CommandCaptureTest, CancelOfAnUnknownRunChangesNothing) {
  EXPECT_TRUE(cancel_command_run("nobody", control_).ok());
  EXPECT_FALSE(registered("nobody"));
  // The earlier cancel is not remembered: a later run under that id completes.
  EXPECT_EQ(run("echo hi", {}, "nobody").value(), "hi\n");
}

TEST_F(CommandCaptureTest, RunsWithTheSameIdShareOneCancel) {
  qv::Result<std::string> second = qv::error("not run");
  std::thread other([&] { second = run(long_command(marks / "second"), {}, "shared"); });
  // Waiting for both markers ensures that both runs are under way when the single cancel is sent.
  cancel_when([this] { return std::filesystem::exists(marks / "first") && std::filesystem::exists(marks / "second"); },
              "shared");
  const auto first = run(long_command(marks / "first"), {}, "shared");
  other.join();
  EXPECT_EQ(first.error(), "Command execution cancelled");
  EXPECT_EQ(second.error(), "Command execution cancelled");
  EXPECT_FALSE(registered("shared"));
}

TEST_F(CommandCaptureTest, TruncatesEachStreamAtTheCap) {
  // 67108869 is the cap plus 5, so five zero bytes are dropped. Standard error has its own cap and
  // keeps "tail\n", which is the 5 in the expected size.
  const auto result = run("head -c 67108869 /dev/zero; echo tail >&2");
  ASSERT_TRUE(result.ok()) << result.error();
  const std::string note = "\n[command output truncated at 67108864 bytes]\n";
  ASSERT_EQ(result->size(), kCommandStreamCap + note.size() + 5);
  EXPECT_EQ(result->substr(kCommandStreamCap), note + "tail\n");
}

TEST_F(CommandCaptureTest, TempFileHoldsTheCaptureOwnerOnly) {
  qv::testing::ScopedTempDir temp;
  qv::testing::ScopedEnv tmpdir("TMPDIR", temp.path().string());
  const auto path = run_command_to_temp_file("echo hi; exit 2", {}, {}, control_);
  ASSERT_TRUE(path.ok()) << path.error();
  const std::filesystem::path written(*path);
  EXPECT_EQ(written.parent_path(), temp.path());
  const std::string name = written.filename().string();
  EXPECT_TRUE(name.starts_with("quorvane_cmd_") && name.ends_with(".log")) << name;
  // 36 generated characters stand between the prefix and the extension.
  EXPECT_EQ(name.size(), std::string("quorvane_cmd_.log").size() + 36);
  EXPECT_EQ(qv::testing::read_file(written), "hi\n[command exited with status 2]\n");
  struct stat info {};
  ASSERT_EQ(::stat(written.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  const auto timed_out = run_command_to_temp_file("sleep 5", 100, {}, control_);
  EXPECT_EQ(timed_out.error(), "Command timed out after 100 ms");
  // The one entry is the file of the first run; the timed-out run left none.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

}  // namespace
}  // namespace qv::file_commands
