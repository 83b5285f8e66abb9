// Generated template documents of the kinds the editor writes, through every report route, over
// nodes whose rows are in memory and over the same nodes spilled to disk: each route prints every
// text run of the document, never a tag as written, and the same output for both kinds of node.
#include "regex_analysis/commands/session_commands.h"
#include "reports/pdf_fallback.h"
#include "reports/pdf_tools.h"
#include "reports/report_finalize.h"
#include "reports/report_generation.h"
#include "reports/report_settings_commands.h"
#include "reports/spilled_node.h"
#include "reports/template_pdf.h"
#include "support/memory_prefs.h"
#include "support/scoped.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace qv::reports {
namespace {

namespace model = regex_analysis::model;
namespace rac = regex_analysis::commands;
using Json = nlohmann::json;
using qv::testing::read_file;
using qv::testing::ScopedEnv;
using qv::testing::ScopedTempDir;

// What the editor writes for a page break: a paragraph holding a zero-width space with its style.
constexpr const char* kPageBreakStyle =
    "page-break-after:always;break-after:page;height:0;margin:0;padding:0;line-height:0;overflow:hidden;font-size:0";

// One generated document: its editor state and the text runs it holds.
struct GeneratedDoc {
  // The root object as the editor saves it. The test dumps it to a string, which is stored as the
  // template document and also handed straight to the route that prints from editor state.
  Json state;
  // Texts that have to show up in every output, in the order they were drawn. That is not their
  // order in the document, because the blocks are shuffled. Tags are not among them, since a route
  // replaces a tag.
  std::vector<std::string> runs;
};

// Documents from a seed, over the node ids the tags name.
class DocGenerator {
 public:
  // The same seed and tags give the same document with one standard library. The distributions and
  // std::shuffle may differ between libraries, so a failing seed can mean another document
  // elsewhere.
  DocGenerator(unsigned seed, std::vector<std::string> tags) : rng_(seed), tags_(std::move(tags)) {}

  // Points runs_ at the local document first, because words() and table() write to it while the
  // blocks are being built. With the seven tags of the fixture a document has 4 to 8 random
  // blocks, 14 tag paragraphs and 3 fixed blocks, so 21 to 25 in all.
  GeneratedDoc make() {
    GeneratedDoc doc;
    runs_ = &doc.runs;
    Json blocks = Json::array();
    const int count = pick(4, 8);
    for (int i = 0; i < count; ++i) blocks.push_back(block(/*nested=*/false));
    // Every kind of tag once on its own line and once inside a paragraph's text.
    for (const std::string& tag : tags_) {
      blocks.push_back(paragraph({text_node(tag)}));
      // The two calls to words() may run in either order. That does no harm, as each run is
      // searched for by itself and not by its place in the list.
      blocks.push_back(paragraph({text_node(words() + " " + tag + " " + words())}));
    }
    // And a tag of a kind the seed picks in a list item, a heading and a table cell.
    Json item = element("listitem", Json::array({text_node(tagged_words())}));
    item["value"] = 1;
    Json list = element("list", Json::array({item}));
    list["listType"] = "bullet";
    blocks.push_back(std::move(list));
    Json heading = element("heading", Json::array({text_node(tagged_words())}));
    heading["tag"] = "h2";
    blocks.push_back(std::move(heading));
    Json cell = element("tablecell", Json::array({paragraph({text_node(tagged_words())})}));
    cell["headerState"] = 0;
    const std::string head = word();
    // word() does not record what it returns, unlike words(), so the header text has to be added
    // here or no route would be checked for it.
    runs_->push_back(head);
    Json header = element("tablecell", Json::array({paragraph({text_node(head)})}));
    header["headerState"] = 1;
    blocks.push_back(element(
        "table", Json::array({element("tablerow", Json::array({header})), element("tablerow", Json::array({cell}))})));
    // Only top-level blocks change places. What is inside a block keeps its order, so the header
    // row stays above the tagged row.
    std::shuffle(blocks.begin(), blocks.end(), rng_);
    // Each inner brace pair starts with a string, so the JSON library reads the lists as objects;
    // blocks is already an array and stays one.
    doc.state = {{"root", {{"type", "root"}, {"version", 1}, {"children", blocks}}}};
    return doc;
  }

