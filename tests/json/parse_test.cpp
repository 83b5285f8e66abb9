/*
 * Feeds text to the parser and checks the resulting tree, its source positions and the exact
 * wording of errors. An object holds its keys and values in parallel lists in source order, so
 * repeated keys survive and only a lookup by name has to choose between them.
 */
#include "json/parse.h"

#include <gtest/gtest.h>

namespace {

using qv::json::Value;

TEST(JsonParse, KeepsRepeatedKeysPositionsAndNumberForms) {
  auto parsed = qv::json::parse("{\n  \"a\": 1,\n  \"a\": -2,\n  \"f\": 1.0,\n  \"s\": \"x\\u00e9\\n\"\n}");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const Value& v = *parsed;
  ASSERT_EQ(v.keys.size(), 4u);
  EXPECT_EQ(v.keys[0], "a");
  EXPECT_EQ(v.keys[1], "a");
  EXPECT_EQ(v.items[0].kind, Value::Kind::Unsigned);
  EXPECT_EQ(v.items[1].kind, Value::Kind::Integer);
  EXPECT_EQ(v.find("a")->integer, -2);  // the last one wins for maps
  EXPECT_EQ(v.items[2].kind, Value::Kind::Float);
  EXPECT_EQ(v.items[2].text, "1.0");
  EXPECT_EQ(v.items[3].text, "x\xC3\xA9\n");
  EXPECT_EQ(v.key_ends[1].line, 3u);
  EXPECT_EQ(v.key_ends[1].column, 5u);
  EXPECT_EQ(v.end.line, 6u);
  EXPECT_EQ(v.end.column, 1u);
}

TEST(JsonParse, ErrorsNameTheProblemWithLineAndColumn) {
  struct Case {
    std::string text;
    std::string error;
  };
  // A stray character is reported at its own column, counted from 1. Text that ends early gives
  // the column of its last character, so empty text gives 0.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n ", "EOF while parsing a value at line 2 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 7"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"nul!", "expected ident at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto parsed = qv::json::parse(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(JsonParse, SurrogatePairsAndDeepNesting) {
  // These escapes are two halves of one code point and must join into a single four-byte UTF-8
  // sequence.
  auto pair = qv::json::parse("\"\\ud83d\\ude00\"");
  ASSERT_TRUE(pair.ok());
  EXPECT_EQ(pair->text, "\xF0\x9F\x98\x80");
  // The brackets balance, so it is the depth that makes this fail, not the syntax.
  EXPECT_FALSE(qv::json::parse(std::string(200, '[') + std::string(200, ']')).ok());
}

}  // namespace
