/*
 * Checks how decorations stored by byte position appear in the JSON listing of lines, and how
 * clearing and search highlighting change them. Each test opens a text as "f" in a fresh session,
 * sets decorations directly or derives them from the latest search, and reads them back through
 * lines_json as one exact string.
 */
#include "file_model/decoration_commands.h"

#include "file_model/search_commands.h"
#include "open_sources.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::file_commands {
namespace {

using qv::LineNumber;
using qv::file_model::testing::open_text;
using qv::file_model::testing::source;
using qv::line_meta::Decorate;

class DecorationTest : public ::testing::Test {
 protected:
  qv::file_model::SessionHandle session = qv::file_model::make_session();
  std::string lines_json(uint64_t start, uint64_t end) {
    auto lines = get_lines_with_meta(session, "f", start, end);
    EXPECT_TRUE(lines.ok()) << lines.error();
    return lines.ok() ? lines->dump() : "";
  }
};

TEST_F(DecorationTest, PositionsBecomeUtf16UnitsOfTheText) {
  open_text(session, "f",
            "a\xC3\xA9\xF0\x9F\x98\x80"
            "b\nplain\n");
  // é fills bytes 1 to 2, the emoji bytes 3 to 6, and b is byte 7. The emoji takes two UTF-16
  // units, which puts b at unit 4 and the end at 5. A position inside a character moves back to
  // its start. An absent colour leaves its key out, while an empty one is kept.
  source(session, "f")
      .set_line_meta(LineNumber(0), {Decorate{1, 7, "red", std::nullopt, true}, Decorate{2, 5, std::nullopt, "", false},
                                     Decorate{100, 200, std::nullopt, std::nullopt, false}});
  // Bytes 1, 7 -> units 1, 4; bytes 2, 5 (inside characters) -> 1, 2; beyond the text -> 5.
  EXPECT_EQ(lines_json(0, 2),
            "[{\"lineNumber\":0,\"text\":\"a\xC3\xA9\xF0\x9F\x98\x80"
            "b\",\"decorations\":["
            R"({"start":1,"end":4,"fgColor":"red","underline":true},)"
            R"({"start":1,"end":2,"bgColor":"","underline":false},)"
            R"({"start":5,"end":5,"underline":false}]},)"
            R"({"lineNumber":1,"text":"plain","decorations":[]}])");
}

TEST_F(DecorationTest, ClearAndNotFoundTexts) {
  open_text(session, "f", "x\n");
  EXPECT_TRUE(clear_line_meta(session, "f").ok());
  source(session, "f").set_line_meta(LineNumber(0), {Decorate{0, 1, "red", std::nullopt, false}});
  EXPECT_TRUE(clear_line_meta(session, "f").ok());
  EXPECT_EQ(lines_json(0, 1), R"([{"lineNumber":0,"text":"x","decorations":[]}])");
  EXPECT_EQ(clear_line_meta(session, "nope").error(), "File not found: nope");
  EXPECT_EQ(get_lines_with_meta(session, "nope", 0, 1).error(), "File not found in session: nope");
}

TEST_F(DecorationTest, HighlightReplacesDecorationsWithTheHitSpans) {
  open_text(session, "f", "an error\nfine\nerror error\n");
  ASSERT_TRUE(qv::search_commands::search_file(session, "f", "error", true, false, {}).ok());
  // "error" occurs three times but the count is 2: on the last line only the first occurrence is
  // decorated.
  EXPECT_EQ(highlight_search_results(session, "f", "yellow").value(), 2u);
  // This call replaces the yellow spans instead of adding to them.
  EXPECT_EQ(highlight_search_results(session, "f", "").value(), 2u);
  EXPECT_EQ(
      lines_json(0, 3),
      R"([{"lineNumber":0,"text":"an error","decorations":[{"start":3,"end":8,"bgColor":"","underline":false}]},)"
      R"({"lineNumber":1,"text":"fine","decorations":[]},)"
      R"({"lineNumber":2,"text":"error error","decorations":[{"start":0,"end":5,"bgColor":"","underline":false}]}])");

  // A search without hits replaces the earlier results, so highlighting then returns 0 and still
  // removes the old spans.
  ASSERT_TRUE(qv::search_commands::search_file(session, "f", "nothing", true, false, {}).ok());
  EXPECT_EQ(highlight_search_results(session, "f", "red").value(), 0u);
  EXPECT_EQ(lines_json(0, 1), R"([{"lineNumber":0,"text":"an error","decorations":[]}])");
  EXPECT_EQ(highlight_search_results(session, "nope", "red").error(), "File not found: nope");
}

}  // namespace
}  // namespace qv::file_commands