 private:
  // Both ends are included. Each call moves rng_ on, so one more draw anywhere changes everything
  // the same seed builds after it.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

  // Short words of letters only, so that no route breaks, escapes or joins them differently.
  std::string word() {
    static constexpr std::string_view kSyllables[] = {"ka", "lo", "mu", "ne", "ro", "ta", "vo", "ze", "pa", "du"};
    std::string out;
    // Two or three syllables of two letters give words of 4 to 6 letters.
    for (int n = pick(2, 3); n > 0; --n) out += kSyllables[pick(0, 9)];
    return out;
  }
  // Takes the text before the tag in a statement of its own, so that the draws come in a fixed
  // order: text before, tag, text after. Both texts are recorded as runs, the tag is not.
  std::string tagged_words() {
    const std::string before = words();
    const std::string& tag = tags_[static_cast<size_t>(pick(0, static_cast<int>(tags_.size()) - 1))];
    return before + " " + tag + " " + words();
  }
  // Draws one to three words and records them as a single run, spaces included. The spaces may
  // become line breaks in a route's output, which is why the test strips white space from both
  // sides before it searches.
  std::string words() {
    std::string out = word();
    for (int n = pick(0, 2); n > 0; --n) out += " " + word();
    runs_->push_back(out);
    return out;
  }

  // Does not record its text. A caller that wants the text checked passes words() or adds it to
  // runs_ itself, and this is how tags and the page break's zero-width space stay out of the list.
  Json text_node(const std::string& text, int format = 0, const std::string& style = "") {
    return {{"type", "text"},   {"text", text}, {"format", format}, {"style", style},
            {"mode", "normal"}, {"detail", 0},  {"version", 1}};
  }
  Json styled_run() {
    static constexpr int kFormats[] = {0, 1, 2, 8, 3, 9};
    static constexpr const char* kStyles[] = {"", "font-size: 15px; line-height: 1.45", "color: #c0392b",
                                              "background-color: #f1c40f; font-size: 12px"};
    // The upper bounds 5 and 3 belong to the six formats and four styles above; an entry added
    // there is never drawn unless its bound grows too.
    return text_node(words(), kFormats[pick(0, 5)], kStyles[pick(0, 3)]);
  }
  // One to three runs, with a line break between two of them about one time in four. The break is
  // added only before a further run, so it is never first or last. Runs without a break touch each
  // other, and the search still finds each one.
  Json inline_runs() {
    Json children = Json::array();
    for (int n = pick(1, 3); n > 0; --n) {
      if (!children.empty() && pick(0, 3) == 0) children.push_back({{"type", "linebreak"}, {"version", 1}});
      children.push_back(styled_run());
    }
    return children;
  }
  static Json element(const char* type, Json children) {
    return {{"type", type}, {"children", std::move(children)}, {"direction", "ltr"}, {"format", ""}, {"indent", 0},
            {"version", 1}};
  }
  static Json paragraph(Json children) { return element("paragraph", std::move(children)); }

  // The test on depth ends the recursion: list(0) may put a list(1) into an item, about one time
  // in four, while the items of list(1) always hold inline runs.
  Json list(int depth) {
    Json node = element("list", Json::array());
    node["listType"] = pick(0, 1) ? "bullet" : "number";
    node["tag"] = node["listType"] == "bullet" ? "ul" : "ol";
    // n counts the items left while value numbers them 1, 2, 3 for the editor state.
    for (int n = pick(1, 3), value = 1; n > 0; --n, ++value) {
      Json item = element("listitem", depth < 1 && pick(0, 3) == 0 ? Json::array({list(depth + 1)}) : inline_runs());
      item["value"] = value;
      node["children"].push_back(std::move(item));
    }
    return node;
  }

