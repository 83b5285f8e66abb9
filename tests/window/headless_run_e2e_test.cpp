// Headless launches of the real executable: `--batch` runs a workspace (or a log with its session)
// in the hidden window, writes the reports and ends with an exit code a cron job can trust.
#include "mcp/raw_http.h"
#include "support/eventually.h"
#include "support/scoped.h"
#include "support/window_harness.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// GoogleTest takes ownership of the environment and sets it up before the first test. The constant
// is there so that the registration happens during static initialisation, before the tests start.
const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// A session whose root search finds `pattern` and whose report auto-saves "<name>.pdf" into the
// report folder.
std::string session_text(const std::string& pattern, const std::string& name) {
  // Both arguments are pasted into the JSON as they are, so a caller must hand over text already
  // escaped for a JSON string. The nodes hang together by id: the template in node_3 names node_1
  // as the search whose results it shows, and node_4 holds the auto-save pattern, so the name
  // "errors" gives "errors.pdf".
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

using Environment = decltype(Launch::environment);
// A cron job's environment: no display at all.
const Environment kNoDisplay = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};

// Gives each test a temporary folder with one log, two sessions and an empty report folder, and
// runs the executable as a child process against them. The tests judge a run from outside: by its
// exit code, its standard error and the files it leaves.
class HeadlessRun : public ::testing::Test {
 protected:
  ScopedTempDir folder;
  // Has to stay below folder, since members are initialised in the order of their declaration and
  // this path is built from it.
  fs::path reports = folder / "reports";

  void SetUp() override {
    fs::create_directories(reports);
    std::ofstream log(folder / "generated.log");
    // The remainder is 0 for i = 0, 100, 200 up to 1900, so 20 of the 2000 lines end in "ERROR
    // disk full" and the others in "ok".
    for (int i = 0; i < 2000; ++i) log << "line " << i << (i % 100 == 0 ? " ERROR disk full" : " ok") << '\n';
    std::ofstream(folder / "errors.qvfilter") << session_text("ERROR", "errors");
    std::ofstream(folder / "lines.qvfilter") << session_text("line 1\\\\d+ ok", "lines");
  }

  std::string write_workspace(const std::string& name, const std::string& entries) {
    const fs::path path = folder / name;
    // The entries come as JSON objects joined by commas, without the brackets. The temporary
    // stream is closed at the end of this statement, so the file is complete before its path is
    // handed out.
    std::ofstream(path) << R"({"version": 2, "entries": [)" << entries << "]}";
    return path.string();
  }

  // Runs the executable without test mode to its end; {exit code, standard error}.
  std::pair<int, std::string> run(std::vector<std::string> args, Environment environment = {}) {
    // These options go in front of the test's own, so a test that passes a second --reportdir has
    // it come later on the command line. AReportThatCannotBeSavedFailsTheRun relies on the later
    // one taking effect.
    args.insert(args.begin(), {"--batch", "--reportdir", reports.string()});
    AppProcess app{Launch{QV_QUORVANE_BINARY, args, std::nullopt, std::nullopt, std::move(environment)}};
    const std::optional<int> code = app.wait_exit(90s);
    EXPECT_TRUE(code.has_value()) << "the headless run did not end\n" << app.stderr_text();
    // A run that gave no exit code is handed back as -1, which no test expects, so the caller's
    // own check fails as well.
    return {code.value_or(-1), app.stderr_text()};
  }
};

// Both entries use the same log, but their sessions save under different names, errors.pdf and
// lines.pdf, so each report proves that its own entry ran.
constexpr const char* kTwoEntries = R"({"sourceFilePath": "generated.log", "sessionFilePath": "errors.qvfilter"},)"
                                    R"({"sourceFilePath": "generated.log", "sessionFilePath": "lines.qvfilter"})";

