// Table, chart, report, session-file and sampling tools through the REST route on loopback, on
// a real log file run with the run command.
#include "file_model/buffer_manager.h"
#include "mcp/lifecycle.h"
#include "mcp/tools/action_params.h"
#include "mcp/tools/dispatcher.h"
#include "mcp/tools/line_sampling.h"
#include "raw_http.h"
#include "regex_analysis/commands/result_commands.h"
#include "regex_analysis/commands/run_commands.h"
#include "regex_analysis/model/value_lists.h"
#include "runtime/async_runtime.h"
#include "support/eventually.h"
#include "support/memory_prefs.h"
#include "support/scoped.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace qv::mcp {
namespace {

using testing::RawConnection;
namespace commands = regex_analysis::commands;
namespace model = regex_analysis::model;

constexpr const char* kToken = "tools-token";
// Ties the two registries together: the open file is stored under this id, and the analysis
// session is created for the same id.
constexpr const char* kFileId = "file_1";

bool starts_with(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The body is parsed without exceptions, so an answer that is not JSON gives a discarded value and
// the status check can still report it.
struct Answer {
  int status = 0;
  nlohmann::json body;
};

// Runs the real server on a free loopback port and shares its session registry with the tests. A
// test can therefore act through a tool call and then look at the tree directly, or prepare the
// tree and then call a tool. Members are destroyed in reverse order, so the runtime, declared
// first, outlives the other members, and the environment override goes before the folder it points
// to.
class AnalysisToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string log;
    // Line i + 1 holds id=i. Status 500 falls on ids 0, 3, up to 39, which makes 14 lines, and the
    // other 26 have status 200. The ms value runs down from 40 to 1, so sorting by it reverses the
    // file. The totals and line numbers expected in the tests below follow from this.
    for (int i = 0; i < 40; ++i) log += fmt::format("req id={} status={} ms={}\n", i, i % 3 == 0 ? 500 : 200, 40 - i);
    qv::testing::write_file(dir_ / "app.log", log);
    // The server and the run command get the same registry, run control and files, so a run
    // started here is visible to the tools.
    states_.sessions = sessions_;
    states_.run_control = std::make_shared<commands::RunControl>();
    states_.files = qv::file_model::make_session();
    (*states_.files->lock())->insert(kFileId, qv::file_model::BufferManager::open(kFileId, dir_ / "app.log").value());
    session_id_ = (*sessions_->lock())->create_session(kFileId);
    port_ = testing::free_port();
    ASSERT_TRUE(start(port_, sessions_, states_.files, states_.run_control,
                      std::make_shared<qv::testing::MemoryPrefsProvider>(), runtime_, nullptr, kToken, false)
                    .ok());
    // Waits until the port accepts a connection, so that a test's first call does not come before
    // the server listens.
    ASSERT_EVENTUALLY(RawConnection(port_).connected(), std::chrono::seconds(5));
    set_llm_history_enabled(false);
  }
  // Runs before the fixture's members are destroyed, so the server is told to stop while the
  // runtime and the shared state still exist. The result is dropped because SetUp may have failed
  // before the server started.
  void TearDown() override { (void)stop(); }

  // Sends one tool call over a connection of its own and reads the whole answer. The arguments are
  // taken by value because the session id is written into them, replacing one the caller passed.
  // They must be a JSON object; a tool without arguments needs an empty one.
  Answer call(const std::string& tool, nlohmann::json args) {
    args["session_id"] = session_id_;
    const std::string body = args.dump();
    RawConnection connection(port_);
    connection.send(fmt::format(
        "POST /tools/{} HTTP/1.1\r\nAuthorization: Bearer {}\r\nContent-Type: application/json\r\nContent-Length: "
        "{}\r\n\r\n{}",
        tool, kToken, body.size(), body));
    const auto response = connection.read_response();
    return {response.status, nlohmann::json::parse(response.body, nullptr, false)};
  }
  // Uses EXPECT because a function that returns a value cannot use ASSERT. After a wrong status
  // the body is still returned and the test goes on with it.
  nlohmann::json ok(const std::string& tool, nlohmann::json args) {
    Answer answer = call(tool, std::move(args));
    EXPECT_EQ(answer.status, 200) << tool << ": " << answer.body.dump();
    return answer.body;
  }
  // Expects status 400, which the tools give for arguments they refuse, and returns the error
  // text, or an empty string if the answer has none.
  std::string refusal(const std::string& tool, nlohmann::json args) {
    Answer answer = call(tool, std::move(args));
    EXPECT_EQ(answer.status, 400) << tool << ": " << answer.body.dump();
    return answer.body.value("error", "");
  }