  // One to three columns by two or three rows, the first row being the header because first is 1
  // only on the first pass. The cells use word(), so each one is recorded by hand.
  Json table() {
    Json rows = Json::array();
    const int columns = pick(1, 3);
    for (int r = pick(2, 3), first = 1; r > 0; --r, first = 0) {
      Json cells = Json::array();
      for (int c = 0; c < columns; ++c) {
        const std::string cell = word();
        runs_->push_back(cell);
        Json node = element("tablecell", Json::array({paragraph({text_node(cell)})}));
        node["headerState"] = first ? 1 : 0;
        cells.push_back(std::move(node));
      }
      rows.push_back(element("tablerow", std::move(cells)));
    }
    return element("table", std::move(rows));
  }

  // A nested block draws from 0 to 3 only: paragraph, heading, list or quote. Columns, tables and
  // page breaks therefore occur at the top level alone, and columns cannot hold further columns
  // without end.
  Json block(bool nested) {
    switch (pick(0, nested ? 3 : 6)) {
      case 0: return paragraph(inline_runs());
      case 1: {
        static constexpr const char* kSizes[] = {"1.75rem", "1.45rem", "1.2rem"};
        const int level = pick(1, 3);
        // The size goes with the level: level 2 takes kSizes[1], 1.45rem, and becomes an h2.
        Json heading = element("heading", Json::array({text_node(words(), 0,
                                                                 fmt::format("font-size: {}; font-weight: "
                                                                             "700",
                                                                             kSizes[level - 1]))}));
        heading["tag"] = fmt::format("h{}", level);
        return heading;
      }
      case 2: return list(0);
      case 3: return element("quote", inline_runs());
      case 4: {
        Json columns = element("layout-columns", Json::array());
        for (int n = pick(1, 3); n > 0; --n) columns["children"].push_back(block(/*nested=*/true));
        return columns;
      }
      case 5: return table();
      // Reached only by 6. The style is put on the paragraph as well as on its text, and nothing
      // is recorded, as there is no visible text to look for.
      default: {
        Json page_break = paragraph({text_node("\u200b", 0, kPageBreakStyle)});
        page_break["style"] = kPageBreakStyle;
        return page_break;
      }
    }
  }

  std::mt19937 rng_;
  std::vector<std::string> tags_;
  // Not owned. Null until make() points it at the document being built, so no helper that records
  // text may run before that.
  std::vector<std::string>* runs_ = nullptr;
};

// The text without its white space: where a route wraps a line (the minimal writer even inside a
// word) does not count.
std::string without_spaces(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') out += c;
  }
  return out;
}

model::ResultLine row_of(int i) {
  model::ResultLine::Parts line;
  line.line_number = LineNumber(static_cast<uint64_t>(i));
  line.display_text = fmt::format("host{} answered {}", i % 3, i * 7);
  line.captures = {"", fmt::format("host{}", i % 3), fmt::format("{}", i * 7)};
  if (i % 2 == 0) line.decorations.push_back({0, 5, std::string("#00f"), std::nullopt, true, false, false});
  return model::ResultLine(std::move(line));
}

