/*
 * Checks the conversions between numbers and text: 128-bit and big integers read and written in a
 * named base, digit grouping, and plain notation for doubles. Parsing gives an optional, and the
 * tests turn an empty one into "none" so that one table can hold values and refusals. Widths are
 * given in bits and become digit counts by rounding up, which ties the padding, inferred-width and
 * limit checks together.
 */
#include "expressions/value_numbers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qv::expressions {
namespace {

// Going through decimal text lets the tables state 128-bit results, which have no literal form;
// width 0 asks for no padding.
std::string i128_text(std::optional<Int128> value) { return value ? format_with_base(*value, "decimal", 0) : "none"; }

// Blanks around the text go first, then the prefix as often as it repeats: " 0x0x1F " loses both
// 0x and leaves 1F, which is 31.
TEST(ParseWithBase, StripsRepeatedPrefixesOfTheBaseOnly) {
  const struct {
    const char* text;
    const char* base;
    const char* expected;
  } cases[] = {
      {" 0x0x1F ", "hex", "31"},
      {"0X0x1F", "hex", "none"},  // "0x" goes before "0X" is looked at
      {"-ff", "hex", "-255"},
      {"&b101", "binary", "5"},
      {"0b1", "hex", "177"},  // a binary prefix is hexadecimal digits in base "hex"
      {"1_000", "decimal", "none"},
      {"+42", "octal", "42"},  // unknown base names read decimal
      {"", "decimal", "none"},
      {"-", "decimal", "none"},
      {"170141183460469231731687303715884105727", "decimal", "170141183460469231731687303715884105727"},
      {"170141183460469231731687303715884105728", "decimal", "none"},  // 2^127
      {"-170141183460469231731687303715884105728", "decimal", "-170141183460469231731687303715884105728"},
  };
  for (const auto& c : cases) EXPECT_EQ(i128_text(parse_with_base(c.text, c.base)), c.expected) << c.text;
}

TEST(StripPrefixAndBase, RemovesOnePrefixAndInfersBits) {
  EXPECT_EQ(strip_prefix_and_base("0x").rest, "");
  EXPECT_EQ(strip_prefix_and_base("0x").radix, 16u);
  // Just one prefix goes, unlike in parse_with_base: &B is removed and sets radix 2, while the
  // following 0b stays in the rest.
  EXPECT_EQ(strip_prefix_and_base(" &B0b1 ").rest, "0b1");
  EXPECT_EQ(strip_prefix_and_base(" &B0b1 ").radix, 2u);
  EXPECT_EQ(strip_prefix_and_base("x").rest, "x");
  EXPECT_EQ(strip_prefix_and_base("x").radix, std::nullopt);

  // Leading zeros count towards the width: 00FF has four digits of 4 bits, so 16. The prefix
  // decides here although the base name says decimal. Plain decimal text has no width, given as 0.
  EXPECT_EQ(big_inferred_bits("0x00FF", "decimal"), 16u);
  EXPECT_EQ(big_inferred_bits("1010", "binary"), 4u);
  EXPECT_EQ(big_inferred_bits("ff", "hex"), 8u);
  EXPECT_EQ(big_inferred_bits("255", "decimal"), 0u);
}

TEST(BigValues, ReadByPrefixOrBaseAndWrittenWithTheInferredWidth) {
  // Shows the value in hexadecimal whatever base it was read in, so the expected texts below are
  // not echoes of the input.
  const auto big = [](std::string_view text, std::string_view base) {
    const auto value = parse_big(text, base);
    return value ? value->to_string(16) : "none";
  };
  EXPECT_EQ(big("0xFF", "decimal"), "FF");
  EXPECT_EQ(big("ff", "hex"), "FF");
  EXPECT_EQ(big("ff", "decimal"), "none");
  EXPECT_EQ(big("&b101", "decimal"), "5");
  EXPECT_EQ(big("DEAD_BEEF", "hex"), "DEADBEEF");
  EXPECT_EQ(big("+12", "decimal"), "C");
  for (const char* bad : {"-5", "+", "", "_1", "1.5", "0x", "1 2"}) EXPECT_EQ(big(bad, "decimal"), "none") << bad;

  const text::BigInteger v(255);
  EXPECT_EQ(format_big(v, "octal", 0, 0), "FF");  // unknown names write hexadecimal
  EXPECT_EQ(format_big(v, "decimal", 16, 0), "255");
  EXPECT_EQ(format_big(v, "hex", 0, 16), "00FF");
  // 12 bits make 12 / 4 = 3 hexadecimal digits, while the inferred 16 would have made four.
  EXPECT_EQ(format_big(v, "hex", 12, 16), "0FF");  // an explicit width wins over the inferred one
  EXPECT_EQ(format_big(v, "binary", 0, 10), "0011111111");
  EXPECT_EQ(format_big(v, "binary", 4, 0), "11111111");  // never cut
  // An unknown base name is measured as hexadecimal: 262,141 / 4 rounds up to 65,536 digits, one
  // over the limit. Decimal is never padded, so the same width fits.
  EXPECT_FALSE(big_padding_fits("octal", 262'141));
  EXPECT_TRUE(big_padding_fits("decimal", 262'141));
}

TEST(FormatWithBase, PadsToTheWidthInBits) {
  EXPECT_EQ(format_with_base(255, "hex", 16), "00FF");
  EXPECT_EQ(format_with_base(255, "hex", 0), "FF");
  EXPECT_EQ(format_with_base(255, "hex", 9), "0FF");
  EXPECT_EQ(format_with_base(5, "binary", 8), "00000101");
  // Negative values are written outside decimal as their 128-bit two's complement pattern, so -1
  // gives 32 F digits or 128 ones, even when the asked width is smaller.
  EXPECT_EQ(format_with_base(-1, "hex", 0), std::string(32, 'F'));
  EXPECT_EQ(format_with_base(-1, "binary", 4), std::string(128, '1'));
  EXPECT_EQ(format_with_base(-5, "decimal", 64), "-5");
  // The lowest value is built by an unsigned shift, because its magnitude 2^127 does not fit the
  // signed type.
  EXPECT_EQ(format_with_base(static_cast<Int128>(static_cast<UInt128>(1) << 127), "decimal", 0),
            "-170141183460469231731687303715884105728");

  EXPECT_EQ(format_with_base_u64(0xBC, "hex", 8), "BC");
  EXPECT_EQ(format_with_base_u64(3, "binary", 5), "00011");
  EXPECT_EQ(format_with_base_u64(UINT64_MAX, "decimal", 99), "18446744073709551615");

  // The limit is 65,535 digits, not bits: hexadecimal reaches it at 65,535 * 4 = 262,140 bits, and
  // one bit more needs another digit.
  EXPECT_TRUE(padding_fits("binary", 65'535));
  EXPECT_FALSE(padding_fits("binary", 65'536));
  EXPECT_TRUE(padding_fits("hex", 262'140));
  EXPECT_FALSE(padding_fits("hex", 262'141));
  EXPECT_TRUE(padding_fits("decimal", INT32_MAX));
}

TEST(InsertEveryNth, GroupsFromEitherEnd) {
  // Counting from the right leaves the short group in front: efg, bcd, then a. From the left the
  // short group comes last.
  EXPECT_EQ(insert_every_nth("abcdefg", "-", 3, "right"), "a-bcd-efg");
  EXPECT_EQ(insert_every_nth("abcdefg", "-", 3, "left"), "abc-def-g");
  // Eight characters divide evenly by 4, so no separator may appear before the first group.
  EXPECT_EQ(insert_every_nth("abcdefgh", "-", 4, "right"), "abcd-efgh");
  EXPECT_EQ(insert_every_nth("abcdefgh", "-", 4, "Right"), "abcd-efgh");
  EXPECT_EQ(insert_every_nth("a", "-", 1, "left"), "a");
  EXPECT_EQ(insert_every_nth("", "-", 1, "left"), "");
  EXPECT_EQ(insert_every_nth("h\u00E9llo", ":", 2, "left"), "h\u00E9:ll:o");  // characters, not bytes
}

TEST(InsertThousandsSep, GroupsTheIntegerPart) {
  EXPECT_EQ(insert_thousands_sep("1000"), "1,000");
  EXPECT_EQ(insert_thousands_sep("100"), "100");
  // The sign and the fraction stay out of the grouping: only 12345 is split.
  EXPECT_EQ(insert_thousands_sep("-12345.678"), "-12,345.678");
  EXPECT_EQ(insert_thousands_sep("-1234567.5"), "-1,234,567.5");
}

TEST(FloatTexts, ShortestFormWithoutExponent) {
  EXPECT_EQ(format_shortest(1e20), "100000000000000000000");
  EXPECT_EQ(format_shortest(0.1), "0.1");
  EXPECT_EQ(format_shortest(1.0), "1");
  EXPECT_EQ(format_shortest(-2.5), "-2.5");
  EXPECT_EQ(format_shortest(1e-7), "0.0000001");
  EXPECT_EQ(format_shortest(HUGE_VAL), "inf");
  EXPECT_EQ(format_shortest(-HUGE_VAL), "-inf");
  EXPECT_EQ(format_shortest(NAN), "NaN");
  EXPECT_EQ(format_fixed(3.14159, 2), "3.14");
  EXPECT_EQ(format_fixed(3.14159, 0), "3");
  EXPECT_EQ(format_fixed(1.5, 3), "1.500");
  // 1e300 has 301 digits before the point; the point itself and 65,535 decimals follow, so the
  // long result must not be cut by a fixed buffer.
  EXPECT_EQ(format_fixed(1e300, 65'535).size(), 301u + 1 + 65'535);
}

}  // namespace
}  // namespace qv::expressions
