/*
 * Checks big integer arithmetic at the points where a value leaves one width for another: past 64
 * bits, past 128 bits and past the range of a double. Most expected values are built from
 * hexadecimal text, so parsing underlies the other tests, and a fault there can show up in all of
 * them.
 */
#include "text/big_integer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using qv::text::BigInteger;

// Dereferences the parse result without a check, so pass only valid base-16 digits; refusals are
// tested through parse_digits itself.
BigInteger hex(const std::string& digits) { return *BigInteger::parse_digits(digits, 16); }

TEST(BigInteger, ParsesDigitsOfARadix) {
  EXPECT_EQ(hex("ff"), BigInteger(255));
  EXPECT_EQ(hex("F_F"), BigInteger(255));
  EXPECT_EQ(*BigInteger::parse_digits("1_0_1", 2), BigInteger(5));
  // An underscore may separate digits but not lead.
  for (const char* bad : {"", "_1", "g", "1 2", "12_x", "_"}) {
    EXPECT_FALSE(BigInteger::parse_digits(bad, 16)) << bad;
  }
  EXPECT_FALSE(BigInteger::parse_digits("102", 2));
}

TEST(BigInteger, ComparesExactlyAcrossInlineAndLargeValues) {
  const BigInteger huge = hex("1" + std::string(40, '0'));  // 2^160
  const BigInteger huge_plus_one = hex("1" + std::string(39, '0') + "1");
  const BigInteger padded = hex(std::string(30, '0') + "7");  // large form, small value
  EXPECT_LT(huge, huge_plus_one);
  EXPECT_LT(huge.negated(), BigInteger(-1));
  EXPECT_EQ(padded, BigInteger(7));
  // 2^63 does not fit int64_t; a negation that wrapped would give INT64_MIN again and fail here.
  EXPECT_LT(BigInteger(INT64_MIN), BigInteger(INT64_MIN).negated());
  EXPECT_EQ(BigInteger(static_cast<__int128>(1) << 100), hex("1" + std::string(25, '0')));
  EXPECT_EQ(BigInteger(0).negated().sign(), 0);
  EXPECT_EQ(huge.negated().sign(), -1);
}

TEST(BigInteger, ConvertsToTheNearestDouble) {
  EXPECT_EQ(hex("1" + std::string(40, '0')).to_double(), std::ldexp(1.0, 160));
  // 2^64 + 2^11 lies exactly between two doubles and rounds to the even one; one more bit
  // below decides upwards.
  EXPECT_EQ(hex("10000000000000800").to_double(), std::ldexp(1.0, 64));
  // Doubles near 2^80 lie 2^28 apart. The value is 2^80 + 2^27 + 1, just past the midpoint, so it
  // rounds up.
  EXPECT_EQ(hex("100000000000008000001").to_double(), std::ldexp(1.0, 80) + std::ldexp(1.0, 28));
  EXPECT_EQ(hex("1" + std::string(300, '0')).to_double(), HUGE_VAL);
  EXPECT_EQ(hex("1" + std::string(300, '0')).negated().to_double(), -HUGE_VAL);
}

TEST(BigInteger, WritesDigitsAndConvertsWithinRanges) {
  const BigInteger wide = hex("1" + std::string(32, '0')) - BigInteger(1);  // 2^128 - 1
  EXPECT_EQ(wide.to_string(16), std::string(32, 'F'));
  EXPECT_EQ(BigInteger(-5).to_string(2), "-101");
  EXPECT_EQ(BigInteger(0).to_string(), "0");
  EXPECT_EQ(wide.bit_length(), 128u);
  EXPECT_FALSE(wide.to_i128());
  // Halving 2^128 - 1 gives 2^127 - 1, the largest __int128.
  EXPECT_EQ(*wide.shifted_right(1).to_i128(), static_cast<__int128>((static_cast<unsigned __int128>(1) << 127) - 1));
  EXPECT_EQ(*hex("FFFFFFFFFFFFFFFF").to_u64(), UINT64_MAX);
  EXPECT_FALSE(hex("10000000000000000").to_u64());
  EXPECT_FALSE(BigInteger(-1).to_u64());
  EXPECT_EQ(BigInteger(INT64_MAX) + BigInteger(1), hex("8000000000000000"));
  EXPECT_EQ(BigInteger(INT64_MIN) * BigInteger(-1), hex("8000000000000000"));
  EXPECT_EQ(wide.negated() & BigInteger(0xFF), BigInteger(1));  // two's complement of -(2^128 - 1)
}

}  // namespace
