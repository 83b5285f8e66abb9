// A cancel stops every search kind and every path a search may take, and the answer says it was
// cancelled. The fixture makes each line cost a long capture pass (thousands of groups over a
// long line), so that a search left alone would run for many seconds on any machine.
#include "file_model/buffer_manager.h"
#include "file_model/in_memory_buffer_manager.h"
#include "regex_analysis/engine/multi_search.h"
#include "regex_analysis/engine/regex_search.h"
#include "support/scoped.h"
#include "test_rows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace qv::regex_analysis::executor {
namespace {

using model::SearchType;
using qv::testing::ScopedEnv;
using qv::testing::ScopedTempDir;
using qv::testing::write_file;

constexpr int kLines = 400;
constexpr std::size_t kLineBytes = 30'000;
constexpr auto kCancelAfter = std::chrono::milliseconds(200);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kStopBoundSeconds = 60.0;  // the sanitizers slow every line's match many times over
#else
constexpr double kStopBoundSeconds = 2.0;
#endif

std::string groups(int count) {
  std::string pattern;
  for (int i = 0; i < count; ++i) pattern += "(a)";
  return pattern;
}

// Every line matches; its groups take a long while to read. PCRE2 compiles patterns this wide
// for its interpreter only, which gives up on them: its kind takes fewer.
const std::string kWide = groups(5000);
const std::string kWideForPcre2 = groups(2000);

class CancelStop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string text;
    for (int i = 0; i < kLines; ++i) text += std::string(kLineBytes, 'a') + "\n";
    content_ = new std::string(std::move(text));
  }
  static void TearDownTestSuite() { delete content_; }

  ScopedTempDir dir;
  ScopedEnv cache{"HGT_QV_CACHE_DIR", (dir / "cache").string()};
  static std::string* content_;

  std::unique_ptr<file_model::TextBuffer> open_file() {
    write_file(dir / "log", *content_);
    auto opened = file_model::BufferManager::open("f", dir / "log");
    EXPECT_TRUE(opened.ok());
    return std::move(opened).value();
  }

  // Runs `search` with the cancel flag set after a moment; the seconds from the cancel to the answer.
  static double stop_seconds(
      const std::function<SearchOutcome(RunStats&, const CancelFlag&, const ProgressFn&)>& search,
      SearchOutcome& outcome) {
    RunStats stats;
    CancelFlag cancel{false};
    const ProgressFn progress = [](const std::string&) {};
    std::chrono::steady_clock::time_point cancelled_at;
    std::thread canceller([&] {
      std::this_thread::sleep_for(kCancelAfter);
      cancelled_at = std::chrono::steady_clock::now();
      cancel = true;
    });
    outcome = search(stats, cancel, progress);
    const auto answered = std::chrono::steady_clock::now();
    canceller.join();
    return std::chrono::duration<double>(answered - cancelled_at).count();
  }
};

std::string* CancelStop::content_ = nullptr;

TEST_F(CancelStop, EveryKindAndPathStopsSoonAndAnswersCancelled) {
  auto file = open_file();
  const std::string path = (dir / "log").string();
  auto memory = file_model::InMemoryBufferManager::from_text("m", "text", *content_);
  std::vector<model::ResultLine> parents;
  parents.reserve(kLines);
  for (int i = 0; i < kLines; ++i) parents.push_back(row(static_cast<std::uint64_t>(i), std::string(kLineBytes, 'a')));

  const auto root = [&](SearchType kind, file_model::TextBuffer& source, const std::optional<std::string>& on_disk,
                        const std::string& pattern) {
    return [&source, kind, on_disk, pattern](RunStats& stats, const CancelFlag& cancel, const ProgressFn& progress) {
      return search_root_file(pattern, kind, {source, on_disk, stats, cancel, progress});
    };
  };
  struct Case {
    const char* path;
    std::function<SearchOutcome(RunStats&, const CancelFlag&, const ProgressFn&)> search;
  };
  const std::vector<Case> cases = {
      {"built-in kind from the file", root(SearchType::Pcre2, *file, path, kWide)},
      {"built-in kind, literal prefilter", root(SearchType::Pcre2, *file, path, "aaaa" + kWide)},
      {"built-in kind from memory", root(SearchType::Pcre2, *memory, std::nullopt, kWide)},
      {"line searcher, built-in matcher", root(SearchType::RipGrep, *file, path, kWide)},
      {"line searcher, literal prefilter", root(SearchType::RipGrep, *file, path, "aaaa" + kWide)},
      {"line searcher, PCRE2 matcher", root(SearchType::RipGrepPcre2, *file, path, kWideForPcre2)},
      {"parent rows",
       [&](RunStats& stats, const CancelFlag& cancel, const ProgressFn& progress) {
         return search_results(kWide, parents, {stats, cancel, progress});
       }},
      {"multi-pattern over parent rows",
       [&](RunStats& stats, const CancelFlag& cancel, const ProgressFn& progress) {
         return search_results_multi({"b", kWide}, parents, {stats, cancel, progress});
       }},
      {"multi-pattern over the file",
       [&](RunStats& stats, const CancelFlag& cancel, const ProgressFn& progress) {
         return search_source_lines_multi({"b", kWide}, *file, path, {stats, cancel, progress});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SearchOutcome outcome = SearchRows{};
    const double seconds = stop_seconds(c.search, outcome);
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_TRUE(outcome->cancelled);
    EXPECT_LT(seconds, kStopBoundSeconds);
  }
}

}  // namespace
}  // namespace qv::regex_analysis::executor