  // Puts a search under the root directly in the tree and returns its id. No tool is involved, so
  // the node is not marked as made by an agent, which the test that strips such nodes on saving
  // depends on.
  std::string add_search(const std::string& pattern) {
    return (*sessions_->lock())
        ->get_session_mut(session_id_)
        ->tree.add_node("root", pattern, "", model::SearchType::Pcre2)
        .value();
  }
  // Runs the tree from the root. With spill on, the threshold of 0 sends even the results of this
  // 40-line file to disk. A failed ASSERT in here leaves only this helper, not the test that
  // called it.
  void run(bool spill = false) {
    commands::RunRequest request;
    request.session_id = session_id_;
    request.node_id = "root";
    request.spill_enabled = spill;
    request.spill_threshold = 0;
    request.spill_dir = (dir_ / "spill").string();
    std::filesystem::create_directories(dir_ / "spill");
    ASSERT_TRUE(commands::run_session(states_, request).ok());
  }

  runtime::AsyncRuntime runtime_;
  qv::testing::ScopedTempDir dir_;
  // The tools' default report and history folders go with the test's folder.
  qv::testing::ScopedEnv tmp_{"TMPDIR", dir_.path().string()};
  SharedSessions sessions_ = std::make_shared<regex_analysis::SessionRegistry>();
  commands::RunStates states_;
  std::string session_id_;
  uint16_t port_ = 0;
};

TEST_F(AnalysisToolsTest, BarChartOfCountsByStatusAfterARun) {
  const std::string search = add_search(R"(status=(?P<status>\d+))");
  // Chart types are matched with their case: heatmap2D is refused although heatmap2d is valid.
  EXPECT_EQ(
      refusal("add_chart", {{"parent_id", search}, {"chart_type", "heatmap2D"}, {"y_axes", nlohmann::json::array()}}),
      "Unknown chart_type 'heatmap2D'. Valid: histogram, line, scatter, bar, stackedBar, cdf, boxPlot, heatmap2d, "
      "timeline");
  // An object in place of the array is answered as if y_axes were missing.
  EXPECT_EQ(refusal("add_chart", {{"parent_id", search}, {"y_axes", nlohmann::json::object()}}),
            "Missing y_axes (array of {capture_ref, label?})");
  // The parent has no table yet. Adding the chart has to give it one, with a column for the
  // capture that the x axis refers to.
  const auto added = ok("add_chart", {{"parent_id", search},
                                      {"chart_type", "bar"},
                                      {"y_axes", {{{"aggregator", "COUNT"}}}},
                                      {"x_axis", {{"capture_ref", "status"}}}});
  const std::string chart = added["graph_node_id"];
  EXPECT_EQ(added["message"], fmt::format("Parent node '{}' is now in Table view with 1 column(s). Graph node '{}' is "
                                          "fully configured. Call run_search on node '{}' to populate the chart.",
                                          search, chart, search));
  {
    // The lock is held in a block of its own because the next tool call needs the same registry,
    // and would wait for it while this thread waits for the answer.
    auto sessions = sessions_->lock_ignoring_poison();
    const auto& tree = sessions->get_session_mut(session_id_)->tree;
    const auto& parent = *tree.find_node(search);
    ASSERT_TRUE(parent.table_config);
    EXPECT_EQ(parent.table_config->columns, (std::vector<model::TableColumnSpec>{{"status", "$status", std::nullopt}}));
    const auto& node = *tree.find_node(chart);
    EXPECT_TRUE(node.mcp_created);
    EXPECT_EQ(node.summary, "Bar Chart");
    // A count needs no capture, so the axis has an empty reference and gets the label Count.
    EXPECT_EQ(node.graph_config->y_axes, (std::vector<model::GraphAxisConfig>{{"", "Count"}}));
  }
  // The chart itself is offered as the parent here, and only a search may be one.
  EXPECT_EQ(refusal("add_graph", {{"parent_id", chart}}), "Graph nodes can only be added under search nodes");
  EXPECT_EQ(refusal("get_chart_data", {{"node_id", search}}), "Node is not a graph node");

  run();
  const auto data = ok("get_chart_data", {{"node_id", chart}})["data"];
  EXPECT_EQ(data["type"], "categoricalBar") << data.dump();
  // The log has two status values, 200 and 500, and each becomes a category.
  EXPECT_EQ(data["categories"].size(), 2u) << data.dump();

  // Only y_axes is passed. The checks below show that the new axis replaces the count while the
  // chart type stays Bar.
  EXPECT_EQ(ok("set_graph_config", {{"node_id", chart}, {"y_axes", {{{"capture_ref", "ms"}}}}})["result"],
            fmt::format("Graph config updated for node '{}'. Run the parent search node (run_search) to populate the "
                        "chart with data.",
                        chart));
  auto sessions = sessions_->lock_ignoring_poison();
  const auto& node = *sessions->get_session_mut(session_id_)->tree.find_node(chart);
  EXPECT_EQ(node.graph_config->chart_type, model::GraphChartType::Bar);
  EXPECT_EQ(node.graph_config->y_axes, (std::vector<model::GraphAxisConfig>{{"ms", std::nullopt}}));
}