// The order of the members matters: the environment settings take their paths from dir, sid needs
// registry, and report needs both. Destruction runs the other way round, so dir outlives the
// members that use its path.
class ReportRoutesProperty : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  ScopedEnv tmp{"TMPDIR", (dir.path() / "tmp").string()};
  ScopedEnv prefs_dir{"HGT_QV_PREFS_DIR", (dir.path() / "prefs").string()};
  ScopedEnv user{"USER", "tester"};
  SessionRegistry registry;
  qv::file_model::Session open_files;
  qv::testing::MemoryPrefsProvider preferences;
  std::string sid = rac::ra_create_session(registry, "file_1").value();
  std::string report = ra_add_report(registry, sid, "R").value();
  std::string lines_id;
  std::string table_id;

  void SetUp() override {
    // TMPDIR already names this directory, but setting the variable does not create it.
    std::filesystem::create_directories(dir.path() / "tmp");
    testing::use_built_resources();
    model::RegexTree& t = tree();
    lines_id = t.add_node("root", "lines", "", model::SearchType::Pcre2).value();
    table_id = t.add_node("root", "table", "", model::SearchType::Pcre2).value();
    model::ResultRows::Block lines;
    model::ResultRows::Block rows;
    for (int i = 0; i < 6; ++i) {
      lines.push_back(row_of(i));
      // The table node gets the same six rows backwards, with counts from 35 down to 0, so its
      // stored order differs from that of the lines node.
      rows.push_back(row_of(5 - i));
    }
    t.find_node(lines_id)->results = std::move(lines);
    model::RegexNode& table = *t.find_node(table_id);
    table.results = std::move(rows);
    table.result_view = model::NodeResultView::Table;
    model::TableViewState view;
    // Names the second column defined below, the one that shows capture $2.
    view.sort_column = "Count";
    table.table_config = model::TableConfig{"t", {{"Host", "$1", std::nullopt}, {"Count", "$2", {}}}, view, false};
    // The id is the one that the marker tag in tags() asks for. Without it the routes would print
    // a message about a missing marker.
    t.markers.push_back({"mk_1", "Boot", "root", 41, std::nullopt});
  }

  // The guard from lock() is gone once this returns, so a command called next can lock the
  // registry itself. The reference is good only while the session stays in the registry.
  model::RegexTree& tree() { return (*registry.lock())->get_session_mut(sid)->tree; }
  // A report's first child is its template node.
  std::string templ() { return tree().find_node(report)->children[0]; }
  std::filesystem::path output(const char* suffix) { return report_output_dir(sid) / (report + suffix); }

  // Both result nodes replaced by copies whose rows live in spill files.
  void spill() {
    model::RegexTree& t = tree();
    for (const std::string& id : {lines_id, table_id}) {
      model::RegexNode copy = qv::testing::spilled_copy(*t.find_node(id), dir.path() / "spill");
      // If rows stayed in memory, the second pass could print them and the comparison would prove
      // nothing about spilled rows. ASSERT leaves spill() only, not the test that called it.
      ASSERT_TRUE(copy.results.empty());
      *t.find_node(id) = std::move(copy);
    }
  }

  // fmt turns each doubled brace into one, so the formatted tags need four braces where the plain
  // literals have two. The node ids exist only after SetUp(). No variable named status is set
  // here, so for the last tag the test can only see that it is gone.
  std::vector<std::string> tags() const {
    return {fmt::format(R"({{{{report:searchResults nodeId="{}" mode="auto" pdf_fontsize="8" html_fontsize="8"}}}})",
                        lines_id),
            fmt::format(R"({{{{report:searchResults nodeId="{}" mode="auto" pdf_fontsize="8" html_fontsize="8"}}}})",
                        table_id),
            R"({{report:marker markerId="mk_1" pdf_fontsize="11" html_fontsize="11"}})",
            fmt::format(R"({{{{report:graph nodeId="{}"}}}})", lines_id),
            "{{report:logFilename}}",
            "{{report:username}}",
            R"({{report:globalVar name="status"}})"};
  }

  // The text of each route's output for the template document, by route name.
  std::map<std::string, std::string> outputs(const std::string& doc) {
    // Only EXPECT is possible in this function, since a failing ASSERT returns without a value.
    std::map<std::string, std::string> out;
    const auto generate = [&](model::ReportOutputFormat format) {
      EXPECT_TRUE(ra_set_report_output_format(registry, sid, report, format).ok());
      const auto generated = ra_generate_report(registry, open_files, preferences, sid, report, std::nullopt);
      EXPECT_TRUE(generated.ok()) << generated.error();
    };
    EXPECT_TRUE(ra_set_template_doc(registry, sid, templ(), doc).ok());
    generate(model::ReportOutputFormat::Html);
    const std::string page = read_file(output("_generated.html"));
    out["html"] = page;
    // The minimal writer is fed the page that the HTML route just made, so a run missing from that
    // page is reported for both entries.
    out["minimal writer"] = testing::pdf_text(testing::write_temp_pdf(simple_pdf_from_html(page)));
    generate(model::ReportOutputFormat::PlainText);
    out["plain text"] = read_file(output("_generated.txt"));
    generate(model::ReportOutputFormat::Pdf);
    // The next route writes to the same file name, so this text must be extracted before that
    // call.
    out["split builder"] = testing::pdf_text(output("_generated.pdf"));

    const auto editor =
        ra_generate_pdf_from_editor_state(registry, open_files, sid, report, doc, {}, std::nullopt, std::nullopt);
    EXPECT_TRUE(editor.ok()) << editor.error();
    out["editor state"] = testing::pdf_text(output("_generated.pdf"));

    // The last call to generate() left the report set to PDF, while this route ends in an HTML
    // file.
    EXPECT_TRUE(ra_set_report_output_format(registry, sid, report, model::ReportOutputFormat::Html).ok());
    const auto partial = ra_get_report_partial_html(registry, open_files, sid, report);
    EXPECT_TRUE(partial.ok()) << partial.error();
    // A failed call has already been reported; the empty body lets the rest of the function run
    // without reading a value that is not there.
    const std::string body = partial.ok() ? (*partial)["html"].get<std::string>() : std::string();
    // Puts chart markup in place of each graph tag before the report is finalised, naming the
    // chart by the pattern's first capture. A graph tag left in the body would fail the test's
    // search for tags as written.
    const std::string charted = replace_matches(body, fixed_regex(kGraphTokenPattern), [](const text::Captures& c) {
      return fmt::format(R"(<div class="report-graph"><em>chart of {}</em></div>)", c.text_or_empty(1));
    });
    EXPECT_TRUE(ra_finalize_report(registry, open_files, preferences, sid, report, charted, std::nullopt).ok());
    out["partial and finalised"] = read_file(output("_generated.html"));
    return out;
  }
};

