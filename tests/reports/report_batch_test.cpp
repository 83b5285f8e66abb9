/*
 * Exercises report generation for many reports at once: called directly on a tree, through the
 * thread pool, and as the last step of a search run. The fixture keeps the sessions, the open
 * files and the report step in one RunStates, and all of them refer to the same session id and
 * file id. A typical test opens a log, adds search and report nodes, runs the session and then
 * reads the state on the generated node or the text of the written PDF. Output, preferences and
 * home folders are redirected into a temporary folder.
 */
#include "reports/report_batch.h"

#include "file_model/in_memory_buffer_manager.h"
#include "regex_analysis/commands/run_commands.h"
#include "regex_analysis/commands/session_commands.h"
#include "reports/pdf_tools.h"
#include "reports/report_generation.h"
#include "reports/report_page.h"
#include "reports/report_settings_commands.h"
#include "reports/results_export.h"
#include "support/memory_prefs.h"
#include "support/scoped.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pthread.h>

#include <latch>
#include <mutex>
#include <set>

namespace qv::reports {
namespace {

namespace model = regex_analysis::model;
namespace rac = regex_analysis::commands;
using qv::testing::ScopedEnv;
using qv::testing::ScopedTempDir;

// The session is created for this id and open_log() stores its buffer under it; with differing ids
// a run would not find the log.
constexpr const char* kFileId = "file_1";

class ReportBatchTest : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  // Report files go below TMPDIR, so pdf() resolves to a path inside the test's own folder.
  ScopedEnv tmp{"TMPDIR", (dir.path() / "tmp").string()};
  ScopedEnv prefs_dir{"HGT_QV_PREFS_DIR", (dir.path() / "prefs").string()};
  ScopedEnv home{"HOME", (dir.path() / "home").string()};
  // Shared with the report step inside states, so it must be declared before it; a later save() on
  // this object is seen by the next run.
  std::shared_ptr<qv::testing::MemoryPrefsProvider> preferences = std::make_shared<qv::testing::MemoryPrefsProvider>();
  const std::string default_font = html_body_font_family(qv::prefs::Preferences{});
  rac::RunStates states{std::make_shared<regex_analysis::SessionRegistry>(), std::make_shared<rac::RunControl>(),
                        qv::file_model::make_session(), run_report_step(preferences)};
  std::string sid;

  void SetUp() override {
    std::filesystem::create_directories(dir.path() / "tmp");
    testing::use_built_resources();
    sid = rac::ra_create_session(*states.sessions, kFileId).value();
  }