TEST_F(HeadlessRun, WorkspaceRunsEveryEntryAndWritesTheirReports) {
  const auto [code, errors] = run({"--batchfile", write_workspace("ok.qvworkspace", kTwoEntries)});
  EXPECT_EQ(code, 0) << errors;
  EXPECT_GT(fs::file_size(reports / "errors.pdf"), 0u);
  EXPECT_GT(fs::file_size(reports / "lines.pdf"), 0u);
}

TEST_F(HeadlessRun, MissingLogFailsTheRunAndIsNamed) {
  // The workspace names the log by the relative path gone.log, while the message is expected to
  // hold the full path in the workspace's folder.
  const std::string missing = (folder / "gone.log").string();
  const auto [code, errors] = run(
      {"--batchfile", write_workspace("w.qvworkspace",
                                      std::string(kTwoEntries) +
                                          R"(,{"sourceFilePath": "gone.log", "sessionFilePath": "errors.qvfilter"})")});
  EXPECT_EQ(code, 1);
  EXPECT_NE(errors.find("[Quorvane] Workspace not run (" + missing + ")"), std::string::npos) << errors;
  EXPECT_TRUE(fs::exists(reports / "lines.pdf")) << "the good entries still run";
}

// Unlike a missing log, which fails only its own entry, a command without consent stops the whole
// run: the harmless file entry beside it must not leave a report either. The workspace is not
// passed to trust_workspace, which is what makes the command untrusted here.
TEST_F(HeadlessRun, UntrustedCommandNeverRuns) {
  // The command would create this file, so its absence shows that the shell never ran it.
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

// A report folder that is not there: the report is made but never reaches the folder, so a cron
// job must not be told the run succeeded.
TEST_F(HeadlessRun, AReportThatCannotBeSavedFailsTheRun) {
  const fs::path log = folder / "generated.log";
  // This --reportdir follows the one run() puts in front and replaces it with a folder that is
  // never created.
  const auto [code, errors] = run({"--reportdir", (folder / "missing").string(), "--logfile", log.string(), "--session",
                                   (folder / "errors.qvfilter").string()});
  EXPECT_EQ(code, 1);
  // The two counts are kept apart: the report itself was generated, so none failed, and only the
  // step of saving it into the folder went wrong.
  EXPECT_NE(errors.find("[Quorvane] Workspace reports incomplete (" + log.string() +
                        "): 0 report(s) failed, 1 report(s) not auto-saved"),
            std::string::npos)
      << errors;
}

TEST_F(HeadlessRun, MissingSessionFileExitsOne) {
  const auto [code, errors] =
      run({"--logfile", (folder / "generated.log").string(), "--session", (folder / "none.qvfilter").string()});
  EXPECT_EQ(code, 1);
  EXPECT_NE(errors.find("Session file not found: " + (folder / "none.qvfilter").string()), std::string::npos) << errors;
}

// Where no display is set, a batch launch runs on a virtual display of its own and ends with its
// run's exit code.
TEST_F(HeadlessRun, WithoutADisplayRunsOnADisplayOfItsOwn) {
  const std::string log = (folder / "generated.log").string();
  // One session that exists and one that does not: the run's own code, 0 or 1, has to come through
  // the launch that set up the virtual display.
  for (const auto& [session, expected] : {std::pair{"errors.qvfilter", 0}, std::pair{"none.qvfilter", 1}}) {
    const auto [code, errors] = run({"--logfile", log, "--session", (folder / session).string()}, kNoDisplay);
    EXPECT_EQ(code, expected) << session << "\n" << errors;
    // Without this check the second case could end with 1 for the wrong reason, a display that did
    // not open instead of the missing session.
    EXPECT_EQ(errors.find("cannot open the display"), std::string::npos) << errors;
  }
  EXPECT_TRUE(fs::exists(reports / "errors.pdf"));
}

TEST_F(HeadlessRun, WithoutADisplayOrXvfbNamesWhatToInstall) {
  Environment without_xvfb = kNoDisplay;
  // PATH names a folder that is never created, so a search for Xvfb along it finds nothing even on
  // a machine that has it installed.
  without_xvfb.emplace_back("PATH", (folder / "no-programs").string());
  const auto [code, errors] =
      run({"--logfile", (folder / "generated.log").string(), "--session", (folder / "errors.qvfilter").string()},
          without_xvfb);
  EXPECT_EQ(code, 1);
  EXPECT_NE(errors.find("no display is set and no virtual display could be started (Xvfb is not installed): install "
                        "the xvfb package (apt-get install xvfb) or set DISPLAY"),
            std::string::npos)
      << errors;
}

// In the window, Run All Sessions runs every entry and reports the summary line.
TEST_F(HeadlessRun, RunAllInTheWindowReportsTheSummary) {
  AppProcess app{
      Launch{QV_QUORVANE_BINARY,
             {"--reportdir", reports.string(), "--batchfile", write_workspace("ok.qvworkspace", kTwoEntries)}}};
  // Without --batch the launch does not start the run by itself. Both entries have to be loaded
  // first, or the command below would not cover the whole workspace.
  app.wait_for("return window.__quorvaneTest__?.fileSession.workspaceFiles.value.length === 2;", 20000);
  app.eval("window.__quorvaneTest__.controls.invoke('app.runAllWorkspaces'); return true;");
  // The control only starts the run, so this summary is the sign that it has ended; the report
  // files are looked for after it.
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
  // The workspace toolbar keeps the run's status beside its buttons, and can run again.
  app.eval("window.__quorvaneTest__.controls.invoke('app.selectHomeTab'); return true;");
  // Right after the change of tab the toolbar may not be drawn yet. The optional chaining then
  // gives undefined, which is not equal to the text, so the wait goes on instead of failing on a
  // null element.
  app.wait_for(
      "return document.querySelector('[data-testid=workspace-run-status]')?.textContent === "
      "'Run complete (2 session(s), 0 failed).';",
      10000);
  EXPECT_EQ(app.eval("return document.querySelector('[data-testid=workspace-run-all]').disabled;"), false);
}

// A command entry's command runs under the command progress dialog before a root run; Cancel
// Command ends it at once and the run is not started.
TEST_F(HeadlessRun, CancelCommandStopsACommandEntrysCommand) {
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  app.wait_for("return !!window.__quorvaneTest__;", 15000);
  // The command is dumped as JSON to become a correctly quoted JavaScript string. The script
  // awaits the store, so the new entry is the last one in the list when at(-1) takes its id to
  // open its tab.
  app.eval(
      "const store = window.__quorvaneTest__.fileSession;"
      "await store.addWorkspaceCommand(" +
      nlohmann::json("sleep 30").dump() +
      ");"
      "window.__quorvaneTest__.controls.invoke('app.selectWorkspaceTab', "
      "store.workspaceFiles.value.at(-1).workspaceId);"
      "return true;");
  // Waits until the opened tab lists its run control, since the next script invokes it.
  app.wait_for("return window.__quorvaneTest__.controls.list().some((c) => c.id === 'analysis.runSelected');", 15000);
  app.eval(
      "window.__quorvaneTest__.controls.invoke('analysis.selectNode', 'root');"
      "window.__quorvaneTest__.controls.invoke('analysis.runSelected'); return true;");
  // An expression, not a whole statement, so that the same text can be polled with !! in front and
  // then clicked.
  const std::string allow_once =
      "[...document.querySelectorAll('.p-dialog button')].find((b) => b.textContent.trim() === 'Allow once')";
  // The command was added by hand and has no consent yet, so the run waits at this question; the
  // progress dialog comes only after the answer.
  app.wait_for("return !!" + allow_once + ";", 10000);
  app.eval(allow_once + ".click(); return true;");
  app.wait_for("return !!document.querySelector('[data-testid=command-progress]');", 10000);
  const auto cancelled_at = std::chrono::steady_clock::now();
  app.eval("document.querySelector('[data-testid=command-cancel]').click(); return true;");
  app.wait_for("return document.body.textContent.includes('Preparing root source failed');", 10000);
  // Left alone, the command would sleep for 30 s, so a failure reported in under 10 s can only
  // come from the cancel.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 10s);
  app.wait_for("return !document.querySelector('[data-testid=command-progress]');", 5000);
  EXPECT_TRUE(app.eval("return document.body.textContent.includes('Command execution cancelled');").get<bool>());
}

// A REST call to the tool server, as an agent makes it; the answer's JSON.
nlohmann::json tool_call(uint16_t port, const std::string& token, const std::string& tool, const nlohmann::json& args) {
  const std::string body = args.dump();
  // Each call opens a connection of its own, so no state is carried from one call to the next
  // except what the server keeps.
  qv::mcp::testing::RawConnection connection(port);
  // Content-Length counts the bytes of the dumped text, which is why the body is dumped once above
  // and the same string is both measured and sent.
  connection.send("POST /tools/" + tool + " HTTP/1.1\r\nAuthorization: Bearer " + token +
                  "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                  body);
  // With exceptions turned off, an answer that is not JSON becomes a discarded value, for which
  // is_object() is false. A caller that polls can therefore simply ask again.
  return nlohmann::json::parse(connection.read_response().body, nullptr, false);
}

// A workspace entry whose command holds the run open until the test creates `release` (a minute at
// most); each time it runs it adds a line to `ran`.
std::string held_command_entry(const fs::path& ran, const fs::path& release) {
  // 1200 rounds of 0.05 s make up the minute, so a test that fails before it creates `release`
  // does not leave the shell looping for ever. The line is appended before the wait, so the file
  // at `ran` shows that the command has started, and its number of lines shows how often. Both
  // paths stand in single quotes and must not contain one.
  const std::string command = "echo run >> '" + ran.string() + "'; for i in $(seq 1200); do [ -e '" + release.string() +
                              "' ] && break; sleep 0.05; done; echo released";
  // The command is full of quotes, so it is dumped as a JSON string instead of being pasted
  // between quotes by hand.
  return R"({"sourceType": "command", "sourceCommand": )" + nlohmann::json(command).dump() + "}";
}

// Trusts the workspace file in the preferences of a launch whose home is `home`, so that its
// command entries run headless.
void trust_workspace(const fs::path& home, const std::string& workspace) {
  // The trust rests on the hash of the file's exact bytes, hence the binary mode. The workspace
  // must be written in full before this call: a later change gives another hash, which no longer
  // matches the stored one.
  std::ifstream in(workspace, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // On failure this returns from the helper only; the calling test is marked as failed but goes
  // on. On success size is 32, the length of a SHA-256 digest, though the buffer has room for the
  // longest digest.
  ASSERT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr), 1);
  std::string hex;
  // Each byte gives two lower-case digits, the high half first: 0x3a becomes "3a", and 32 bytes
  // become 64 digits.
  for (unsigned int i = 0; i < size; ++i) {
    hex += "0123456789abcdef"[digest[i] >> 4];
    hex += "0123456789abcdef"[digest[i] & 15];
  }
  // The launch reads its preferences from this home, so the file has to be in place before the
  // process is started.
  fs::create_directories(home / "prefs");
  std::ofstream(home / "prefs" / "preferences.qvpref") << nlohmann::json{
      {"schema_version", 1},
      {"data", nlohmann::json::object()},
      {"workspace", {{"trusted_qvbatch_hashes", {hex}}}}}.dump();
}

// `--batch --mcp`: while the workspace runs, the tool server's batch is that workspace, so an agent
// adds one search to both logs and reads the merged rows; the launch still ends with the run's code.
TEST_F(HeadlessRun, WithTheToolServerAgentsWorkAcrossTheWorkspaceWhileItRuns) {
  // One line of web.log and two lines of db.log hold "timeout", and no line holds "ERROR". The
  // sessions' own searches thus find nothing, and the merged rows can only come from the search
  // the agent adds.
  std::ofstream(folder / "web.log") << "GET / 200\nGET /x 500 timeout\nGET /y 200\n";
  std::ofstream(folder / "db.log") << "query ok\nquery timeout after 5s\nquery timeout after 9s\n";
  std::ofstream(folder / "db.qvfilter") << session_text("ERROR", "db");
  const fs::path release = folder / "release";
  const std::string token = "batch-agent-token";
  // Has to be set before the launch, since the child process takes the token from its environment;
  // tool_call then sends the same one.
  ScopedEnv env{"QUORVANE_MCP_TOKEN", token};
  const uint16_t port = qv::mcp::testing::free_port();
  // The held command stands last, so that both logs can complete while it keeps the run, and with
  // it the tool server, alive.
  const std::string workspace =
      write_workspace("w.qvworkspace", R"({"sourceFilePath": "web.log", "sessionFilePath": "errors.qvfilter"},)"
                                       R"({"sourceFilePath": "db.log", "sessionFilePath": "db.qvfilter"},)" +
                                           held_command_entry(folder / "ran", release));
  trust_workspace(folder.path(), workspace);
  AppProcess app{Launch{
      QV_QUORVANE_BINARY,
      {"--batch", "--mcp", "--port", std::to_string(port), "--reportdir", reports.string(), "--batchfile", workspace},
      std::nullopt,
      folder.path()}};

  // Both logs have run; the command entry holds the run open.
  nlohmann::json listed;
  // The last answer stays in listed, whether the wait succeeded or timed out: the checks below
  // print it on failure, and the calls after them take the session ids from it.
  eventually(
      [&] {
        listed = tool_call(port, token, "list_batch_workspaces", nlohmann::json::object());
        // Evaluated from left to right, so an answer that is not an object, or a list still short
        // of three entries, is not looked into any further.
        return listed.is_object() && listed["workspaces"].size() == 3 &&
               listed["workspaces"][0]["status"] == "completed" && listed["workspaces"][1]["status"] == "completed";
      },
      60s, 100ms);
  ASSERT_EQ(listed["batch_path"], workspace) << listed << app.stderr_text();
  EXPECT_EQ(listed["workspaces"][0]["name"], "web.log");
  EXPECT_EQ(listed["workspaces"][1]["file_path"], (folder / "db.log").string());
  EXPECT_EQ(listed["workspaces"][2]["status"], "running");

  const nlohmann::json logs = {"web.log", "db.log"};
  // One call adds the search to both sessions. Its node_map goes from a workspace's name to the id
  // of the new node there, so the ids are looked up by name below.
  const nlohmann::json added = tool_call(port, token, "add_search_to_batch",
                                         {{"parent_id", "root"}, {"pattern", "timeout"}, {"workspaces", logs}});
  // Stops here if a workspace is missing from the map, since the loop turns both looked-up ids
  // into strings.
  ASSERT_EQ(added["node_map"].size(), 2u) << added;
  for (int i = 0; i < 2; ++i) {
    const std::string session_id = listed["workspaces"][i]["session_id"];
    const std::string node_id = added["node_map"][listed["workspaces"][i]["name"].get<std::string>()];
    ASSERT_EQ(tool_call(port, token, "run_search", {{"session_id", session_id}, {"node_id", node_id}})["status"],
              "running");
    // run_search only starts the search and answers "running". Without this wait the merge below
    // could read a session whose rows are not there yet.
    EXPECT_EQ(tool_call(port, token, "wait_until_idle", {{"session_id", session_id}})["idle"], true);
  }
  const nlohmann::json merged = tool_call(port, token, "get_aggregate_results", {{"node_id_map", added["node_map"]}});
  // One hit from web.log and two from db.log.
  EXPECT_EQ(merged["total_returned"], 3) << merged;
  std::vector<std::string> rows;
  for (const auto& row : merged["results"])
    rows.push_back(row["workspace"].get<std::string>() + ": " + row["text"].get<std::string>());
  // The rows are expected grouped by workspace in the order of the names, db.log first, although
  // the workspace file lists web.log first.
  EXPECT_EQ(rows, (std::vector<std::string>{"db.log: query timeout after 5s", "db.log: query timeout after 9s",
                                            "web.log: GET /x 500 timeout"}));
  // A wait of 0 ms only looks whether the process has ended. It shows that the work above was done
  // during the run and not after it.
  EXPECT_FALSE(app.wait_exit(0ms).has_value()) << "the run is still held open";

  // The shell loop only tests that the file exists; its content does not matter.
  std::ofstream(release).put('\n');
  const std::optional<int> code = app.wait_exit(60s);
  EXPECT_EQ(code, 0) << app.stderr_text();
}

// `--batch --mcp` on a port another program holds: the batch runs without the tool server.
TEST_F(HeadlessRun, WithAToolServerThatCannotStartTheBatchStillRuns) {
  // Lives until the end of the test, so the port stays taken for the whole run.
  const qv::mcp::testing::HeldPort held;
  const auto [code, errors] = run(
      {"--mcp", "--port", std::to_string(held.port()), "--batchfile", write_workspace("ok.qvworkspace", kTwoEntries)});
  EXPECT_EQ(code, 0) << errors;
  // The match stops at the colon before the reason, whose wording comes from the system.
  EXPECT_NE(errors.find("[MCP] failed to start: cannot listen on 127.0.0.1:" + std::to_string(held.port()) + ": "),
            std::string::npos)
      << errors;
  EXPECT_TRUE(fs::exists(reports / "errors.pdf"));
  EXPECT_TRUE(fs::exists(reports / "lines.pdf"));
}

// The hidden window's web process dies during the run: the launch fails at once rather than load
// its page again and run the workspace's commands (and write its reports) a second time.
TEST_F(HeadlessRun, AWebProcessThatDiesFailsTheRunOnce) {
  const fs::path ran = folder / "ran";
  const fs::path release = folder / "release";
  const std::string workspace = write_workspace("w.qvworkspace", held_command_entry(ran, release));
  trust_workspace(folder.path(), workspace);
  AppProcess app{Launch{QV_QUORVANE_BINARY,
                        {"--batch", "--reportdir", reports.string(), "--batchfile", workspace},
                        std::nullopt,
                        folder.path()}};
  // The file appears once the shell has started the command, so the process is killed in the
  // middle of the run, while `release` still holds it open.
  ASSERT_TRUE(eventually([&] { return fs::exists(ran); }, 60s, 100ms)) << app.stderr_text();
  const pid_t web = app.web_process();
  // Guards the call below: kill() with 0 signals the test's own process group, and with -1 each
  // process it is permitted to signal.
  ASSERT_GT(web, 0);
  ASSERT_EQ(::kill(web, SIGKILL), 0);

  EXPECT_EQ(app.wait_exit(30s), 1) << app.stderr_text();
  EXPECT_NE(app.stderr_text().find("[window] the page's web process ended (crashed) during the headless run; "
                                   "exit code 1"),
            std::string::npos)
      << app.stderr_text();
  std::ifstream lines(ran);
  // A page that was loaded again would have run the command again and left a second line.
  EXPECT_EQ(std::count(std::istreambuf_iterator<char>(lines), std::istreambuf_iterator<char>(), '\n'), 1)
      << "the command ran once";
  // Lets the shell loop end now if it outlived the application, instead of running on to its own
  // limit.
  std::ofstream(release).put('\n');
}

}  // namespace
}  // namespace qv::testing
