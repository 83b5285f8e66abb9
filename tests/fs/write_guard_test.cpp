/*
 * Tests path rules that work on text alone: collapsing dots and slashes, and deciding whether one
 * path lies under another.
 */
#include "fs/write_guard.h"

#include <gtest/gtest.h>

namespace {

TEST(LexicalNormalize, FollowsTheTextOfThePathOnly) {
  // A parent step at the root vanishes, while a relative path keeps the steps it can't cancel: in
  // a/../../b the first cancels a and the second stays.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/./b//c/", "/a/b/c"}, {"/a/b/../c", "/a/c"},  {"/../x", "/x"}, {"/..", "/"}, {"a/../../b", "../b"},
      {"../../x", "../../x"},   {"./a", "a"},           {".", ""},       {"", ""},     {"/", "/"},
      {"//a//", "/a"},          {"a/b/../../..", ".."},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(qv::write_guard::lexical_normalize(input).string(), expected) << input;
  }
}

TEST(StartsWithComponents, ComparesWholeComponents) {
  EXPECT_TRUE(qv::write_guard::starts_with_components("/tmp/a", "/tmp"));
  EXPECT_TRUE(qv::write_guard::starts_with_components("/tmp", "/tmp"));
  EXPECT_FALSE(qv::write_guard::starts_with_components("/tmpx/a", "/tmp"));
  EXPECT_TRUE(qv::write_guard::starts_with_components("/x", "/"));
  EXPECT_FALSE(qv::write_guard::starts_with_components("/x", "reports"));
  EXPECT_FALSE(qv::write_guard::starts_with_components("/x", ""));
}

}  // namespace