TEST_F(AnalysisToolsTest, TableColumnsAndASortThatRewritesASpilledNode) {
  const std::string search = add_search(R"(id=(?P<id>\d+) status=\d+ ms=(?P<ms>\d+))");
  EXPECT_EQ(refusal("set_table_sort", {{"node_id", search}}),
            "Node is not in table view — call set_table_columns first");
  // The first column is valid, so the message must name index 1, counted from 0.
  EXPECT_EQ(refusal("set_table_columns",
                    {{"node_id", search},
                     {"columns", {{{"capture_ref", "$id"}}, {{"capture_ref", "$ms"}, {"sort_type", "int"}}}}}),
            "columns[1]: unknown sort_type 'int' (string|decimal|float|hex|binary|scientific)");
  EXPECT_EQ(refusal("set_table_columns", {{"node_id", search}, {"columns", {{{"header", "x"}}}}}),
            "columns[0]: missing capture_ref");
  // Both spellings of the keys are accepted, and spaces around a reference or a sort type are
  // dropped along with its case. The blank header of the first column falls back to the capture
  // name, which is why a later message lists the columns as id and Latency.
  ok("set_table_columns", {{"node_id", search},
                           {"columns",
                            {{{"capture_ref", "$id"}, {"header", "  "}},
                             {{"captureRef", " $ms "}, {"header", "Latency"}, {"sortType", " DECIMAL "}}}}});
  run(true);
  // Makes sure the results did go to disk; otherwise the sort below would not touch a spilled
  // node.
  ASSERT_TRUE((*sessions_->lock())->get_session_mut(session_id_)->tree.find_node(search)->disk_results);

  EXPECT_EQ(refusal("set_table_sort", {{"node_id", search}, {"column", "nope"}}),
            "No column 'nope'. Columns: id, Latency");
  // The column is asked for by its capture, ms, and the answer names it by its header, Latency.
  const auto sorted = ok("set_table_sort", {{"node_id", search}, {"column", "ms"}});
  EXPECT_EQ(sorted["sort_column"], "Latency");
  EXPECT_EQ(sorted["sort_type"], "decimal");
  EXPECT_EQ(sorted["message"], "Sorted; get_results now pages in this order.");
  auto page = commands::ra_get_results(session_id_, search, 0, 3, *sessions_);
  ASSERT_TRUE(page.ok()) << page.error();
  std::vector<uint64_t> lines;
  for (const auto& row : page->rows) lines.push_back(row.line_number().value);
  // These line numbers count from 0, so ms=1 is on 39. Sorted as text, 1 would be followed by 10
  // and 11, giving 39, 30, 29.
  EXPECT_EQ(lines, (std::vector<uint64_t>{39, 38, 37}));  // ms 1, 2, 3

  // A call without a column clears the sort, and the descending flag is still taken over.
  const auto cleared = ok("set_table_sort", {{"node_id", search}, {"descending", true}});
  EXPECT_EQ(cleared["sort_column"], nullptr);
  EXPECT_EQ(cleared["descending"], true);
  EXPECT_EQ(cleared["message"], "Sort cleared; get_results returns storage order.");
  EXPECT_TRUE(starts_with(refusal("sample_results", {{"node_id", search}}),
                          fmt::format("Node '{}' results are stored on disk (too large to sample directly).", search)));
}