  // Calling this again with new text replaces the earlier log, which is how a test changes the
  // input between two runs.
  void open_log(const std::string& text) {
    (*states.files->lock())->insert(kFileId, qv::file_model::InMemoryBufferManager::from_text(kFileId, "log", text));
  }
  // The lock is released when this returns, so the reference is used without it; that works
  // because no other thread touches the session between runs.
  model::RegexTree& tree() { return (*states.sessions->lock())->get_session_mut(sid)->tree; }
  std::string add_report(const std::string& doc) {
    std::string id = ra_add_report(*states.sessions, sid, "R").value();
    EXPECT_TRUE(ra_set_template_doc(*states.sessions, sid, tree().find_node(id)->children[0], doc).ok());
    return id;
  }
  // The registry's lock is held only while a helper takes its reference: one lock at a time.
  model::RegexNode& generated_node(const std::string& report) {
    // The lookup hands back a const node; casting that away is valid because the node lives in a
    // tree that is itself not const.
    model::RegexTree& t = tree();
    return *const_cast<model::RegexNode*>(
        first_child_of_kind(t, *t.find_node(report), model::NodeKind::ReportGenerated));
  }
  // Dereferences an optional, so call it only for a report that has been generated or has failed;
  // the disabled report below is read through value_or() for this reason.
  const model::ReportGeneratedState& state(const std::string& report) {
    return *generated_node(report).report_generated;
  }
  std::filesystem::path pdf(const std::string& report) { return report_output_dir(sid) / (report + "_generated.pdf"); }
};

TEST_F(ReportBatchTest, CountsSuccessesAndFailuresAndSkipsWhatIsNotAnEnabledRootReport) {
  const std::string a = add_report("<p>a</p>");
  const std::string b = add_report("<p>b</p>");
  const std::string c = add_report("<p>c</p>");
  model::RegexTree& t = tree();
  // A copy is needed: std::erase compares against its argument while it shifts the elements, so a
  // reference into the same vector could change midway.
  const std::string template_of_b = t.find_node(b)->children[0];
  std::erase(t.find_node(b)->children, template_of_b);
  const std::string disabled = add_report("<p>d</p>");
  ASSERT_TRUE(tree().set_node_enabled(disabled, false).ok());

  model::RegexTree& session_tree = tree();
  // Of the four reports, a and c succeed and b fails, which gives {2, 1}. The disabled one is in
  // neither count, and the failure of b does not keep c from being generated.
  EXPECT_EQ(generate_all_reports_internal(session_tree, sid, std::nullopt, std::nullopt, default_font, true, 0),
            (ReportBatchCounts{2, 1}));
  EXPECT_EQ(state(a).status, "generated");
  EXPECT_EQ(state(b).status, "error");
  EXPECT_EQ(state(b).error, "Report template node missing");
  EXPECT_EQ(state(c).status, "generated");
  EXPECT_FALSE(generated_node(disabled).report_generated.value_or(model::ReportGeneratedState{}).generated_at);
  EXPECT_TRUE(std::filesystem::exists(pdf(c)));

  model::RegexTree empty;
  EXPECT_EQ(generate_all_reports_internal(empty, sid, std::nullopt, std::nullopt, default_font, true, 0),
            ReportBatchCounts{});
}

TEST(ReportPoolTest, FiveReportsRunOnFiveNamedThreads) {
  // The latch opens only after five arrivals, so the test can finish only if five tasks are inside
  // the callback together. A pool with fewer threads would hang here instead of passing.
  std::latch all_started(5);
  std::mutex mutex;
  std::set<std::string> names;
  ASSERT_TRUE(run_report_pool(5, 5, [&](size_t) {
                // Linux limits a thread name to 16 bytes with its terminating zero.
                char name[16] = {};
                pthread_getname_np(pthread_self(), name, sizeof name);
                {
                  // The inner block releases the mutex before the wait below. Holding it there
                  // would keep the other tasks from inserting their names, so they would never
                  // reach the latch.
                  const std::lock_guard lock(mutex);
                  names.insert(name);
                }
                all_started.arrive_and_wait();  // five at once: five threads
              }).ok());
  EXPECT_EQ(names,
            (std::set<std::string>{"report-gen-0", "report-gen-1", "report-gen-2", "report-gen-3", "report-gen-4"}));
}

TEST_F(ReportBatchTest, RunRegeneratesItsPdfReportsFromTheNewResults) {
  open_log("Größe=1 Ωmega\nother\nЖук=2 ok\n");
  // The pattern matches the first and the third line but not "other". The non-ASCII letters show
  // that the text survives the way from the log into the PDF.
  const std::string search = tree().add_node("root", "=\\d", "", model::SearchType::Pcre2).value();
  const std::string report = add_report("<p>Found:</p><p>{{report:searchResults nodeId=\"" + search + "\"}}</p>");
  rac::RunRequest request;
  request.session_id = sid;
  request.node_id = "root";

  auto stats = rac::run_session(states, request);
  ASSERT_TRUE(stats.ok()) << stats.error();
  EXPECT_EQ(stats->reports_generated, 1u);
  EXPECT_EQ(stats->reports_failed, 0u);
  // Copied, because the second run overwrites the state this string lives in.
  const std::string first_hash = *state(report).source_hash;
  EXPECT_EQ(state(report).output_format, model::ReportOutputFormat::Pdf);
  const std::string text = testing::pdf_text(pdf(report));
  EXPECT_NE(text.find("Größe=1 Ωmega"), std::string::npos) << text;
  EXPECT_NE(text.find("Жук=2 ok"), std::string::npos) << text;

  open_log("Größe=1 Ωmega\n");
  ASSERT_TRUE(rac::run_session(states, request).ok());
  EXPECT_NE(*state(report).source_hash, first_hash);
  EXPECT_EQ(testing::pdf_text(pdf(report)).find("Жук"), std::string::npos);
}

TEST_F(ReportBatchTest, ReportStepOfARunWithSpillingOnReadsTheRowsFromDisk) {
  std::string log;
  for (int i = 0; i < 3000; ++i) log += fmt::format("host{} cpu={} mem={}\n", i % 5, i, i % 3 == 0 ? i : 0);
  open_log(log);
  const std::string lines = tree().add_node("root", "host(\\d) ", "", model::SearchType::Pcre2).value();
  const std::string table =
      tree().add_node("root", "(?<cpu1_user>\\d+) mem=(?<cpu2_user>[1-9]\\d*)?", "", model::SearchType::Pcre2).value();
  {
    model::RegexNode& node = *tree().find_node(table);
    node.result_view = model::NodeResultView::Table;
    node.table_config = model::TableConfig{"t", {{"[CPU]", "[cpu1_user .. cpu2_user]", std::nullopt}}, {}, true};
  }
  const std::string report = add_report("<p>{{report:searchResults nodeId=\"" + lines +
                                        "\"}}</p><p>{{report:searchResults nodeId=\"" + table + "\"}}</p>");
  rac::RunRequest request;
  request.session_id = sid;
  request.node_id = "root";
  request.spill_enabled = true;
  // Each search finds one match on each of the 3000 lines, well above this threshold, so both
  // result sets go to disk.
  request.spill_threshold = 1000;
  request.spill_dir = (dir.path() / "spill").string();

  auto stats = rac::run_session(states, request);
  ASSERT_TRUE(stats.ok()) << stats.error();
  // Without these two checks the test could pass on rows still held in memory and prove nothing
  // about reading them back.
  ASSERT_TRUE(tree().find_node(table)->disk_results);
  ASSERT_TRUE(tree().find_node(lines)->disk_results);
  EXPECT_EQ(stats->reports_generated, 1u);
  const std::string text = testing::pdf_text(pdf(report));
  // The last line of the log: 2999 % 5 is 4 and 2999 is not divisible by 3. Finding it shows that
  // the rows were read to the end.
  EXPECT_NE(text.find("host4 cpu=2999 mem=0"), std::string::npos);
  EXPECT_NE(text.find("2997"), std::string::npos);

  // The export takes the same spilled table by another route and answers with JSON that holds an
  // HTML and a plain version.
  auto exported = ra_export_results(*states.sessions, sid, table, "table_html", {}, {});
  ASSERT_TRUE(exported.ok()) << exported.error();
  const auto answer = nlohmann::json::parse(exported->text);
  EXPECT_NE(answer["html"].get<std::string>().find("<td style=\"word-break:break-word;overflow-wrap:anywhere;"
                                                   "white-space:normal;padding:4px;border:1px solid "
                                                   "#999;vertical-align:top;\">2997</td>"),
            std::string::npos);
  EXPECT_NE(answer["plain"].get<std::string>().find("2999"), std::string::npos);
}

TEST_F(ReportBatchTest, AChangedReportFontCountsForTheNextRunAndCommand) {
  open_log("line\n");
  const std::string report = add_report("<p>same</p>");
  rac::RunRequest request;
  request.session_id = sid;
  request.node_id = "root";
  ASSERT_TRUE(rac::run_session(states, request).ok());
  const std::string sans = *state(report).source_hash;

  qv::prefs::Preferences mono;
  mono.data = {{"reportDefaultFont", "mono"}};
  // The report step was built in the fixture with this same provider, so saving is enough and
  // states need not be rebuilt.
  ASSERT_TRUE(preferences->save(mono).ok());
  ASSERT_TRUE(rac::run_session(states, request).ok());
  const std::string mono_hash = *state(report).source_hash;
  EXPECT_NE(mono_hash, sans) << "the report step of the run";
  ASSERT_TRUE(
      ra_generate_reports(*states.sessions, *states.files, *preferences, sid, std::nullopt, false, std::nullopt).ok());
  // Log and template are unchanged, so an equal hash means that the command used the same font as
  // the run.
  EXPECT_EQ(*state(report).source_hash, mono_hash) << "the command";
}

}  // namespace
}  // namespace qv::reports
