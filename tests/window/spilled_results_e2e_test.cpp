// A table whose rows are spilled to disk (the application started with --spill), in the real
// window under Xvfb: sorting it from its header and searching under it read every row back, and
// the process gives that memory back afterwards instead of keeping it resident.
#include "support/analysis_tab.h"
#include "support/scoped.h"
#include "support/x11_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace qv::testing {
namespace {

using json = nlohmann::json;

// The test runs a table over 300,000 log lines with spilling switched on and takes the process's
// resident memory as a baseline. It then sorts the table by a real click on a header and runs a
// child search under it, two operations that read all the spilled rows. After each one the
// resident size is measured again and must stay within a fixed margin of that baseline.
const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

constexpr int kRows = 300'000;
constexpr long long kMiB = 1024 * 1024;

void write_log(const std::filesystem::path& path) {
  std::ofstream out(path);
  const char* const components[] = {"auth", "db", "cache", "http"};
  for (int i = 0; i < kRows; ++i) {
    // The long long factor is needed: 299,999 * 7919 is about 2.38 billion, beyond a 32-bit int.
    // The components take turns, so each one has exactly a quarter of the lines.
    out << "2026-12-16T10:" << (i / 60) % 60 << ':' << i % 60 << " ERROR comp=" << components[i % 4]
        << " latency=" << (i * 7919LL) % 100'000 << '.' << i % 1000 << " msg=request number " << i
        << " failed after retrying\n";
  }
}

// The first two fields of statm are the total and the resident size, both in pages, hence the
// multiplication by the page size.
long long resident_bytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long long pages = 0;
  long long resident = 0;
  statm >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
}

class SpilledResults : public ::testing::Test {
 protected:
  // Declared before the application, whose arguments use its path; it is also destroyed after it,
  // so the folder outlives the process.
  ScopedTempDir spill_dir;
  AppProcess app{Launch{QV_QUORVANE_BINARY, {"--spill", "--spilldir", spill_dir.path().string()}}};
  std::string session;

  // Returns the node once its run is over, after checking that the core reports its results as
  // being on disk. Without that check the memory limits could be met by a table that was never
  // spilled.
  std::string run_spilled_table() {
    const std::filesystem::path log = app.home().path() / "errors.log";
    write_log(log);
    session = open_log_tab(app, log.string());
    const json table = {
        {"tableName", "Errors"},
        {"columns", json::array({{{"header", "Comp"}, {"captureRef", "comp"}},
                                 {{"header", "Latency"}, {"captureRef", "latency"}, {"sortType", "decimal"}},
                                 {{"header", "Msg"}, {"captureRef", "msg"}}})}};
    std::string node =
        add_table_search(app, session, "comp=(?<comp>\\w+) latency=(?<latency>[\\d.]+) msg=(?<msg>.*)$", table);
    run_table_node(app, node);
    const json tree = app.tool_json("invoke", {{"command", "ra_get_tree"}, {"args", {{"sessionId", session}}}});
    for (const json& entry : tree) {
      if (entry["id"] == node) {
        EXPECT_TRUE(entry["resultsOnDisk"].get<bool>()) << entry.dump();
      }
    }
    return node;
  }
};

TEST_F(SpilledResults, ReadingEveryRowBackLeavesNoMemoryResident) {
  const std::string node = run_spilled_table();
  // Taken after the run, so the cost of loading and searching the log is already in the baseline.
  const long long settled = resident_bytes(app.pid());

  // A press on the header text of "Latency" sorts the spilled rows, rewriting their files.
  const json at = app.eval(
      "const h = document.querySelector('.table-canvas-overlay').qvHeaders;"
      "const box = document.querySelector('.table-canvas-header').getBoundingClientRect();"
      "const x = box.left + h[0].width + 24;"
      "return [Math.round(x), Math.round(box.top + box.height / 2 + window.outerHeight - window.innerHeight)];");
  // The point lies 24 pixels into the second column. The difference between outer and inner height
  // turns a page position into a window position.
  ASSERT_TRUE(click_in_window("Quorvane", at[0].get<int>(), at[1].get<int>()));
  app.wait_for("return document.querySelector('.table-canvas-overlay').qvSortGlyphs?.[1] === '\u25b2';", 60000);
  app.wait_for("return document.querySelector('.table-canvas-overlay')?.qvPaintedRows?.[0]?.cells?.[1] === '0.0';",
               30000);
  const long long sorted = resident_bytes(app.pid());
  std::printf("resident after the run %lld MiB, after the sort %lld MiB\n", settled / kMiB, sorted / kMiB);
  // With 300 MiB after the run, for example, the sort may leave less than 396 MiB.
  EXPECT_LT(sorted, settled + 96 * kMiB);

  // A child search over the spilled rows reads them all back as well.
  const std::string child =
      app.eval("return await window.__quorvaneTest__.invoke('ra_add_node', { sessionId: " + json(session).dump() +
               ", parentId: " + json(node).dump() + ", pattern: 'comp=db ', replacement: '', searchType: 'pcre2' });")
          .get<std::string>();
  invoke_control(app, "analysis.selectNode", child);
  invoke_control(app, "analysis.runSelected");
  app.wait_for("return document.querySelector('.log-canvas')?.qvPaintedRows?.[0]?.text?.includes('comp=db');", 60000);
  app.wait_for("return !document.querySelector('.p-dialog-mask');", 10000);
  const json count = app.tool_json(
      "invoke", {{"command", "ra_get_result_count"}, {"args", {{"sessionId", session}, {"nodeId", child}}}});
  // "db" is on the lines where i % 4 is 1, which makes 75,000.
  EXPECT_EQ(count, kRows / 4);
  const long long searched = resident_bytes(app.pid());
  std::printf("resident after the child search %lld MiB\n", searched / kMiB);
  // Measured against the first baseline again, so the growth from the sort and the search together
  // has to fit in the margin.
  EXPECT_LT(searched, settled + 96 * kMiB);
}

}  // namespace
}  // namespace qv::testing