TEST_F(AnalysisToolsTest, ReportFromTemplateToFile) {
  const auto report = ok("add_report", {{"name", "  Weekly  "}});
  const std::string report_id = report["node_id"];
  // Bodies this large exceed what the HTTP routes buffer, so these go to the dispatcher directly.
  const McpState state =
      McpState::create(sessions_, states_.files, states_.run_control,
                       std::make_shared<qv::testing::MemoryPrefsProvider>(), runtime_, nullptr, 0, "", false);
  // Takes the session as an argument so that a call can name one other than the fixture's.
  const auto install = [&](std::string doc, std::string session) {
    return tools::call_tool_by_name(state, "set_template_doc",
                                    {{"session_id", session}, {"report_node_id", report_id}, {"doc", std::move(doc)}});
  };
  // One byte over the cap. The session named here is not the fixture's, yet the answer is about
  // the size, so the size is judged first.
  EXPECT_EQ(install(std::string(4'194'305, 'x'), "ra_404").error(),
            "Template doc too large: 4194305 bytes (cap 4194304 bytes / 4 MiB).");
  // The cap itself, 4 * 1024 * 1024 bytes, is still accepted.
  EXPECT_TRUE(install(std::string(4'194'304, 'x'), session_id_).ok());
  EXPECT_EQ(refusal("set_template_doc", {{"report_node_id", "root"}, {"doc", "x"}}),
            "Report node 'root' has no ReportTemplate child. Was it created via add_report? (Use get_tree to "
            "inspect.)");
  const auto installed = ok("set_template_doc", {{"report_node_id", report_id}, {"doc", "<p>Errors seen</p>"}});
  const std::string template_id = installed["template_node_id"];
  EXPECT_NE(template_id, report_id);
  // Only the first 36 characters are compared, since the path follows them in the message.
  EXPECT_EQ(refusal("generate_report", {{"report_node_id", report_id}, {"autosave_dir", "rel/dir"}}).substr(0, 36),
            "Refusing to write a relative path (\"");
  const auto generated = ok("generate_report", {{"report_node_id", report_id}});
  // Asserted because the next check reads the path as a string, which throws for another JSON
  // type.
  ASSERT_TRUE(generated["output_path"].is_string()) << generated.dump();
  EXPECT_EQ(generated["output_format"], "pdf");
  EXPECT_TRUE(std::filesystem::file_size(generated["output_path"].get<std::string>()) > 0);
  EXPECT_EQ(generated["autosave_warning"], nullptr);
}

TEST_F(AnalysisToolsTest, SavedWithoutAgentNodesAndLoadedBack) {
  const std::string kept = add_search("status=500");
  ok("add_chart", {{"parent_id", kept}, {"y_axes", {{{"capture_ref", "ms"}}}}});
  // The ending is in upper case on purpose: saving accepts it in either case.
  const std::string file = (dir_ / "saved.QVFILTER").string();
  EXPECT_EQ(refusal("save_session", {{"file_path", (dir_ / "saved.json").string()}}),
            fmt::format("save_session target must end in .qvfilter (got \"{}\")", (dir_ / "saved.json").string()));
  EXPECT_EQ(refusal("save_session", nlohmann::json::object()), "Missing file_path (must end in .qvsession)");
  // The target of the link does not exist, so both the save and the load below are refused for the
  // link itself and not for what it leads to.
  std::filesystem::create_symlink(dir_ / "elsewhere.qvfilter", dir_ / "link.qvfilter");
  EXPECT_EQ(refusal("save_session", {{"file_path", (dir_ / "link.qvfilter").string()}}).substr(0, 41),
            "Refusing to write through a symbolic link");
  EXPECT_EQ(refusal("save_session", {{"file_path", (dir_ / "a\nb.qvfilter").string()}}).substr(0, 55),
            "Refusing to write a path that contains a control charac");
  // The chart came from a tool and is left out of the file, while the search was added directly
  // and stays.
  EXPECT_EQ(ok("save_session", {{"file_path", file}, {"strip_ai_nodes", true}})["message"],
            "Session saved. Call load_session to round-trip.");

  // This node is not in the file, so it must be gone after loading if the tree is really replaced.
  add_search("added after saving");
  EXPECT_EQ(refusal("load_session", {{"file_path", (dir_ / "link.qvfilter").string()}}).substr(0, 40),
            "Refusing to read through a symbolic link");
  EXPECT_EQ(refusal("load_session", {{"file_path", (dir_ / "missing.qvfilter").string()}}).substr(0, 14),
            "Read error on ");
  // Loading does not judge the ending: a .txt file gets as far as the parser and fails there.
  qv::testing::write_file(dir_ / "broken.txt", "{");
  EXPECT_EQ(refusal("load_session", {{"file_path", (dir_ / "broken.txt").string()}}).substr(0, 29),
            "Failed to parse session file:");
  EXPECT_EQ(ok("load_session", {{"file_path", file}})["message"],
            "Session loaded. Tree replaced with on-disk contents.");
  auto sessions = sessions_->lock_ignoring_poison();
  const auto& tree = sessions->get_session_mut(session_id_)->tree;
  EXPECT_EQ(tree.nodes.size(), 2u);  // the root and the search; the chart and the later search are gone
  EXPECT_EQ(tree.find_node("root")->children, std::vector<std::string>{kept});
  EXPECT_EQ(tree.session_file_path, file);
  EXPECT_EQ(sessions->is_dirty(session_id_), false);  // the tree is the file's: nothing left to save
}

