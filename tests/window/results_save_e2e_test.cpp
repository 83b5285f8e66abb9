// The viewer's "Save as" entries in the real application under Xvfb, chosen with a right click and
// a click on the entry, the save dialog answered: the core writes the files, and they hold what
// the page used to build from the export's answers (a sorted, filtered table with commas and
// quotes in its cells; text results against the page's own "Save Selected as HTML" of every row).
// A table of 200,000 rows is saved in seconds.
#include "support/analysis_tab.h"
#include "support/eventually.h"
#include "support/scoped.h"
#include "support/viewer_menu.h"
#include "support/x11_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace qv::testing {
namespace {

using json = nlohmann::json;

// Each test starts its own application, writes a generated log, opens it in an analysis tab, runs
// one node over it and saves the results through save(). The saved bytes are then held against a
// second source: the export command's answer, a page saved from a full selection, or a row count
// and last line worked out from the generator. open() has to come first, because it fills the
// session id that the node and export helpers send.
const ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// JavaScript expressions, not selectors: the helpers paste them into scripts to find the element
// to click.
const std::string kTable = "document.querySelector('.table-canvas-container')";
const std::string kText = "document.querySelector('.log-canvas')";

// Line i gets name i % 4 and (i * 37) % 101 ms, so any row can be worked out by hand: i = 2 gives
// the "Cy" name with ms=74. Three names carry a comma, quotes or markup to exercise the escaping;
// "Di" needs none.
void write_log(const std::filesystem::path& path, int lines) {
  std::ofstream out(path);
  const char* const names[] = {"Ada, Lovelace", "Bo \"the\" Best", "Cy <b>&</b>", "Di"};
  for (int i = 0; i < lines; ++i) out << "user=" << names[i % 4] << "; ms=" << (i * 37) % 101 << '\n';
}

class ResultsSave : public ::testing::Test {
 protected:
  AppProcess app{Launch{QV_QUORVANE_BINARY, {}}};
  std::string session;

  std::string open(int lines) {
    const std::filesystem::path log = app.home().path() / "users.log";
    write_log(log, lines);
    session = open_log_tab(app, log.string());
    return session;
  }
  // The table node: name and milliseconds, sorted by milliseconds descending, three names kept.
  std::string add_table() {
    // The sort and the filter refer to a column by its header text, so those strings must match
    // the headers exactly. "Di" is missing from the filter list, which drops every fourth row.
    const json table = {
        {"tableName", "Users"},
        {"columns", json::array({{{"header", "Name, full"}, {"captureRef", "name"}},
                                 {{"header", "Ms \"x\""}, {"captureRef", "ms"}, {"sortType", "decimal"}}})},
        {"viewState",
         {{"sortColumn", "Ms \"x\""},
          {"sortDescending", true},
          {"columnFilters", {{"Name, full", json::array({"Ada, Lovelace", "Bo \"the\" Best", "Cy <b>&</b>"})}}}}}};
    return add_table_search(app, session, "user=(?<name>[^;]+); ms=(?<ms>\\d+)", table);
  }
  // Chooses `entry` on `element` with the dialog answering `chosen`; the file once it is complete.
  std::string save(const std::string& element, const std::string& entry, const std::filesystem::path& chosen,
                   const std::filesystem::path& written, int timeout_ms = 20000) {
    // The answer is queued before the entry is chosen, so that the dialog finds it when it opens.
    app.tool_json("dialog_answer", {{"paths", json::array({chosen.string()})}});
    choose_menu_entry(app, element, entry);
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(written); }, std::chrono::milliseconds(timeout_ms)))
        << entry << " wrote no " << written;
    return read_file(written);
  }
  // Asks for the same headers and captures as add_table(), since the test compares the answer with
  // the saved file byte for byte. The empty row list stands for every row the view keeps.
  json export_answer(const std::string& node, const std::string& format) {
    return app.tool_json("invoke", {{"command", "ra_export_results"},
                                    {"args",
                                     {{"sessionId", session},
                                      {"nodeId", node},
                                      {"format", format},
                                      {"columns", json::array({{{"header", "Name, full"}, {"captureRef", "name"}},
                                                               {{"header", "Ms \"x\""}, {"captureRef", "ms"}}})},
                                      {"rowIndexes", json::array()}}}});
  }
  void expect_no_warning() {
    // Comparing the texts rather than their number makes a failure print the message that was
    // shown.
    EXPECT_EQ(app.eval("return [...document.querySelectorAll('.p-toast-message')].map((e) => e.textContent);"),
              json::array());
    EXPECT_EQ(app.eval("return window.__quorvaneErrors.length;"), 0);
  }
};

