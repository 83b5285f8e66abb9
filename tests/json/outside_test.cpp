/*
 * Exercises the limit of 128 nesting levels in both directions: parsing deeper text returns an
 * error, while writing a deeper tree throws.
 */
#include "json/outside.h"

#include "json/write.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace qv::json {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(OutsideJson, NestingIsCountedOutsideStrings) {
  EXPECT_TRUE(nesting_within(nested(128)));
  EXPECT_FALSE(nesting_within(nested(129)));
  // The escaped quote doesn't end the string, so its brackets stay uncounted and the depth is
  // three: object, array, object.
  EXPECT_TRUE(nesting_within(R"({"a": "[[[[\"[[[", "b": [{}]})", 3));
  EXPECT_FALSE(nesting_within(R"({"a": [{"b": [1]}]})", 3));
  // Surplus closers must not upset the count; the one opener after them still makes a depth of 1.
  EXPECT_TRUE(nesting_within("]]]]{", 1)) << "not JSON, but shallow";
}

TEST(OutsideJson, ParsingRefusesDeepTextBeforeBuildingATree) {
  EXPECT_EQ(parse_outside(nested(100'000)).error(), "JSON nests deeper than 128 levels");
  EXPECT_EQ(parse_outside(nested(128)).value().size(), 1u);
  EXPECT_EQ(parse_outside(R"({"k": [1, "x"]})").value(), nlohmann::json::parse(R"({"k": [1, "x"]})"));
  EXPECT_FALSE(parse_outside("{\"k\": ").ok());
}

TEST(OutsideJson, WritingRefusesTreesDeeperThanTheLimit) {
  nlohmann::json deep = nlohmann::json::array();
  // One empty array wrapped 127 times gives exactly 128 levels, and the extra wrap below crosses
  // the limit.
  for (int i = 1; i < 128; ++i) deep = nlohmann::json::array({std::move(deep)});
  EXPECT_EQ(dump_compact(deep), nested(128));
  deep = nlohmann::json::array({std::move(deep)});
  EXPECT_THROW(dump_compact(deep), std::length_error);
  EXPECT_THROW(dump_pretty(deep), std::length_error);
}

}  // namespace
}  // namespace qv::json
