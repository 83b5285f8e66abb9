/*
 * Checks the JSON line that stores one result row: its exact bytes when written, and the row that
 * comes back when read. Rows go out through result_line_json and return through parse_result_line,
 * through the general record reader, or through StoredRowView, which reads fields in place. The
 * readers must agree with the writer, and malformed lines must give exact error texts.
 */
#include "regex_analysis/model/result_line_json.h"

#include "json/parse.h"
#include "regex_analysis/model/record_json.h"
#include "regex_analysis/model/result_line_direct.h"
#include "support/scoped.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

using namespace qv::regex_analysis::model;

TEST(ResultLineJson, CompactFormKeyOrderAndOmissions) {
  ResultLine::Parts row;
  row.line_number = qv::LineNumber(42);
  row.display_text = "a\"b\tc/\xC3\xA9";
  row.captures = {"", "x"};
  // Empty decorations and captureStyles are still written, but empty scopedCaptures are left out.
  // The slash and the two-byte character go out unescaped.
  EXPECT_EQ(result_line_json(row), R"({"lineNumber":42,"originalText":"","displayText":"a\"b\tc/é","decorations":[],)"
                                   R"("captures":["","x"],"captureStyles":{}})");

  // The unset background colour is left out of the JSON, while italic, set to false, is written.
  // In the same way, a style with nothing set becomes {}.
  row.decorations.push_back(DecorationRange{1, 3, "red", std::nullopt, true, false, true});
  row.capture_styles["host"] = CaptureCellStyle{std::nullopt, "#fff"};
  row.capture_styles["none"] = CaptureCellStyle{};
  row.scoped_captures["a.1"] = "v";
  EXPECT_EQ(result_line_json(row),
            R"({"lineNumber":42,"originalText":"","displayText":"a\"b\tc/é","decorations":[)"
            R"({"start":1,"end":3,"fgColor":"red","bold":true,"italic":false,"underline":true}],)"
            R"("captures":["","x"],"captureStyles":{"host":{"bgColor":"#fff"},"none":{}},)"
            R"("scopedCaptures":{"a.1":"v"}})");
  auto back = parse_result_line(result_line_json(row));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, row);
}

// Rows of a spill file read by the record reader (not the writer's own fast path) come back as
// the same bytes.
TEST(ResultLineJson, SpilledRowsReadByTheRecordReaderWriteBackByteExact) {
  std::istringstream rows(qv::testing::read_file(std::filesystem::path(QV_FIXTURES_DIR) / "spill" / "two_rows.jsonl"));
  size_t count = 0;
  for (std::string line; std::getline(rows, line); ++count) {
    auto value = qv::json::parse(line);
    ASSERT_TRUE(value.ok()) << value.error();
    auto row = read_as<ResultLine>(*value);
    ASSERT_TRUE(row.ok()) << row.error();
    EXPECT_EQ(result_line_json(*row), line);
  }
  // An empty fixture would skip the loop and its checks, so the number of lines is checked too.
  EXPECT_EQ(count, 2u);
}

// A quote, a backslash, a control character or a multi-byte character at every place around the
// reader's eight-byte steps: rows read back as written, and read in place alike unless a \u escape
// leaves them to the strict reader.
TEST(ResultLineJson, SpecialCharactersAtEveryPlaceReadBack) {
  for (const std::string special : {"\"", "\\", "\n", "\t", "\x01", "\x7F", "\xC3\xA9"}) {
    // The text always has 17 plain characters around the special one. At 8, for example, eight of
    // them come first and the special one opens the next eight-byte step; 17 puts it at the very
    // end.
    for (size_t at = 0; at <= 17; ++at) {
      ResultLine::Parts row;
      row.display_text = std::string(at, 'a') + special + std::string(17 - at, 'b');
      // This capture starts with the special character, which tests it at the start of a string
      // too.
      row.captures = {"", row.display_text.substr(at)};
      row.scoped_captures["name"] = special + std::string(at, 'c');
      const std::string json = result_line_json(row);
      auto back = parse_result_line(json);
      ASSERT_TRUE(back.ok()) << back.error();
      EXPECT_EQ(*back, row) << json;
      if (json.find("\\u") != std::string::npos) continue;
      StoredRowView view;
      ASSERT_TRUE(view.read(json)) << json;
      EXPECT_EQ(view.display_text(), row.display_text) << json;
      EXPECT_EQ(view.capture(1), row.captures[1]) << json;
      EXPECT_EQ(view.scoped_captures().value("name"), row.scoped_captures["name"]) << json;
    }
  }
}

TEST(ResultLineJson, InvalidUtf8IsWrittenLossily) {
  ResultLine::Parts row;
  // The byte 0xFF cannot occur in UTF-8. It is written as the replacement character U+FFFD, so
  // this row does not come back equal.
  row.display_text = "a\xFF";
  auto back = parse_result_line(result_line_json(row));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->display_text(), "a\xEF\xBF\xBD");
}

TEST(ResultLineJson, ReadingRulesAndErrors) {
  auto minimal =
      parse_result_line(R"({"lineNumber":1,"originalText":"o","displayText":"d","decorations":[],"extra":5})");
  ASSERT_TRUE(minimal.ok()) << minimal.error();
  EXPECT_TRUE(minimal->capture_count() == 0);
  EXPECT_TRUE(minimal->capture_styles().empty());

  struct Case {
    const char* text;
    const char* error;
  };
  // The column is the 1-based place of the last byte read when the error shows. A missing field
  // shows only at the closing brace, byte 51, a repeated key at its closing quote, byte 28, and a
  // bad value at its own last byte, such as 16 for -1.
  const Case cases[] = {
      {R"({"lineNumber":1,"originalText":"","displayText":""})", "missing field `decorations` at line 1 column 51"},
      {R"({"lineNumber":1,"lineNumber":2,"originalText":"","displayText":"","decorations":[]})",
       "duplicate field `lineNumber` at line 1 column 28"},
      {R"({"lineNumber":-1,"originalText":"","displayText":"","decorations":[]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 16"},
      {R"({"lineNumber":1,"originalText":null,"displayText":"","decorations":[]})",
       "invalid type: null, expected a string at line 1 column 35"},
  };
  for (const auto& c : cases) {
    auto row = parse_result_line(c.text);
    ASSERT_FALSE(row.ok()) << c.text;
    EXPECT_EQ(row.error(), c.error);
  }
}

}  // namespace