TEST_F(ReportRoutesProperty, EveryRoutePrintsEveryRunAndNoTagOverMemoryAndSpilledRows) {
  constexpr unsigned kCases = 6;
  std::vector<GeneratedDoc> docs;
  docs.reserve(kCases);
  for (unsigned seed = 1; seed <= kCases; ++seed) docs.push_back(DocGenerator(seed, tags()).make());
  std::vector<std::map<std::string, std::string>> in_memory;
  in_memory.reserve(docs.size());
  // All outputs over rows in memory are taken before spill(), which replaces the nodes for good.
  // Six documents, six outputs each and two kinds of rows make 72 texts.
  for (const GeneratedDoc& doc : docs) in_memory.push_back(outputs(doc.state.dump()));
  spill();
  for (size_t n = 0; n < docs.size(); ++n) {
    const std::map<std::string, std::string> spilled = outputs(docs[n].state.dump());
    for (const auto& [route, text] : in_memory[n]) {
      SCOPED_TRACE(fmt::format("case {}, route {}", n + 1, route));
      const std::string flat = without_spaces(text);
      EXPECT_EQ(text.find("{{report:"), std::string::npos) << "a tag printed as written:\n" << text;
      for (const std::string& run : docs[n].runs) {
        EXPECT_NE(flat.find(without_spaces(run)), std::string::npos) << "missing run \"" << run << "\" in\n" << text;
      }
      // Compared with all white space, unlike the runs: the same rows have to give the same layout
      // too.
      EXPECT_EQ(spilled.at(route), text) << "spilled rows give another output";
    }
  }
}

}  // namespace
}  // namespace qv::reports
