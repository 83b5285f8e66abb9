/*
 * Tests UTF-8 validation, repair, encoding and quoting. Validation and repair are checked against
 * each other on the same inputs, and the last test places multi-byte and invalid bytes at many
 * positions, because long ASCII runs are handled in strides.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

namespace {

using qv::text::debug_quote;
using qv::text::is_valid_utf8;
using qv::text::lossy_utf8;

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // truncated three-byte sequence: one replacement
      {"\xE2\x82"
       "x",
       r + "x"},
      {"\xC0\xAF", r + r},          // overlong lead bytes are invalid on their own
      {"\xED\xA0\x80", r + r + r},  // surrogate code point
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.input), c.expected) << c.input;
    // Text is valid exactly when the repair leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.input;
  }
}

TEST(AppendUtf8, WritesTheShortestFormAtEachLengthBoundary) {
  struct Case {
    uint32_t cp;
    std::string expected;
  };
  // Neighbouring values sit on either side of a length change: 0x7F takes one byte, 0x80 two,
  // 0x7FF two, 0x800 three, 0x10000 four.
  const Case cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    // The leading "x" shows that the function appends and does not overwrite.
    std::string out = "x";
    qv::text::append_utf8(out, c.cp);
    EXPECT_EQ(out, "x" + c.expected) << std::hex << c.cp;
  }
}

TEST(DebugQuote, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(debug_quote("results.bin"), "\"results.bin\"");
  EXPECT_EQ(debug_quote("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\u{1}\"");
  EXPECT_EQ(debug_quote("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
}

}  // namespace

TEST(Utf8, AsciiRunsOfAnyLengthAroundOtherBytes) {
  // Nineteen is one 16-byte stride and a tail of three.
  const std::string ascii(19, 'a');
  EXPECT_EQ(qv::text::ascii_prefix_length(ascii + "\xC3\xA9" + ascii), 19u);
  EXPECT_EQ(qv::text::ascii_prefix_length(ascii), 19u);
  EXPECT_TRUE(qv::text::is_valid_utf8(ascii + "\xC3\xA9" + ascii + "\xF0\x9F\x98\x80"));
  // The lead byte at the very end lacks its continuation byte.
  EXPECT_FALSE(qv::text::is_valid_utf8(ascii + ascii + "\xC3"));
  EXPECT_FALSE(qv::text::is_valid_utf8(ascii + "\xFF" + ascii));
  // Wherever a non-ASCII byte falls in and around the 64- and 16-byte strides and the last sixteen bytes.
  for (const size_t size : {1, 15, 16, 17, 31, 33, 79, 150}) {
    const std::string ascii_text(size, 'a');
    for (size_t at = 0; at < ascii_text.size(); ++at) {
      std::string text = ascii_text;
      text[at] = '\xFF';
      EXPECT_FALSE(qv::text::is_valid_utf8(text)) << size << " at " << at;
      // Swapping one byte for a two-byte character makes the text one byte longer, and at some
      // positions the character straddles a stride's edge; it must still count as valid.
      EXPECT_TRUE(qv::text::is_valid_utf8(text.replace(at, 1, "\xC3\xA9"))) << size << " at " << at;
    }
  }
}
