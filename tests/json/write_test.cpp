/*
 * Compares written JSON with its expected text character by character, covering layout, escapes,
 * number forms and bytes that aren't UTF-8.
 */
#include "json/write.h"

#include "json/number_format.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace {

TEST(JsonWrite, PrettyLayoutKeepsKeyOrderAndEscapesOnlyWhatItMust) {
  // The ordered type is needed here because plain nlohmann::json sorts its keys and would put a
  // before z.
  nlohmann::ordered_json doc;
  doc["z"] = 1;
  doc["a"] = nlohmann::ordered_json::array({"x/y", "caf\xC3\xA9", "q\"\\\x01\n"});
  doc["empty"] = nlohmann::ordered_json::object();
  doc["none"] = nlohmann::ordered_json::array();
  doc["nested"] = {{"k", nullptr}};
  EXPECT_EQ(qv::json::dump_pretty(doc),
            "{\n"
            "  \"z\": 1,\n"
            "  \"a\": [\n"
            "    \"x/y\",\n"
            "    \"caf\xC3\xA9\",\n"
            "    \"q\\\"\\\\\\u0001\\n\"\n"
            "  ],\n"
            "  \"empty\": {},\n"
            "  \"none\": [],\n"
            "  \"nested\": {\n"
            "    \"k\": null\n"
            "  }\n"
            "}");
  EXPECT_EQ(qv::json::dump_compact(doc),
            "{\"z\":1,\"a\":[\"x/"
            "y\",\"caf\xC3\xA9\",\"q\\\"\\\\\\u0001\\n\"],\"empty\":{},\"none\":[],\"nested\":{\"k\":null}}");
}

TEST(JsonWrite, DoublesTakeTheShortestRoundTripForm) {
  struct Case {
    double value;
    const char* text;
  };
  // Whole values keep a trailing .0, which marks them as floating point. Plain digits run up to
  // 1e15 and an exponent takes over at 1e16; on the small side 1e-5 is still plain and 1e-7 is
  // not. JSON has no infinity or NaN, so both become null.
  const Case cases[] = {
      {1.0, "1.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e21, "1e21"},
      {1.5e300, "1.5e300"},
      {0.0001, "0.0001"},
      {1e-5, "0.00001"},
      {1e-7, "1e-7"},
      {123.456, "123.456"},
      {0.0, "0.0"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::json::format_double(c.value), c.text) << c.text;
}

TEST(JsonWrite, SinglePrecisionValuesKeepTheirShortForm) {
  // A direct conversion of 0.3f to double would print as 0.30000001192092896, so widening has to
  // choose a double whose shortest text is that of the float.
  EXPECT_EQ(qv::json::format_double(qv::json::widen_float_for_json(0.3f)), "0.3");
  EXPECT_EQ(qv::json::format_double(qv::json::widen_float_for_json(2.0f / 3.0f)), "0.6666667");
  EXPECT_EQ(qv::json::format_double(qv::json::widen_float_for_json(1.0f)), "1.0");
  EXPECT_EQ(qv::json::format_double(qv::json::widen_float_for_json(1e-7f)), "1e-7");
}

TEST(JsonWrite, InvalidUtf8IsReplacedNotThrown) {
  // The library's own dump throws on such bytes by default; here 0xFF becomes U+FFFD, written as
  // three bytes.
  EXPECT_EQ(qv::json::dump_compact(nlohmann::ordered_json("a\xFF")), "\"a\xEF\xBF\xBD\"");
}

}  // namespace
