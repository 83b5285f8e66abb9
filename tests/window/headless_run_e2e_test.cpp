// Headless launches of the real executable: `--batch` runs a workspace (or a log with its session)
// in the hidden window, writes the reports and ends with an exit code a cron job can trust.
#include "support/scoped.h"
#include "support/window_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// A session whose root search finds `pattern` and whose report auto-saves "<name>.pdf" into the
// report folder.
std::string session_text(const std::string& pattern, const std::string& name) {
  return R"({"nodes": [
  {"id": "root", "parentId": null, "summary": "Root File", "searchPattern": "", "replacePattern": "",
   "searchType": "pcre2", "nodeKind": "search", "resultView": "text", "children": ["node_1", "node_2"], "enabled": true, "state": "idle", "resultCount": 0, "resultsOnDisk": false, "mappingActions": []},
  {"id": "node_1", "parentId": "root", "summary": "Hits", "searchPattern": ")" +
         pattern + R"(", "replacePattern": "",
   "searchType": "pcre2", "nodeKind": "search", "resultView": "text", "children": [], "enabled": true, "state": "idle", "resultCount": 0, "resultsOnDisk": false, "mappingActions": []},
  {"id": "node_2", "parentId": "root", "summary": "Report", "searchPattern": "", "replacePattern": "", "searchType": "pcre2",
   "nodeKind": "report", "resultView": "text", "children": ["node_3", "node_4"], "enabled": true, "state": "idle", "resultCount": 0, "resultsOnDisk": false, "mappingActions": [], "reportOutputFormat": "pdf"},
  {"id": "node_3", "parentId": "node_2", "summary": "Template", "searchPattern": "", "replacePattern": "", "searchType": "pcre2",
   "nodeKind": "reportTemplate", "resultView": "reportTemplate", "children": [], "enabled": true, "state": "idle", "resultCount": 0, "resultsOnDisk": false, "mappingActions": [],
   "reportTemplateDoc": "<p>{{report:searchResults nodeId=\"node_1\"}}</p>"},
  {"id": "node_4", "parentId": "node_2", "summary": "Generated", "searchPattern": "", "replacePattern": "", "searchType": "pcre2",
   "nodeKind": "reportGenerated", "resultView": "reportGenerated", "children": [], "enabled": true, "state": "idle", "resultCount": 0, "resultsOnDisk": false, "mappingActions": [],
   "reportGenerated": {"status": "idle", "autoSaveEnabled": true, "autoSavePathPattern": ")" +
         name + R"(.pdf"}}
]})";
}

class HeadlessRun : public ::testing::Test {
 protected:
  ScopedTempDir folder;
  fs::path reports = folder / "reports";

  void SetUp() override {
    fs::create_directories(reports);
    std::ofstream log(folder / "generated.log");
    for (int i = 0; i < 2000; ++i) log << "line " << i << (i % 100 == 0 ? " ERROR disk full" : " ok") << '\n';
    std::ofstream(folder / "errors.qvfilter") << session_text("ERROR", "errors");
    std::ofstream(folder / "lines.qvfilter") << session_text("line 1\\\\d+ ok", "lines");
  }

  std::string write_workspace(const std::string& name, const std::string& entries) {
    const fs::path path = folder / name;
    std::ofstream(path) << R"({"version": 2, "entries": [)" << entries << "]}";
    return path.string();
  }

  // Runs the executable without test mode to its end; {exit code, standard error}.
  std::pair<int, std::string> run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--batch", "--reportdir", reports.string()});
    AppProcess app{Launch{QV_QUORVANE_BINARY, args, std::nullopt}};
    const std::optional<int> code = app.wait_exit(90s);
    EXPECT_TRUE(code.has_value()) << "the headless run did not end\n" << app.stderr_text();
    return {code.value_or(-1), app.stderr_text()};
  }
};

constexpr const char* kTwoEntries = R"({"sourceFilePath": "generated.log", "sessionFilePath": "errors.qvfilter"},)"
                                    R"({"sourceFilePath": "generated.log", "sessionFilePath": "lines.qvfilter"})";

TEST_F(HeadlessRun, WorkspaceRunsEveryEntryAndWritesTheirReports) {
  const auto [code, errors] = run({"--batchfile", write_workspace("ok.qvworkspace", kTwoEntries)});
  EXPECT_EQ(code, 0) << errors;
  EXPECT_GT(fs::file_size(reports / "errors.pdf"), 0u);
  EXPECT_GT(fs::file_size(reports / "lines.pdf"), 0u);
}

TEST_F(HeadlessRun, MissingLogFailsTheRunAndIsNamed) {
  const std::string missing = (folder / "gone.log").string();
  const auto [code, errors] = run(
      {"--batchfile", write_workspace("w.qvworkspace",
                                      std::string(kTwoEntries) +
                                          R"(,{"sourceFilePath": "gone.log", "sessionFilePath": "errors.qvfilter"})")});
  EXPECT_EQ(code, 1);
  EXPECT_NE(errors.find("[Quorvane] Workspace not run (" + missing + ")"), std::string::npos) << errors;
  EXPECT_TRUE(fs::exists(reports / "lines.pdf")) << "the good entries still run";
}

