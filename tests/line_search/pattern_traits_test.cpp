#include "line_search/pattern_traits.h"

#include <gtest/gtest.h>

namespace qv::line_search {
namespace {

// The members of each place of a fixed rest, as text.
using Rest = std::optional<std::vector<std::string>>;

Rest members(const std::optional<std::vector<std::bitset<256>>>& rest) {
  if (!rest) return std::nullopt;
  std::vector<std::string> places;
  for (const auto& place : *rest) {
    std::string bytes;
    for (unsigned b = 0; b < 256; ++b) {
      if (place.test(b)) bytes += static_cast<char>(b);
    }
    places.push_back(bytes);
  }
  return places;
}

// A rest is fixed only when every byte of it is told by the pattern's text alone; whatever could
// take more or fewer bytes, or a byte the reading is unsure of, leaves it to the engine.
TEST(FixedRests, OnlyRunsOfSingleBytesTheTextSpellsOut) {
  const std::vector<std::pair<std::string, std::vector<Rest>>> cases = {
      {"duration_ms=[0-9]|x1", {std::vector<std::string>{"0123456789"}, std::vector<std::string>{}}},
      {"a\\.b[c-e]", {std::vector<std::string>{".", "b", "cde"}}},
      {"id=[]x-]|q[\\]\\-]", {std::vector<std::string>{"-]x"}, std::vector<std::string>{"-]"}}},
      {"caf\xC3\xA9 x", {std::vector<std::string>{}}},
      {"a\xC3\xA9[b]", {std::vector<std::string>{"b"}}},
      // Repetitions, any character, groups, anchors, shorthand, negated or non-ASCII classes,
      // escaped letters and a trailing backslash.
      {"ab+|ab*c|ab{2}x", {std::nullopt, std::nullopt, std::nullopt}},
      {"a.|a(b)|a$|a^", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"a\\d|a[\\d]|a[^b]|a[\xC3\xA9]", {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"a\\x41|a\\b|a\\", {std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& [pattern, expected] : cases) {
    const PatternTraits traits = read_pattern_traits(pattern);
    ASSERT_EQ(traits.fixed_rests.size(), traits.literal_prefixes.size()) << pattern;
    std::vector<Rest> got;
    for (const auto& rest : traits.fixed_rests) got.push_back(members(rest));
    EXPECT_EQ(got, expected) << pattern;
  }
  // No rests without a prefix for every alternative, nor where the alternatives cannot be told.
  EXPECT_TRUE(read_pattern_traits("foo|[ab]c").fixed_rests.empty());
  EXPECT_TRUE(read_pattern_traits("a[[:digit:]]").fixed_rests.empty());
}

}  // namespace
}  // namespace qv::line_search
