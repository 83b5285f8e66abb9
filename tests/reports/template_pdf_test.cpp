/*
 * Generates PDFs from editor state and reads them back for page size, text, word height and
 * images. The fixture sets up a session with one report inside a scoped directory; generate()
 * feeds a serialized document through the command under test, and the tests then open the file
 * that pdf() names or look at the state stored in the session's tree. A test without the fixture
 * covers the parsers that turn style strings and line decorations into colors, point sizes and
 * text runs.
 */
#include "reports/template_pdf.h"

#include "regex_analysis/commands/session_commands.h"
#include "reports/pdf_tools.h"
#include "reports/report_generation.h"
#include "reports/report_settings_commands.h"
#include "support/scoped.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::reports {
namespace {

namespace model = regex_analysis::model;
namespace rac = regex_analysis::commands;
using namespace hgt_lexical_pdf;
using qv::testing::ScopedEnv;
using qv::testing::ScopedTempDir;

// One red pixel.
constexpr const char* kPng =
    "data:image/"
    "png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

// The order of the members matters: the environment guards take their paths from dir, sid needs
// the registry, and report needs both. Destruction runs the other way, so the guards go before the
// directory they point into.
class TemplatePdfTest : public ::testing::Test {
 protected:
  ScopedTempDir dir;
  ScopedEnv tmp{"TMPDIR", (dir.path() / "tmp").string()};
  ScopedEnv prefs_dir{"HGT_QV_PREFS_DIR", (dir.path() / "prefs").string()};
  SessionRegistry registry;
  qv::file_model::Session open_files;
  std::string sid = rac::ra_create_session(registry, "file_1").value();
  std::string report = ra_add_report(registry, sid, "R").value();

