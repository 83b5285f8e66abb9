/*
 * Checks Base64 in both directions: encoding against known texts and across the encoder's chunk
 * boundary, decoding by round trip and by the exact message for each kind of refused input.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(Base64, EncodesTheStandardVectorsWithPadding) {
  // The last case passes its length explicitly, because a zero byte would otherwise end the
  // string.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff", 2), "AP8="},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64_encode(bytes), text) << text;
}

TEST(Base64, InputsLongerThanOneChunkJoinSeamlessly) {
  const std::string bytes(3 * (1u << 20) + 4, 'a');  // one chunk, a whole group and one byte more
  std::string expected;
  // The input is 1048576 groups of three, one more group and a single byte: 1048577 times "YWFh",
  // then "YQ==". Padding inside the text would mean a chunk was cut off a group boundary.
  for (std::size_t i = 0; i < (1u << 20) + 1; ++i) expected += "YWFh";
  expected += "YQ==";
  EXPECT_EQ(base64_encode(bytes), expected);
}

TEST(Base64Decode, AcceptsOnlyCanonicalStandardBase64) {
  const std::string decodable[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\xfe", 3)};
  for (const std::string& bytes : decodable) {
    EXPECT_EQ(base64_decode(base64_encode(bytes)).value(), bytes);
  }
  // Length is checked before symbols, so "Zm9v" with a newline reports length 5. Symbols are named
  // by byte value: 104 is "h", whose low four bits (100001) are not zero.
  const std::pair<std::string, std::string> refused[] = {
      {"Zm9", "invalid length 3: Base64 comes in groups of four symbols"},
      {"Zg", "invalid length 2: Base64 comes in groups of four symbols"},
      {"Zm9v\n", "invalid length 5: Base64 comes in groups of four symbols"},
      {"Zm 9", "invalid symbol 32 at offset 2"},
      {"Zm-_", "invalid symbol 45 at offset 2"},  // the URL-safe alphabet is not standard
      {"Zg=a", "invalid padding at offset 2"},
      {"====", "invalid padding at offset 0"},
      {"Z===", "invalid padding at offset 1"},
      {"Zh==", "invalid symbol 104 at offset 1"},  // unused bits set: not the canonical form of "f"
      {"Zm9=", "invalid symbol 57 at offset 2"},
  };
  for (const auto& [text, message] : refused) {
    const auto decoded = base64_decode(text);
    EXPECT_EQ(decoded.ok() ? "ok" : decoded.error(), message) << text;
  }
}

}  // namespace
}  // namespace qv