TEST_F(ResultsSave, TableFilesHoldTheTextsOfTheExport) {
  open(40);
  const std::string node = add_table();
  run_table_node(app, node);
  const std::filesystem::path folder = app.home().path();

  // The dialog answers a name without an extension and the file appears with ".csv" added.
  const std::string csv = save(kTable, "Save as CSV", folder / "users", folder / "users.csv");
  EXPECT_EQ(csv, export_answer(node, "table_csv")["plain"].get<std::string>());
  EXPECT_TRUE(csv.starts_with("\"Name, full\",\"Ms \"\"x\"\"\"\n")) << csv;
  // 40 lines less the 10 of "Di" leave 30 rows; with the header that is 31 lines, and 30 line
  // breaks because the last line has none.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 30);  // the three names kept of four

  // An extension in capitals counts as present, so the name stays as chosen.
  const std::string html = save(kTable, "Save as HTML", folder / "users.HTML", folder / "users.HTML");
  const std::string exported = export_answer(node, "table_html")["html"].get<std::string>();
  // Only the table element is taken from the answer and put into the saved page's own frame; the 8
  // below is the length of "</table>".
  const size_t table = exported.find("<table");
  EXPECT_EQ(html,
            R"(<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>Table Results</title></head><body>)" +
                exported.substr(table, exported.find("</table>") + 8 - table) + "</body></html>");
  expect_no_warning();
}

TEST_F(ResultsSave, TextResultsAreThePageTheViewerBuilds) {
  open(40);
  // The pattern is unescaped twice, by C++ and then by JavaScript, and reaches the search as
  // ms=\d+, which every line matches.
  const std::string node =
      app.eval("return await window.__quorvaneTest__.invoke('ra_add_node', { sessionId: " + json(session).dump() +
               ", parentId: 'root', pattern: 'ms=\\\\d+', replacement: '', searchType: 'pcre2' });")
          .get<std::string>();
  invoke_control(app, "analysis.selectNode", node);
  invoke_control(app, "analysis.runSelected");
  app.wait_for("return document.querySelector('.log-canvas')?.qvPaintedRows?.[0]?.text?.startsWith('user=Ada');",
               30000);
  // A dialog mask still on the page would take the clicks meant for the canvas.
  app.wait_for("return !document.querySelector('.p-dialog-mask');", 10000);
  const std::filesystem::path folder = app.home().path();

  // Every row selected (Control+A in the canvas): the page builds and saves that page itself.
  click_element(app, kText);
  // The key press goes to whatever has the focus, hence the click on the canvas before it.
  ASSERT_TRUE(press_key_in_window("Quorvane", "Control_L", "a"));
  const std::string selected = save(kText, "Save Selected as HTML", folder / "selected", folder / "selected.html");
  const std::string saved = save(kText, "Save as HTML", folder / "all.html", folder / "all.html");
  const std::string title = "<title>Selected Text Results</title>";
  ASSERT_NE(selected.find(title), std::string::npos) << selected;
  std::string expected = selected;
  // The title is the one difference allowed between the two pages. The assertion above guards this
  // call, as replace() throws when the position is npos.
  expected.replace(expected.find(title), title.size(), "<title>Text Results</title>");
  EXPECT_EQ(saved, expected);
  // Row i = 2, with its markup escaped and on a line of its own.
  EXPECT_NE(saved.find("\n<span>user=Cy &lt;b&gt;&amp;&lt;/b&gt;; ms=74</span>\n"), std::string::npos) << saved;
  expect_no_warning();
}

TEST_F(ResultsSave, ALargeTableIsWrittenInSeconds) {
  constexpr int kRows = 200'000;
  open(kRows);
  const json table = {{"tableName", "Users"},
                      {"columns", json::array({{{"header", "Name"}, {"captureRef", "name"}},
                                               {{"header", "Ms"}, {"captureRef", "ms"}}})}};
  const std::string node = add_table_search(app, session, "user=(?<name>[^;]+); ms=(?<ms>\\d+)", table);
  run_table_node(app, node);
  const std::filesystem::path folder = app.home().path();
  const auto start = std::chrono::steady_clock::now();
  // The 60 s time-out is the limit that can fail the test; the measured time is only printed.
  const std::string csv = save(kTable, "Save as CSV", folder / "large.csv", folder / "large.csv", 60000);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The header and 200,000 rows make 200,001 lines, joined by 200,000 line breaks.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), kRows);
  // The last row is i = 199,999: i % 4 is 3, which is "Di", and (i * 37) % 101 is 97. Neither cell
  // needs quotes.
  EXPECT_TRUE(csv.ends_with("\nDi,97")) << csv.substr(csv.size() - 40);
  std::printf("saved %d rows (%zu bytes) as CSV in %.2f s\n", kRows, csv.size(), seconds);
  const std::string html = save(kTable, "Save as HTML", folder / "large.html", folder / "large.html", 60000);
  EXPECT_TRUE(html.ends_with("</tr></tbody></table></body></html>"));
  expect_no_warning();
}

}  // namespace
}  // namespace qv::testing