  void SetUp() override {
    // The guard for TMPDIR only names this directory; it has to exist before anything writes
    // temporary files there.
    std::filesystem::create_directories(dir.path() / "tmp");
    testing::use_built_resources();
  }
  // The registry lock is held just for the lookup, so the reference must not be used while another
  // thread may change the session.
  model::RegexTree& tree() { return (*registry.lock())->get_session_mut(sid)->tree; }
  // The name depends on the report id alone, so a second generate() in one test is read from the
  // same path.
  std::filesystem::path pdf() { return report_output_dir(sid) / (report + "_generated.pdf"); }
  // `charts` maps the nodeId of a graph token to its picture as a data URL.
  Result<std::optional<std::string>> generate(const std::string& editor_state,
                                              const std::map<std::string, std::string>& charts = {}) {
    return ra_generate_pdf_from_editor_state(registry, open_files, sid, report, editor_state, charts, std::nullopt,
                                             std::nullopt);
  }
};

// One document carries the tokens both alone in a paragraph and in the middle of text, lists,
// table cells and quotes, because a token that expands to a block has to split the text around it
// there.
TEST_F(TemplatePdfTest, LaysTheTemplateOutWithItsTokens) {
  model::RegexTree& t = tree();
  const std::string rows = t.add_node("root", "x", "", model::SearchType::Pcre2).value();
  model::ResultLine::Parts line;
  line.display_text = "error code 42 Ωmega";
  line.decorations.push_back({0, 5, std::string("#f00"), std::nullopt, false, false, false});
  // The result is planted directly, so no search has to run before the report can print it.
  t.find_node(rows)->results = {line};
  t.markers.push_back({"mk_1", "Boot", "root", 41, std::nullopt});
  t.find_node(report)->pdf_page_size = "letter-landscape";
  // The raw string is interrupted twice to splice in the id of the search node. Quotes inside a
  // token are escaped because the token sits within a JSON string.
  const std::string doc = R"({"root":{"children":[
    {"type":"heading","tag":"h2","children":[{"type":"text","text":"Audit of {{report:date}}"}]},
    {"type":"paragraph","children":[{"type":"text","text":"Written by "},{"type":"text","text":"{{report:logFilename}}","format":1}]},
    {"type":"paragraph","children":[{"type":"text","text":"{{report:searchResults nodeId=\")" +
                          rows + R"(\" pdf_fontsize=\"7\"}}"}]},
    {"type":"paragraph","children":[{"type":"text","text":"{{report:marker markerId=\"mk_1\"}}"}]},
    {"type":"paragraph","children":[{"type":"text","text":"{{report:graph nodeId=\"g1\"}}"}]},
    {"type":"paragraph","children":[{"type":"text","text":"{{report:graph nodeId=\"g2\"}}"}]},
    {"type":"paragraph","children":[{"type":"text","text":"{{report:nosuch}}"}]},
    {"type":"paragraph","children":[{"type":"text","text":"Inline {{report:marker markerId=\"mk_1\"}} then {{report:graph nodeId=\"g2\"}} tail"}]},
    {"type":"paragraph","children":[{"type":"text","text":"{{report:date}} and {{report:searchResults nodeId=\")" +
                          rows + R"(\"}}"}]},
    {"type":"list","listType":"number","children":[{"type":"listitem","value":5,"children":[{"type":"text","text":"five"}]},
      {"type":"listitem","children":[{"type":"text","text":"next {{report:marker markerId=\"mk_1\"}} after"}]}]},
    {"type":"table","children":[{"type":"tablerow","children":[{"type":"tablecell","children":[{"type":"paragraph","children":[{"type":"text","text":"a.b_c"}]}]}]},
      {"type":"tablerow","children":[{"type":"tablecell","headerState":1,"children":[{"type":"text","text":"Head"}]}]},
      {"type":"tablerow","children":[{"type":"tablecell","children":[{"type":"paragraph","children":[{"type":"text","text":"at {{report:marker markerId=\"mk_1\"}}"}]}]}]}]},
    {"type":"quote","children":[{"type":"text","text":"quoted"}]},
    {"type":"quote","children":[{"type":"text","text":"cited {{report:logFilename}} {{report:marker markerId=\"mk_1\"}} end"}]},
    {"type":"layout-columns","version":1,"children":[{"type":"paragraph","children":[{"type":"text","text":"left column"}]},
      {"type":"heading","tag":"h2","children":[{"type":"text","text":"right column"}]}]}
  ]}})";
  // g1 is a readable picture, while the payload of g2 is not valid base64, so g2 must fall back to
  // the placeholder text expected below.
  const auto answer = generate(doc, {{"g1", kPng}, {"g2", "data:image/png;base64,@@@"}});
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Letter is 8.5 by 11 inches; at 72 points an inch the landscape page is 792 by 612.
  EXPECT_EQ(testing::pdf_page_size(pdf()), "792 x 612 pts");
  const std::string text = testing::pdf_text(pdf());
  // A list item with its own value uses it, hence "5. five"; one without falls back to its
  // position, hence "2. next" and not 6.
  for (const char* expected :
       {"Audit of ", "Written by", "error code 42 Ωmega", "Boot (Root line 42)", "[Chart (g2) — see HTML view]",
        "5. five", "2. next", "Head", "a.b_c", "at Boot (Root line 42)", "quoted", "left column", "right column"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  EXPECT_EQ(text.find("nosuch"), std::string::npos);
  EXPECT_EQ(text.find("{{report:"), std::string::npos) << "no tag is printed as written\n" << text;
  for (const char* inline_piece : {"Inline", "then", "tail", " and", "after", "cited", "end"}) {
    EXPECT_NE(text.find(inline_piece), std::string::npos) << inline_piece;
  }
  // The search starts at "Inline" because the same marker text is already printed further up. A
  // missing marker gives npos, the largest value, and so fails the comparison too.
  EXPECT_LT(text.find("Boot (Root line 42)", text.find("Inline")), text.find("tail")) << "the marker splits its line";
  EXPECT_LT(text.find("error code 42", text.find(" and")), text.find("5. five"));
  // In the document the Head row comes second, after the a.b_c row.
  EXPECT_LT(text.find("Head"), text.find("a.b_c")) << "the row with header cells is the header";
  EXPECT_NE(testing::command_output("pdfimages -list '" + pdf().string() + "'").find("image"), std::string::npos);
  model::RegexTree& after = tree();
  // The generated state is kept on the report's second child, not on the report node itself.
  const auto& state = *after.find_node(after.find_node(report)->children[1])->report_generated;
  EXPECT_EQ(state.status, "generated");
  EXPECT_EQ(state.output_format, model::ReportOutputFormat::Pdf);
  EXPECT_EQ(state.pdf_path, pdf().string());
}

// The editor writes heading sizes in rem and body sizes in px; the PDF shows them as a browser does.
TEST_F(TemplatePdfTest, EditorFontSizesPrintAtTheirCssSize) {
  const auto block = [](const char* type, const std::string& word, const std::string& style) {
    nlohmann::json node = {{"type", type}, {"children", {{{"type", "text"}, {"text", word}, {"style", style}}}}};
    // Comparing through string_view compares the characters; two plain char pointers would be
    // compared by address.
    if (std::string_view(type) == "heading") node["tag"] = "h1";
    return node;
  };
  // With 1rem as 16px and 1px as 0.75pt, 1.75rem is 28px or 21pt, the size of "Twentyone". 15px is
  // 11.25pt, rounded to the 11pt of "Eleven".
  const nlohmann::json doc = {{"root",
                               {{"children",
                                 {block("heading", "Heading", "font-size: 1.75rem; font-weight: 700"),
                                  block("paragraph", "Twentyone", "font-size: 21pt"),
                                  block("paragraph", "Body", "font-size: 15px; line-height: 1.45"),
                                  block("paragraph", "Eleven", "font-size: 11pt")}}}}};
  ASSERT_TRUE(generate(doc.dump()).ok());
  const double heading = testing::pdf_word_height(pdf(), "Heading");
  const double body = testing::pdf_word_height(pdf(), "Body");
  ASSERT_GT(body, 0);
  EXPECT_NEAR(heading, testing::pdf_word_height(pdf(), "Twentyone"), 0.01);
  EXPECT_NEAR(body, testing::pdf_word_height(pdf(), "Eleven"), 0.01);
  // 21 over 11 is about 1.91, which leaves some room above the bound.
  EXPECT_GT(heading, body * 1.8);
}

TEST_F(TemplatePdfTest, EditorStateErrors) {
  EXPECT_EQ(generate(R"({"root":{}})").error(), "HgtLexicalPdf: EditorState missing root.children");
  EXPECT_TRUE(generate("{").error().starts_with("HgtLexicalPdf: EditorState JSON parse: "));
  // An empty children array is a valid report with a notice in it, unlike a missing one.
  ASSERT_TRUE(generate(R"({"root":{"children":[]}})").ok());
  EXPECT_NE(testing::pdf_text(pdf()).find("(empty report)"), std::string::npos);
  model::RegexTree& t = tree();
  // Takes away the child that holds the generated state, so the command has nowhere to record its
  // outcome.
  t.find_node(report)->children.pop_back();
  EXPECT_EQ(generate(R"({"root":{"children":[]}})").error(), "Report generated node missing");
}

TEST(TemplatePdfParsersTest, StylesAndDecorations) {
  EXPECT_EQ(parse_lexical_color("color: rgb(255, 0, 0)"), (CellColor{255, 0, 0}));
  // A channel above 255 rejects the whole color; it is not clamped.
  EXPECT_FALSE(parse_lexical_color("color: rgb(300,0,0)"));
  // The named color can't be read, and the search goes on to the next declaration.
  EXPECT_EQ(parse_lexical_color("color: red; color: #00ff00"), (CellColor{0, 255, 0}));
  EXPECT_EQ(parse_lexical_bg_color("background-color:#fff"), (CellColor{255, 255, 255}));
  // The property name must match in full, though "background-color" ends in "color".
  EXPECT_FALSE(parse_lexical_color("background-color:#fff"));
  // Sizes come out in whole points: 12.5pt rounds up to 13, and 1.45rem is 23.2px or 17.4pt, so
  // 17. An em counts as 12pt and a bare number as points. 999px would be about 749pt and stops at
  // 255, the most a uint8_t holds. Percentages, keywords and vw give no size. Of two sizes the
  // first wins: 20px gives 15.
  const std::vector<std::pair<std::string, std::optional<uint8_t>>> sizes = {
      {"font-size: 15px", 11},    {"font-size: 12.5pt", 13},
      {"font-size: 0px", 0},      {"font-size: 1.75rem", 21},
      {"font-size: 1.45rem", 17}, {"font-size: 1.2rem", 14},
      {"font-size: 2em", 24},     {"font-size: 10", 10},
      {"font-size: 16PX", 12},    {"font-size: 120%", {}},
      {"font-size: large", {}},   {"font-size: 3vw", {}},
      {"font-size: 999px", 255},  {"color: red; font-size: 20px; font-size: 8px", 15},
  };
  for (const auto& [style, points] : sizes) EXPECT_EQ(parse_lexical_font_size(style), points) << style;

  model::ResultLine::Parts line;
  line.display_text = "0123456789";
  line.decorations.push_back({0, 5, std::string("#f00"), std::nullopt, false, false, false});
  // Overlaps the first decoration on 3 to 5. Both merge into one run over 0 to 8, end excluded,
  // which keeps the first color and takes bold from the second; "89" is left as a plain run.
  line.decorations.push_back({3, 8, std::string("#00f"), std::nullopt, true, false, false});
  const auto runs = result_line_to_runs(line, 7);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "01234567");
  EXPECT_EQ(runs[0].color, (CellColor{255, 0, 0}));
  EXPECT_TRUE(runs[0].bold);
  EXPECT_EQ(runs[1].text, "89");
  EXPECT_EQ(runs[1].font_size, 7);
  // A range wholly past the ten characters is ignored, so the line stays one run.
  line.decorations = {{20, 30, std::string("#f00"), std::nullopt, false, false, false}};
  EXPECT_EQ(result_line_to_runs(line, 7).size(), 1u);
}

}  // namespace
}  // namespace qv::reports