TEST_F(HeadlessRun, UntrustedCommandNeverRuns) {
  const fs::path marker = folder / "ran";
  const auto [code, errors] =
      run({"--batchfile",
           write_workspace("cmd.qvworkspace",
                           R"({"sourceType": "command", "sourceCommand": "touch )" + marker.string() + R"("},)" +
                               R"({"sourceFilePath": "generated.log", "sessionFilePath": "errors.qvfilter"})")});
  EXPECT_EQ(code, 1);
  EXPECT_NE(errors.find("[Quorvane] Command workspace 'touch " + marker.string() +
                        "' lacks shell-exec consent. In headless mode commands must come from a trusted .qvbatch."),
            std::string::npos)
      << errors;
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(reports / "errors.pdf")) << "nothing runs";
}

TEST_F(HeadlessRun, LogWithSessionRuns) {
  const auto [code, errors] =
      run({"--logfile", (folder / "generated.log").string(), "--session", (folder / "errors.qvfilter").string()});
  EXPECT_EQ(code, 0) << errors;
  EXPECT_TRUE(fs::exists(reports / "errors.pdf"));
}

TEST_F(HeadlessRun, MissingSessionFileExitsOne) {
  const auto [code, errors] =
      run({"--logfile", (folder / "generated.log").string(), "--session", (folder / "none.qvfilter").string()});
  EXPECT_EQ(code, 1);
  EXPECT_NE(errors.find("Session file not found: " + (folder / "none.qvfilter").string()), std::string::npos) << errors;
}

// In the window, Run All Sessions runs every entry and reports the summary line.
TEST_F(HeadlessRun, RunAllInTheWindowReportsTheSummary) {
  AppProcess app{
      Launch{QV_QUORVANE_BINARY,
             {"--reportdir", reports.string(), "--batchfile", write_workspace("ok.qvworkspace", kTwoEntries)}}};
  app.wait_for("return window.__quorvaneTest__?.fileSession.workspaceFiles.value.length === 2;", 20000);
  app.eval("window.__quorvaneTest__.controls.invoke('app.runAllWorkspaces'); return true;");
  app.wait_for("return document.body.textContent.includes('2/2 succeeded, 0 failed');", 30000);
  EXPECT_TRUE(fs::exists(reports / "errors.pdf"));
  EXPECT_TRUE(fs::exists(reports / "lines.pdf"));
  // The Run All Sessions dialog shows both rows completed, and closes once the run is over.
  EXPECT_EQ(app.eval("return [...document.querySelectorAll('[data-testid=run-all-dialog] ~ table tbody tr')]"
                     ".map((r) => r.dataset.state);"),
            nlohmann::json::array({"completed", "completed"}));
  EXPECT_EQ(app.eval("return document.querySelector('[data-testid=run-all-status]').textContent;"),
            "Run complete (2 session(s), 0 failed).");
  app.eval("document.querySelector('.p-dialog .p-dialog-close-button').click(); return true;");
  app.wait_for("return !document.querySelector('[data-testid=run-all-dialog]');", 10000);
}

// A command entry's command runs under the command progress dialog before a root run; Cancel
// Command ends it at once and the run is not started.
TEST_F(HeadlessRun, CancelCommandStopsACommandEntrysCommand) {
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  app.wait_for("return !!window.__quorvaneTest__;", 15000);
  app.eval(
      "const store = window.__quorvaneTest__.fileSession;"
      "await store.addWorkspaceCommand(" +
      nlohmann::json("sleep 30").dump() +
      ");"
      "window.__quorvaneTest__.controls.invoke('app.selectWorkspaceTab', "
      "store.workspaceFiles.value.at(-1).workspaceId);"
      "return true;");
  app.wait_for("return window.__quorvaneTest__.controls.list().some((c) => c.id === 'analysis.runSelected');", 15000);
  app.eval(
      "window.__quorvaneTest__.controls.invoke('analysis.selectNode', 'root');"
      "window.__quorvaneTest__.controls.invoke('analysis.runSelected'); return true;");
  const std::string allow_once =
      "[...document.querySelectorAll('.p-dialog button')].find((b) => b.textContent.trim() === 'Allow once')";
  app.wait_for("return !!" + allow_once + ";", 10000);
  app.eval(allow_once + ".click(); return true;");
  app.wait_for("return !!document.querySelector('[data-testid=command-progress]');", 10000);
  const auto cancelled_at = std::chrono::steady_clock::now();
  app.eval("document.querySelector('[data-testid=command-cancel]').click(); return true;");
  app.wait_for("return document.body.textContent.includes('Preparing root source failed');", 10000);
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 10s);
  app.wait_for("return !document.querySelector('[data-testid=command-progress]');", 5000);
  EXPECT_TRUE(app.eval("return document.body.textContent.includes('Command execution cancelled');").get<bool>());
}

}  // namespace
}  // namespace qv::testing
