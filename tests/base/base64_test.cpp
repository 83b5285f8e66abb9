#include "base/base64.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Base64, EncodesTheStandardVectorsWithPadding) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}, {std::string("\0\xff", 2), "AP8="},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64_encode(bytes), text) << text;
}

TEST(Base64, InputsLongerThanOneChunkJoinSeamlessly) {
  const std::string bytes(3 * (1u << 20) + 4, 'a');  // one chunk, a whole group and one byte more
  std::string expected;
  for (std::size_t i = 0; i < (1u << 20) + 1; ++i) expected += "YWFh";
  expected += "YQ==";
  EXPECT_EQ(base64_encode(bytes), expected);
}

}  // namespace
}  // namespace qv
