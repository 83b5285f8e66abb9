/*
 * Pins down which texts each number parser accepts and what it returns at the edges of its range.
 * The parsers differ on purpose: the integer ones refuse overflow, one floating-point parser
 * refuses infinity where the other returns it, and the cell parser also trims white space and
 * falls back to hexadecimal. A refusal is an empty optional, so zero stays a valid result.
 */
#include "text/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

using qv::text::graph_parse_f64;
using qv::text::parse_double;
using qv::text::parse_finite_double;
using qv::text::parse_i128_decimal;
using qv::text::parse_u64_decimal;

TEST(Numbers, UnsignedDecimal) {
  EXPECT_EQ(parse_u64_decimal("0"), 0u);
  EXPECT_EQ(parse_u64_decimal("+42"), 42u);
  EXPECT_EQ(parse_u64_decimal("18446744073709551615"), UINT64_MAX);
  // 18446744073709551616 is 2^64, one above the largest accepted value.
  for (const char* bad : {"", "+", "-1", " 1", "1 ", "18446744073709551616", "1_0", "++1", "0x1"}) {
    EXPECT_EQ(parse_u64_decimal(bad), std::nullopt) << bad;
  }
}

TEST(Numbers, SignedDecimalCoversTheWhole128BitRange) {
  // Shifting 128 one bits right by one gives 2^127 - 1 without signed overflow.
  const __int128 max = static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
  EXPECT_EQ(parse_i128_decimal("170141183460469231731687303715884105727"), max);
  // The minimum is written as -max - 1 because +2^127 does not fit the type.
  EXPECT_EQ(parse_i128_decimal("-170141183460469231731687303715884105728"), -max - 1);
  EXPECT_EQ(parse_i128_decimal("-7"), -7);
  EXPECT_EQ(parse_i128_decimal("+7"), 7);
  for (const char* bad : {"", "-", "+", "170141183460469231731687303715884105728", "-+1", "1.0", " 1"}) {
    EXPECT_EQ(parse_i128_decimal(bad), std::nullopt) << bad;
  }
}

TEST(Numbers, FiniteDouble) {
  EXPECT_EQ(parse_finite_double("2.5"), 2.5);
  EXPECT_EQ(parse_finite_double("1."), 1.0);
  EXPECT_EQ(parse_finite_double(".5"), 0.5);
  EXPECT_EQ(parse_finite_double("-1e3"), -1000.0);
  EXPECT_EQ(parse_finite_double("+1E-2"), 0.01);
  // Too small a number becomes zero and is accepted, whereas 1e309 below is too large and is
  // refused.
  EXPECT_EQ(parse_finite_double("1e-400"), 0.0);
  for (const char* bad : {"", ".", "e5", "1e", "1e+", "inf", "NaN", "infinity", "1e309", "0x10", " 1", "1,5"}) {
    EXPECT_EQ(parse_finite_double(bad), std::nullopt) << bad;
  }
}

TEST(Numbers, DoubleWithInfinityAndNan) {
  EXPECT_EQ(parse_double("-2.5e1"), -25.0);
  EXPECT_EQ(parse_double("inf"), HUGE_VAL);
  EXPECT_EQ(parse_double("-Infinity"), -HUGE_VAL);
  // Overflow keeps its sign and becomes infinity here.
  EXPECT_EQ(parse_double("1e309"), HUGE_VAL);
  EXPECT_EQ(parse_double("-1e309"), -HUGE_VAL);
  ASSERT_TRUE(parse_double("NaN").has_value());
  EXPECT_TRUE(std::isnan(*parse_double("+nan")));
  for (const char* bad : {"", "in", "infinit", "nan1", "--1", " 1", "1e"}) {
    EXPECT_EQ(parse_double(bad), std::nullopt) << bad;
  }
}

TEST(Numbers, CellNumberReadsDecimalThenHexadecimal) {
  const double inf = std::numeric_limits<double>::infinity();
  // Decimal wins when both readings are possible: "1e3" is 1000, not 0x1e3 = 483, and sixteen
  // digits starting with 8 are 8e15. "12abc" is no decimal, so it is read as 0x12abc = 76476.
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"  42 ", 42},
      {"\u00a042\u2003", 42},
      {"1e3", 1000},
      {"0x1F", 31},
      {"1f", 31},
      {"12abc", 76476},
      {"-ff", -255},
      {"0x-1", -1},
      {"0x0x10", 16},
      {"0X0X10", 16},
      {"abc", 2748},
      {"1e400", inf},
      {"-Infinity", -inf},
      {"+inf", inf},
      {"1.", 1},
      {"0x-8000000000000000", -9223372036854775808.0},
      {"8000000000000000", 8e15},
  };
  for (const auto& c : cases) EXPECT_EQ(graph_parse_f64(c.text), c.expected) << c.text;
  // NaN differs even from itself, so it cannot stand in the table compared with EXPECT_EQ.
  ASSERT_TRUE(graph_parse_f64("NaN").has_value());
  EXPECT_TRUE(std::isnan(*graph_parse_f64("NaN")));
  // "0X0x10": the "0x" strip runs first and finds none, so the remaining "0x10" is no hex number.
  for (const char* bad : {"", "   ", "12xyz", "1 2", "0x", "0X0x10", "0x8000000000000000", "-", "1_000", "0x+-1"}) {
    EXPECT_EQ(graph_parse_f64(bad), std::nullopt) << bad;
  }
}

}  // namespace
