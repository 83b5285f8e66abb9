/*
 * Checks the version digit 4, the variant digit 8 to b, and that two calls differ.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

#include <regex>

TEST(RandomUuid, IsFreshVersion4InLowerCaseHyphenatedForm) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::string a = qv::random_uuid_v4();
  EXPECT_TRUE(std::regex_match(a, form)) << a;
  EXPECT_NE(a, qv::random_uuid_v4());
}