TEST_F(AnalysisToolsTest, AFailedWriteKeepsTheNewPathAndLeavesTheSavedStateAlone) {
  // Reads the saved path and the changed flag under one lock. The lock is released on return, so a
  // tool call may follow.
  const auto session_state = [&] {
    auto sessions = sessions_->lock_ignoring_poison();
    return std::pair(sessions->get_session_mut(session_id_)->tree.session_file_path, sessions->is_dirty(session_id_));
  };
  const std::string saved = (dir_ / "first.qvfilter").string();
  ok("save_session", {{"file_path", saved}});
  add_search("changed after saving");
  const auto before = session_state();
  EXPECT_EQ(before.first, saved);

  // A plain file stands where a folder would be needed. Creating the folder must fail, whatever
  // rights the test runs with.
  qv::testing::write_file(dir_ / "plain", "a file, not a folder");
  const std::string unwritable = (dir_ / "plain" / "second.qvfilter").string();
  EXPECT_EQ(refusal("save_session", {{"file_path", unwritable}}).substr(0, 14), "create_dir_all");
  // The path is already the new one although nothing was written, and the changed flag is compared
  // with its value from before the call rather than with a fixed one.
  EXPECT_EQ(session_state(), std::pair(std::optional<std::string>(unwritable), before.second));
  EXPECT_EQ(qv::testing::read_file(saved).find(unwritable), std::string::npos) << "the earlier file is unchanged";

  // A refused path is an argument error: the path stays as it was.
  EXPECT_EQ(refusal("save_session", {{"file_path", (dir_ / "saved.json").string()}}).substr(0, 40),
            "save_session target must end in .qvfilte");
  // Still the path of the failed write: a refused ending is found before the session's path is
  // set.
  EXPECT_EQ(session_state().first, unwritable);

  const std::string second = (dir_ / "second.qvfilter").string();
  ok("save_session", {{"file_path", second}});
  EXPECT_EQ(session_state(), std::pair(std::optional<std::string>(second), before.second));
  // The text contains its own path, so the path has to be set before the tree is written out.
  EXPECT_NE(qv::testing::read_file(second).find(second), std::string::npos) << "the file names itself";
}

