/*
 * Turns parsed JSON into typed values and compares both the results and the error text. Text first
 * goes through the JSON parser, then read_pair opens a record on the tree and pulls out each field
 * with a reader for its type, returning at the first error. The errors compared here therefore
 * come from reading, not from parsing.
 */
#include "json/read.h"

#include "json/parse.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using qv::json::RecordReader;
using qv::json::Value;

// EXPECT_TRUE only records a failure and carries on to take the value, so callers must pass valid
// JSON.
Value parse(const std::string& text) {
  auto parsed = qv::json::parse(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return std::move(parsed).value();
}

struct Pair {
  uint32_t count = 0;
  std::string name;
};

// The names given to open also set the positions for the array form: in [3, "m"] the first item is
// count and the second is name.
qv::Result<Pair> read_pair(const Value& value) {
  QV_TRY_ASSIGN(RecordReader record, RecordReader::open(value, "Pair", {"count", "name"}));
  Pair out;
  QV_TRY_STATUS(record.optional("count", out.count, qv::json::read_u32));
  QV_TRY_STATUS(record.required("name", out.name, qv::json::read_string));
  return out;
}

TEST(JsonRecordReader, ReadsObjectsAndTheArrayForm) {
  // Key order doesn't matter in an object, and the unlisted key extra is skipped.
  auto from_object = read_pair(parse(R"({"name": "n", "extra": [1], "count": 7})"));
  ASSERT_TRUE(from_object.ok()) << from_object.error();
  EXPECT_EQ(from_object->count, 7u);
  EXPECT_EQ(from_object->name, "n");

  auto from_array = read_pair(parse(R"([3, "m"])"));
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  EXPECT_EQ(from_array->count, 3u);
  EXPECT_EQ(from_array->name, "m");
}

TEST(JsonRecordReader, ErrorsReadAsTheReaderWordsThem) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Columns mark where the offending piece ends: the second "name" key closes at column 20, and a
  // missing field is reported at the closing brace. A wrong kind of value is an invalid type,
  // while a number outside the range, such as 4294967296, one above the largest u32, is an invalid
  // value.
  const Case cases[] = {
      {R"({"count": 1})", "missing field `name` at line 1 column 12"},
      {R"({"name": "a", "name": "b"})", "duplicate field `name` at line 1 column 20"},
      {R"({"name": 5})", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"({"name": "a", "count": 1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 26"},
      {R"({"name": "a", "count": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 25"},
      {R"({"name": "a", "count": 4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
      {R"({"name": "a", "count": null})", "invalid type: null, expected u32 at line 1 column 27"},
      {R"("x")", "invalid type: string \"x\", expected struct Pair at line 1 column 3"},
      {R"([1, "a", 3])", "trailing characters at line 1 column 11"},
  };
  for (const auto& c : cases) {
    auto read = read_pair(parse(c.text));
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

TEST(JsonRead, VariantsAndPlainTrees) {
  auto known = qv::json::read_variant(parse(R"("bar")"), {"line", "bar", "pie"});
  ASSERT_TRUE(known.ok());
  // The result is the index in the list of names, so bar, the second, gives 1.
  EXPECT_EQ(*known, 1u);
  auto unknown = qv::json::read_variant(parse(R"("x")"), {"line", "bar", "pie"});
  EXPECT_EQ(unknown.error(), "unknown variant `x`, expected one of `line`, `bar`, `pie` at line 1 column 3");
  EXPECT_EQ(qv::json::read_variant(parse(R"("x")"), {"a", "b"}).error(),
            "unknown variant `x`, expected `a` or `b` at line 1 column 3");

  // A plain tree holds one value for each key, so the later b, 2.5, replaces the 1.
  const nlohmann::json plain = qv::json::to_plain(parse(R"({"b": 1, "a": {"k": [true, null]}, "b": 2.5})"));
  EXPECT_EQ(plain, nlohmann::json::parse(R"({"a": {"k": [true, null]}, "b": 2.5})"));
}

}  // namespace
