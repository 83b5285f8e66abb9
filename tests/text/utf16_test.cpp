/*
 * Converts offsets between UTF-8 bytes and UTF-16 units, including offsets inside a character.
 */
#include "text/utf16.h"

#include <gtest/gtest.h>

namespace qv::text {
namespace {

// a, U+00E9 (2 bytes), U+1F600 (4 bytes), b: 8 bytes, 5 UTF-16 units.
const std::string_view kMixed =
    "a\xC3\xA9\xF0\x9F\x98\x80"
    "b";

TEST(Utf16, ByteToUnitsFallsBackToTheCharacterStart) {
  // Byte 5 lies inside the emoji, which starts after 2 units; 100 is capped at the end.
  const std::pair<uint64_t, uint64_t> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {5, 2}, {7, 4}, {8, 5}, {100, 5}};
  for (const auto& [byte, units] : cases) EXPECT_EQ(utf16_offset_of_byte(kMixed, byte), units) << byte;
}

TEST(Utf16, UnitsToByteMovesToTheCharacterEnd) {
  // Unit 3 splits the surrogate pair, so it moves to byte 7.
  const std::pair<uint64_t, uint64_t> cases[] = {{0, 0}, {1, 1}, {2, 3}, {3, 7}, {4, 7}, {5, 8}, {9, 8}};
  for (const auto& [units, byte] : cases) EXPECT_EQ(byte_offset_of_utf16(kMixed, units), byte) << units;
}

}  // namespace
}  // namespace qv::text