TEST_F(AnalysisToolsTest, RootSamplesScanTheFileAndNodesSampleTheirRows) {
  // An empty list of terms selects nothing and the answer names no source, unlike the empty string
  // further down, which keeps all 40 lines.
  const auto no_terms = ok("sample_results", {{"node_id", "root"}, {"contains", nlohmann::json::array()}});
  EXPECT_EQ(no_terms["samples"], nlohmann::json::array());
  EXPECT_FALSE(no_terms.contains("source"));

  struct Case {
    nlohmann::json args;
    uint64_t total;
    std::vector<uint64_t> lines;
  };
  const std::vector<Case> cases = {
      {{{"contains", "status=500"}, {"count", 3}, {"mode", "first"}}, 14, {1, 4, 7}},
      {{{"contains", "['id=1 ', \"id=2 \"]"}, {"count", 5}, {"mode", "last"}}, 2, {2, 3}},
      {{{"contains", {"ms=40", "ms=1\n"}}, {"count", 1}, {"mode", "sequential"}, {"offset", 1}}, 1, {1}},
      {{{"contains", "id=3"}, {"count", 2}, {"mode", "sequential"}, {"offset", 1}}, 11, {31, 32}},
  };
  for (const Case& c : cases) {
    nlohmann::json args = c.args;
    args["node_id"] = "root";
    const auto answer = ok("sample_results", args);
    EXPECT_EQ(answer["source"], "raw_file_scan") << args.dump();
    EXPECT_EQ(answer["total_results"], c.total) << args.dump();
    std::vector<uint64_t> lines;
    for (const auto& sample : answer["samples"]) lines.push_back(sample["line_number"]);
    EXPECT_EQ(lines, c.lines) << args.dump();
  }
  const auto random = ok("sample_results", {{"node_id", "root"}, {"contains", ""}, {"count", 5}});
  EXPECT_EQ(random["total_results"], 40);
  EXPECT_EQ(random["samples"].size(), 5u);
  // The same call again must give the same lines: the random choice is repeatable.
  EXPECT_EQ(random, ok("sample_results", {{"node_id", "root"}, {"contains", ""}, {"count", 5}}));

  const std::string search = add_search("status=200");
  // A node that has not been run is not an error: the status is 200 and a tip says what to do
  // first.
  EXPECT_EQ(ok("sample_results", {{"node_id", search}})["tip"],
            fmt::format("Node has not been run yet (state: Idle). Call run_search with node_id='{}' first.", search));
  run();
  const auto spread = ok("sample_results", {{"node_id", search}, {"count", 3}});
  std::vector<uint64_t> lines;
  for (const auto& sample : spread["samples"]) lines.push_back(sample["line_number"]);
  EXPECT_EQ(spread["matched"], 26);
  // Rows of a node give their line numbers from 0, unlike the raw scan. The positions are 26 * k /
  // 3 rounded down, and candidate 8 is the row with id=13.
  EXPECT_EQ(lines, (std::vector<uint64_t>{1, 13, 26}));  // candidates 0, 8 and 17 of 26
}

// A file of many of the scan's blocks: the lines sampled anywhere in it are those every line on
// its own gives, with their numbers and texts (carriage returns dropped, lines not UTF-8 left out,
// the last line taken without a line feed).
TEST(LineSampling, SamplesAcrossManyBlocksAsLineByLine) {
  qv::testing::ScopedTempDir dir;
  std::string content;
  std::vector<std::pair<uint64_t, std::string>> kept;
  // A multiple of 7 but not of 700, so the last line, the one without a line feed, is among those
  // kept. The assertion after the loop checks this.
  constexpr uint64_t kLines = 60'004;
  for (uint64_t line = 1; line <= kLines; ++line) {
    std::string text = fmt::format("{} line {}{}", line % 7 == 0 ? "hit" : "miss", line, std::string(line % 13, 'x'));
    // A multiple of 700 is also one of 7, so these lines do contain the term and are left out only
    // because 0xFF cannot occur in UTF-8.
    if (line % 700 == 0) text += "\xff";
    const bool holds = line % 7 == 0 && line % 700 != 0;
    if (holds) kept.emplace_back(line, text);
    content += text + (line == kLines ? "" : line % 5 == 0 ? "\r\n" : "\n");
  }
  ASSERT_EQ(kept.back().first, kLines);
  qv::testing::write_file(dir / "log", content);
  for (const char* mode : {"random", "last", "first"}) {
    // The callback gets the number of lines kept by the first pass and returns the positions
    // wanted among them. The expected lines come from the same function with the same arguments,
    // so this also needs the random mode to give equal positions twice.
    const auto sample = tools::sampling::sample_file_lines((dir / "log").string(), {"hit"}, [&](uint64_t total) {
      return tools::sampling::scattered_positions(mode, total, 25, 0);
    });
    ASSERT_TRUE(sample.ok()) << sample.error();
    EXPECT_EQ(sample->kept, kept.size());
    std::vector<std::pair<uint64_t, std::string>> expected;
    for (const uint64_t at : tools::sampling::scattered_positions(mode, kept.size(), 25, 0))
      expected.push_back(kept[at]);
    std::vector<std::pair<uint64_t, std::string>> got;
    for (const auto& line : sample->lines) got.emplace_back(line.line_number, line.text);
    EXPECT_EQ(got, expected) << mode;
  }
}

