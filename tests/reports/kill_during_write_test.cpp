// A process that keeps replacing a user's 40 MB file is killed at random moments; every file seen
// afterwards holds the old content or one new content whole, never a torn mix.
#include "file_model/file_utility_commands.h"
#include "fs/atomic_fs.h"
#include "reports/report_autosave.h"
#include "reports/report_generation.h"
#include "reports/text_sink.h"
#include "support/memory_prefs.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <thread>

namespace {

namespace model = qv::regex_analysis::model;
using qv::testing::read_file;
using qv::testing::ScopedEnv;
using qv::testing::ScopedTempDir;
using qv::testing::write_file;

constexpr size_t kFileBytes = 40u << 20;
constexpr int kKills = 20;

// Forks a child that calls `write(round)` for round 0, 1, 2, … until it is killed, and kills it
// after `delay`.
void kill_while_writing(const std::function<void(int round)>& write, std::chrono::microseconds delay) {
  const pid_t child = ::fork();
  if (child == 0) {
    for (int round = 0;; ++round) write(round);
  }
  // The kill lands at a chosen moment of the writes, wherever they have got to.
  std::this_thread::sleep_for(delay);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// A memory file system when it has room, else the usual temporary folder: the rename that keeps a
// file whole works the same there, and without the disk's flushes twenty kills take a second
// rather than half a minute.
std::optional<std::string> quick_folder() {
  struct statvfs space {};
  constexpr unsigned long long kNeeded = 512ull << 20;
  if (::statvfs("/dev/shm", &space) == 0 && 1ull * space.f_bavail * space.f_frsize >= kNeeded) return "/dev/shm";
  if (const char* configured = std::getenv("TMPDIR")) return configured;
  return std::nullopt;
}

class KillDuringWriteTest : public ::testing::Test {
 protected:
  ScopedEnv quick{"TMPDIR", quick_folder()};
  ScopedTempDir dir;
  ScopedEnv tmpdir{"TMPDIR", dir.path().string()};
  ScopedEnv prefs{"HGT_QV_PREFS_DIR", (dir / "prefs").string()};
  ScopedEnv home{"HOME", (dir / "home").string()};
  const std::string contents[2] = {std::string(kFileBytes, 'a'), std::string(kFileBytes, 'b')};

  // Kills twenty writers of `target` and checks the file after each kill.
  void expect_never_torn(const std::filesystem::path& target, const std::function<void(int round)>& write) {
    write_file(target, "old");
    const auto started = std::chrono::steady_clock::now();
    write(0);
    const auto one_write =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    write_file(target, "old");
    std::mt19937 random(37);
    std::uniform_int_distribution<long> moment(0, one_write.count());
    for (int kill = 0; kill < kKills; ++kill) {
      kill_while_writing(write, std::chrono::microseconds(moment(random)));
      const std::string seen = read_file(target);
      EXPECT_TRUE(seen == "old" || seen == contents[0] || seen == contents[1])
          << target.filename() << " after kill " << kill << ": " << seen.size() << " bytes";
    }
    write(1);  // the next write into the folder clears the temporaries of the killed writers
    for (const auto& entry : std::filesystem::directory_iterator(target.parent_path())) {
      EXPECT_FALSE(qv::atomic_fs::is_temporary_name(entry.path().filename().string())) << entry.path();
    }
  }
};

TEST_F(KillDuringWriteTest, AnExportIsOldOrNew) {
  const std::filesystem::path target = dir / "export.txt";
  qv::testing::MemoryPrefsProvider preferences;
  expect_never_torn(target, [&](int round) {
    (void)qv::file_commands::write_text_file(preferences, target.string(), contents[round % 2]);
  });
}

TEST_F(KillDuringWriteTest, AReportsAutoSavedCopyIsOldOrNew) {
  const std::filesystem::path reports = dir / "reports";
  std::filesystem::create_directories(reports);
  const std::filesystem::path outputs[2] = {dir / "a_generated.html", dir / "b_generated.html"};
  write_file(outputs[0], contents[0]);
  write_file(outputs[1], contents[1]);
  model::RegexTree tree;
  const std::string report = tree.add_report("root", "R").value();
  const std::string generated = tree.find_node(report)->children[1];
  tree.find_node(report)->report_output_format = model::ReportOutputFormat::Html;
  ASSERT_TRUE(tree.set_generated_auto_save(generated, true, "copy.html").ok());
  expect_never_torn(reports / "copy.html", [&](int round) {
    (void)qv::reports::try_report_autosave(tree, generated, std::nullopt, reports.string(), outputs[round % 2]);
  });
}

// Reports write their page or PDF as it is produced, piece by piece.
TEST_F(KillDuringWriteTest, AReportWrittenAsItIsProducedIsOldOrNew) {
  const std::filesystem::path target = dir / "r_generated.pdf";
  expect_never_torn(target, [&](int round) {
    (void)qv::reports::write_report_file_streamed(target, [&](qv::reports::TextSink& file) {
      const std::string_view bytes = contents[round % 2];
      for (size_t at = 0; at < bytes.size(); at += 4096) file << bytes.substr(at, 4096);
      return qv::success();
    });
  });
}

}  // namespace