// Every thread of a runtime's blocking pool kept busy until the hold is released (at the latest
// when it goes, which waits until they have let go).
class BlockingPoolHold {
 public:
  // Posts one task per thread of the pool and returns once all of them are inside. A task does not
  // end before the release, so no thread can take two of them, and when holding_ reaches threads_
  // the pool has no thread left.
  explicit BlockingPoolHold(runtime::AsyncRuntime& runtime) : threads_(runtime.blocking_threads()) {
    for (unsigned i = 0; i < threads_; ++i) {
      runtime.post_blocking([this] {
        std::unique_lock lock(mutex_);
        ++holding_;
        changed_.notify_all();
        // Waiting gives up the mutex, which lets the other tasks come in and count themselves. The
        // condition guards against wake-ups meant for the constructor or the destructor.
        changed_.wait(lock, [this] { return released_; });
        --holding_;
        changed_.notify_all();
      });
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return holding_ == threads_; });
  }
  // Waits for every holding thread to leave: they still lock the mutex after the release.
  ~BlockingPoolHold() {
    // May follow an earlier release, since setting the flag twice changes nothing. It has to
    // return before the mutex is taken below, because a std::mutex cannot be locked twice by one
    // thread.
    release();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return holding_ == 0; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const unsigned threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_, like released_. It rises to threads_ in the constructor and falls back to 0
  // after the release.
  unsigned holding_ = 0;
  bool released_ = false;
};

TEST_F(AnalysisToolsTest, RootSamplingScansOnTheBlockingPoolWhileOtherCallsAreAnswered) {
  BlockingPoolHold hold(runtime_);
  // The call needs a thread of its own, as it blocks until the scan is done. Its future is
  // destroyed before hold and waits for that thread, so no early return may be put ahead of the
  // release.
  auto sampled = std::async(std::launch::async, [&] {
    return call("sample_results", {{"node_id", "root"}, {"contains", "status=500"}, {"count", 2}, {"mode", "first"}});
  });
  // Answered while the pool has no free thread, so this tool does not depend on the blocking pool.
  EXPECT_EQ(call("get_tree", nlohmann::json::object()).status, 200);
  // After 300 ms the sample is still waiting for a pool thread; a scan run elsewhere would have
  // finished on this small file.
  EXPECT_EQ(sampled.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

  hold.release();
  const Answer answer = sampled.get();
  ASSERT_EQ(answer.status, 200) << answer.body.dump();
  EXPECT_EQ(answer.body["total_results"], 14);
  EXPECT_EQ(answer.body["samples"][1], nlohmann::json({{"line_number", 4}, {"text", "req id=3 status=500 ms=37"}}));
}

TEST(ActionParamsTest, EachTypeReadsItsOwnKeysWithTheirDefaults) {
  using tools::search::build_action_params;
  using T = model::ActionType;
  struct Case {
    T type;
    nlohmann::json params;
    model::ActionParams expected;
  };
  // Starts from default parameters and sets only the fields a case names, so the comparison also
  // catches a field that was filled by mistake.
  const auto with = [](auto set) {
    model::ActionParams p;
    set(p);
    return p;
  };
  // For a bit field, amount is the last bit: start 24 and length 5 give 24 + 5 - 1 = 28, and
  // length 0 still ends at its start, 3. Where two keys compete, one wins: thousands over format
  // when true, freqMHz over text, everyNth over position. A negative start for SubStr and a list
  // in place of an object leave the defaults.
  const std::vector<Case> cases = {
      {T::Replace, {{"replace", 5}, {"replaceWith", "x"}}, with([](auto& p) { p.replace_with = "x"; })},
      {T::BitField, {{"start", 24}, {"length", 5}}, with([](auto& p) { p.start = 24, p.amount = 28; })},
      {T::BitField, nullptr, with([](auto& p) { p.start = 0, p.amount = 0; })},
      {T::BitField, {{"start", 3}, {"length", 0}}, with([](auto& p) { p.start = 3, p.amount = 3; })},
      {T::PadLeft, {{"amount", 8.0}}, with([](auto& p) { p.text = " "; })},
      {T::NumberFormat, {{"thousands", true}, {"format", "x"}}, with([](auto& p) { p.format = "thousands"; })},
      {T::NumberFormat, {{"thousands", false}, {"format", "x"}}, with([](auto& p) { p.format = "x"; })},
      {T::CyclesToTime, {{"freqMHz", 1000}}, with([](auto& p) { p.text = "1000"; })},
      {T::CyclesToTime, {{"freqMHz", 2.5}}, with([](auto& p) { p.text = "2.5"; })},
      {T::CyclesToTime, {{"freqMHz", "a"}, {"text", "b"}}, with([](auto& p) { p.text = "a"; })},
      {T::BitwiseAnd, {{"amount", -1}}, with([](auto& p) { p.text = "-1"; })},
      {T::CompareSelect, {{"value", 0}}, model::ActionParams{}},
      {T::SubStr, {{"start", -1}}, model::ActionParams{}},
      {T::Insert, {{"everyNth", 2}, {"position", 3}}, with([](auto& p) { p.every_nth = 2; })},
      {T::Lookup, {{"fallback", ""}}, with([](auto& p) { p.format = ""; })},
      {T::Split, nlohmann::json::array({1}), model::ActionParams{}},
      {T::ToUpper, {{"text", "x"}}, model::ActionParams{}},
      {T::Crc, {{"text", "x"}}, model::ActionParams{}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_action_params(c.type, c.params), c.expected) << model::enum_name(c.type) << c.params;
  }
  // bitSelect is a second name for the bit field type.
  EXPECT_EQ(tools::search::parse_action_type("bitSelect").value(), model::ActionType::BitField);
  // Only the start of the message is compared, as the list of valid names goes on after it.
  // Existing types can be refused too: crc is one.
  for (const char* refused : {"crc", "conditional", "splitCapture", "ToUpper"}) {
    EXPECT_TRUE(starts_with(tools::search::parse_action_type(refused).error(),
                            fmt::format("Unknown action_type '{}'. Valid types: foregroundColor,", refused)));
  }
}

// A kind agents may create without its row would silently get no parameters at all.
TEST(ActionParamsTest, EveryKindAgentsMayCreateHasItsRowAndIsAccepted) {
  // Goes through the enum by number, so a kind added within the count is checked without a change
  // here.
  for (size_t i = 0; i < model::kTransformationKindCount; ++i) {
    const auto type = static_cast<model::ActionType>(i);
    if (!tools::search::agents_may_create(type)) continue;
    EXPECT_TRUE(tools::search::has_parameter_row(type)) << model::enum_name(type);
    // A refused name falls back to Crc, which differs from any other type and so fails the
    // comparison.
    EXPECT_EQ(tools::search::parse_action_type(std::string(model::enum_name(type))).value_or(model::ActionType::Crc),
              type);
  }
}

// A log written to between the count and the collection is sampled as the count saw it: the line
// being written then keeps the text it had, and lines added since are not taken.
TEST(LineSamplingTest, TheSecondPassReadsWhatTheFirstCounted) {
  qv::testing::ScopedTempDir dir;
  const auto path = dir / "growing.log";
  qv::testing::write_file(path, "a term\nno match\nb term\nc term");
  const auto sample = tools::sampling::sample_file_lines(path.string(), {"term"}, [&](uint64_t kept) {
    // The callback runs between the two passes. The stream is a temporary that closes at the end
    // of the statement, so the added text is in the file before the second pass reads it.
    std::ofstream(path, std::ios::app) << " written later\nd term\n";
    return tools::sampling::scattered_positions("last", kept, 2, 0);
  });
  ASSERT_TRUE(sample.ok()) << sample.error();
  EXPECT_EQ(sample->kept, 3u);
  ASSERT_EQ(sample->lines.size(), 2u);
  EXPECT_EQ(sample->lines[0].line_number, 3u);
  EXPECT_EQ(sample->lines[0].text, "b term");
  EXPECT_EQ(sample->lines[1].line_number, 4u);
  EXPECT_EQ(sample->lines[1].text, "c term");
}

// A log rewritten at the same size between the count and the collection is refused: the sample
// would take the new text at the old count, or a kept line at another place.
TEST(LineSamplingTest, ARewriteBetweenThePassesIsRefused) {
  qv::testing::ScopedTempDir dir;
  const auto path = dir / "rewritten.log";
  const std::string before = "a term\nno match\nb term\nc term\n";
  for (const std::string after : {"x term\nno match\ny term\nz term\n", "no match\na term\nb term\nc term\n"}) {
    // Equal sizes make sure that the refusal cannot come from the length of the file alone.
    ASSERT_EQ(after.size(), before.size());
    // Written anew for each round, because the callback of the round before has replaced the
    // content.
    qv::testing::write_file(path, before);
    const auto sample = tools::sampling::sample_file_lines(path.string(), {"term"}, [&](uint64_t kept) {
      qv::testing::write_file(path, after);
      return tools::sampling::scattered_positions("last", kept, 2, 0);
    });
    ASSERT_FALSE(sample.ok()) << after;
    EXPECT_EQ(sample.error(),
              fmt::format("The log file {} changed while it was sampled: call sample_results again.", path.string()));
  }
}

}  // namespace
}  // namespace qv::mcp
