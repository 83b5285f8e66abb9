/*
 * Pins the text results of the number transformations: base changes, float bit patterns, shifts
 * and masks, bit fields, byte order, number formatting and formulas. The cases are rows of kind,
 * parameters, value and expected text, which expect_cases runs through applied one by one, so a
 * failing row does not stop the rest. Parameters that a row leaves out take their defaults, and
 * those differ by kind: a missing amount shifts by one bit but swaps groups of four bytes.
 * "<unchanged>" means that the transformation gave no new value, which is not the same as giving
 * an equal one.
 */
#include "transformation_support.h"

#include <gtest/gtest.h>

namespace qv::regex_analysis::transformation {
namespace {

using model::ActionType;
using T = ActionType;

// Negative decimals are written as 128-bit two's complement, so -1 gives 32 F digits. In octal,
// 128 bits take 43 digits with only two bits in the first, so -8 is a 3, 41 sevens and a 0. The
// formatter's bound concerns digits, not bits: 262140 bits make 65535 hexadecimal digits and pass,
// while 65536 binary digits do not.
TEST(NumericActions, BaseConversions) {
  expect_cases({
      {T::Dec2Hex, {}, "255", "FF"},
      {T::Dec2Hex, {.bit_width = 16}, "255", "00FF"},
      {T::Dec2Hex, {}, "-1", std::string(32, 'F')},
      {T::Dec2Hex, {}, "12abc", "<unchanged>"},
      {T::Dec2Hex, {.input_base = "binary"}, "0b1111", "F"},
      {T::Dec2Bin, {.bit_width = 8}, "5", "00000101"},
      {T::Hex2Dec, {}, "0xff", "255"},
      {T::Hex2Dec, {}, "&hFF", "255"},
      {T::Hex2Dec, {}, "ff", "255"},
      {T::Hex2Dec, {.output_base = "binary"}, "A", "1010"},
      {T::Hex2Bin, {.bit_width = 6}, "5", "000101"},
      {T::Bin2Dec, {}, "0b1010", "10"},
      {T::Bin2Hex, {}, "11111111", "FF"},
      {T::Oct2Dec, {}, "0o17", "15"},
      {T::Oct2Dec, {}, "0O0o17", "<unchanged>"},  // "0o" goes first, so "0o17" is left
      {T::Oct2Dec, {}, "-17", "-15"},
      {T::Oct2Dec, {}, "8", "<unchanged>"},
      {T::Dec2Oct, {}, "8", "10"},
      {T::Dec2Oct, {}, "-8", "3" + std::string(41, '7') + "0"},
      // Padding beyond the formatter's bound is refused, not built.
      {T::Dec2Bin, {.bit_width = 65'536}, "1", "<unchanged>"},
      {T::Dec2Hex, {.bit_width = 262'140}, "1", std::string(65'534, '0') + "1"},
  });
}

// Separators, a prefix and other characters that are not hexadecimal are dropped before the digits
// are counted, which is why "zz" is reported as an empty string. A wrong count gives an ERR text
// as the new value, not "<unchanged>". C0200000 reads as sign 1, exponent 128 and fraction 0.25,
// so -1.25 * 2 = -2.5.
TEST(NumericActions, FloatBits) {
  expect_cases({
      {T::HexToFloat, {}, "0x3F80_0000", "1"},
      {T::HexToFloat, {}, "40 49 0F DB", "3.1415927"},
      {T::HexToFloat, {}, "C0200000", "-2.5"},
      {T::HexToFloat, {}, "7F800000", "inf"},
      {T::HexToFloat, {}, "7FC00000", "NaN"},
      {T::HexToFloat, {}, "1", "0.000000000000000000000000000000000000000000001"},  // fills the low bits
      {T::HexToFloat, {.bit_width = 64}, "3FF0000000000000", "1"},
      {T::HexToFloat, {}, "123456789", "ERR:hexToFloat: expected up to 8 hex chars, got \"123456789\""},
      {T::HexToFloat, {}, "zz", "ERR:hexToFloat: expected up to 8 hex chars, got \"\""},
      {T::HexToFloat,
       {.bit_width = 64},
       "0x" + std::string(17, 'A'),
       "ERR:hexToFloat: expected up to 16 hex chars, got \"" + std::string(17, 'A') + "\""},
      {T::FloatToHex, {}, "abc", "<unchanged>"},
      {T::FloatToHex, {}, "-2", "C0000000"},
      {T::FloatToHex, {}, " 1 ", "3F800000"},
      {T::FloatToHex, {}, "0", "00000000"},
      {T::FloatToHex, {.bit_width = 64}, "1", "3FF0000000000000"},
  });
}

// Left shifts are not cut at 128 bits: 32 F digits shifted by one give 33 digits. An inversion
// needs a width, which comes from bit_width or from the digits written: 0x0F has two digits, so
// eight bits flip and give F0, or 240. A plain decimal 5 gives 0, its lowest bit inverted.
// Operands that cannot be read and negative values to shift left are refused, but a missing mask
// counts as 0.
TEST(NumericActions, ShiftsAndBitwiseOnValuesOfAnySize) {
  expect_cases({
      {T::LeftShift, {.amount = 4, .output_base = "hex"}, "0x1", "10"},
      {T::LeftShift, {.amount = 4, .output_base = "hex"}, "0xFF", "FF0"},
      {T::LeftShift, {}, "3", "6"},
      {T::RightShift, {.amount = 8}, "256", "1"},
      {T::RightShift, {.amount = 4, .output_base = "hex"}, "0xFF00", "0FF0"},  // four digits inferred
      {T::RightShift, {.amount = -1}, "12345", "0"},
      {T::LeftShift, {.output_base = "binary", .bit_width = 8}, "1", "00000010"},
      {T::LeftShift,
       {.input_base = "hex", .output_base = "hex"},
       "ffffffffffffffffffffffffffffffff",
       "1" + std::string(31, 'F') + "E"},
      {T::LeftShift, {}, "-1", "<unchanged>"},
      {T::LeftShift, {}, "1_000", "2000"},
      {T::BitwiseAnd, {.text = "0x3C", .output_base = "hex"}, "0x0F", "0C"},
      {T::BitwiseAnd, {.text = "0x3C"}, "0x0F", "12"},
      {T::BitwiseOr, {.text = "0b1000", .output_base = "binary"}, "0b0011", "1011"},
      {T::BitwiseXor, {.text = "ff", .input_base = "hex", .output_base = "hex"}, "0f", "F0"},
      {T::BitwiseAnd, {}, "5", "0"},
      {T::BitwiseOr, {.text = "x"}, "5", "<unchanged>"},
      {T::BitwiseNot, {.output_base = "hex"}, "0x0F", "F0"},
      {T::BitwiseNot, {}, "0x0F", "240"},
      {T::BitwiseNot, {}, "5", "0"},
      {T::BitwiseNot, {.bit_width = 4}, "0xFF", "0"},
      {T::BitwiseNot, {.output_base = "hex", .bit_width = 12}, "5", "FFA"},
      {T::BitwiseNot, {.bit_width = INT32_MAX}, "5", "<unchanged>"},
  });
  // Any amount above the bound shifts by 65536 bits.
  const std::string shifted = applied(T::LeftShift, {.amount = 70'000, .output_base = "binary"}, "1");
  EXPECT_EQ(shifted, "1" + std::string(65'536, '0'));
}

// For BitField, start is the low bit and amount the high bit, both included: bits 4 to 11 of
// 0xABCD are BC. Without an amount the field ends at bit 7, so 0x1FF gives 255. SignExtend takes
// bit_width as the source width: in 127 bits the top bit of 0x4000... is set, so 2^126 becomes
// 2^126 - 2^127 = -2^126. Without a width only the lowest bit counts, so 1 becomes -1 and 2
// becomes 0.
TEST(NumericActions, BitFieldsSignAndCounts) {
  expect_cases({
      {T::BitField, {.amount = 11, .start = 4, .output_base = "hex"}, "0xABCD", "BC"},
      {T::BitField, {.start = 64, .output_base = "hex"}, "0xABCD", "0"},  // high below low: one bit
      {T::BitField, {.start = 64}, "0xABCD", "0"},
      {T::BitField, {}, "0x1FF", "255"},  // "0x" read as hexadecimal although the base is decimal
      {T::BitField, {.amount = 1, .start = 3, .output_base = "binary"}, "8", "1"},
      {T::BitField, {.amount = 63}, "-1", "18446744073709551615"},
      {T::BitField, {.amount = 70'000, .output_base = "binary"}, "1", "<unchanged>"},
      {T::SignExtend, {.bit_width = 8}, "0x80", "-128"},
      {T::SignExtend, {.bit_width = 8}, "0x7F", "127"},
      {T::SignExtend, {.bit_width = 8}, "0xFF", "-1"},
      {T::SignExtend, {}, "1", "-1"},
      {T::SignExtend, {}, "2", "0"},
      {T::SignExtend, {.output_base = "hex", .bit_width = 4}, "F", std::string(32, 'F')},
      {T::SignExtend, {.bit_width = 200}, "-5", "-5"},
      {T::SignExtend,
       {.bit_width = 127},
       "0x40000000000000000000000000000000",
       "-85070591730234615865843651857942052864"},
      {T::SignExtend, {}, "xyz", "<unchanged>"},
      {T::Popcount, {}, "255", "8"},
      {T::Popcount, {}, "-1", "128"},
      {T::Popcount, {}, "0xF0F0", "8"},  // read as hexadecimal when decimal fails
      {T::Popcount, {.output_base = "binary", .bit_width = 8}, "7", "00000011"},
      {T::Popcount, {}, "zz", "<unchanged>"},
  });
}

// The amount is the group size in bytes, and each group is reversed on its own: aabbccdd in pairs
// gives BBAADDCC. Short input is filled with zeros on the left, so a binary 1 in a two-byte group
// is 0001 and turns into 0100, or 256. The three-byte row is filled but keeps its order. A
// sixteen-byte group comes out in hexadecimal although no output base is asked for, where a
// four-byte one gives decimal.
TEST(NumericActions, ByteOrder) {
  expect_cases({
      {T::SwapEndian, {}, "12345678", "2018915346"},
      {T::SwapEndian, {.output_base = "hex"}, "12345678", "78563412"},
      {T::SwapEndian, {.amount = 2, .output_base = "hex"}, "0x1234", "3412"},
      {T::SwapEndian, {.amount = 3, .output_base = "hex"}, "1234", "001234"},
      {T::SwapEndian, {.amount = 2, .output_base = "hex"}, "aabbccdd", "BBAADDCC"},
      {T::SwapEndian, {.amount = 2, .output_base = "binary"}, "0102", "0000001000000001"},
      {T::SwapEndian, {.amount = 16}, "00112233445566778899aabbccddeeff", "FFEEDDCCBBAA99887766554433221100"},
      {T::SwapEndian, {.amount = 2, .input_base = "binary"}, "0000000100000010", "513"},
      {T::SwapEndian, {.amount = 2, .input_base = "binary", .output_base = "hex"}, "0000000100000010", "0201"},
      {T::SwapEndian,
       {.amount = 2, .input_base = "binary", .output_base = "binary"},
       "0000000100000010",
       "0000001000000001"},
      {T::SwapEndian, {.amount = 2, .input_base = "decimal", .output_base = "hex"}, "4660", "3412"},
      {T::SwapEndian,
       {.amount = 2, .input_base = "binary", .output_base = "binary", .bit_width = 12},
       "0b1",
       "000100000000"},
      {T::SwapEndian, {}, "0xZZ", "<unchanged>"},
  });
}

// The absolute value of -2^127 is one more than a signed 128-bit integer can hold, so it must not
// be negated in that type. NumberFormat takes amount as the number of decimals and drops needless
// zeros when there is none. The word "thousands" is looked for inside format and its case matters,
// so "Thousands" adds no commas.
TEST(NumericActions, AbsoluteValueAndNumberFormat) {
  expect_cases({
      {T::Abs, {}, "-42", "42"},
      {T::Abs, {.input_base = "hex", .output_base = "hex", .bit_width = 16}, "-ff", "00FF"},
      {T::Abs, {}, "-2.50", "2.5"},
      {T::Abs, {}, "-170141183460469231731687303715884105728", "170141183460469231731687303715884105728"},
      {T::Abs, {}, "abc", "<unchanged>"},
      {T::NumberFormat, {.format = "thousands"}, "1234567", "1,234,567"},
      {T::NumberFormat, {}, "abc", "<unchanged>"},
      {T::NumberFormat, {.amount = 1}, "1e3", "1000.0"},
      {T::NumberFormat, {}, "1234.0", "1234"},
      {T::NumberFormat, {}, "-0", "0"},
      {T::NumberFormat, {}, "1234.5", "1234.5"},
      {T::NumberFormat, {}, "1e15", "1000000000000000"},
      {T::NumberFormat, {.amount = 2}, "3.14159", "3.14"},
      {T::NumberFormat, {.amount = 0}, "3.14159", "3"},
      {T::NumberFormat, {.amount = 3, .format = "with thousands"}, "1234567.891", "1,234,567.891"},
      {T::NumberFormat, {.amount = 1, .format = "Thousands"}, "1234", "1234.0"},
      {T::NumberFormat, {.amount = 100'000}, "1", "<unchanged>"},
  });
}

TEST(NumericActions, FormulasOverTheValue) {
  expect_cases({
      {T::MathEquation, {.text = "$value * 2"}, "21", "42"},
      {T::MathEquation, {.text = "$x + 1", .input_base = "hex"}, "ff", "256"},
      {T::MathEquation, {.text = "$value / 0"}, "21", "<unchanged>"},
      {T::MathEquation, {.text = "$value / 3", .bit_width = 2}, "1", "0.33"},
      {T::MathEquation, {.text = "$value / 4"}, "1", "0.25"},
      {T::MathEquation, {.text = "sqrt($value)"}, "-1", "NaN"},
      {T::MathEquation, {.text = "$value * 16", .output_base = "hex", .bit_width = 16}, "15.9", "00FE"},
      {T::MathEquation, {.text = "0 - $value", .output_base = "hex"}, "1", std::string(32, 'F')},
      {T::MathEquation, {.text = "2 ^ 200"}, "0", "170141183460469231731687303715884105727"},
      {T::MathEquation, {.text = "$value + 1"}, "abc", "<unchanged>"},
      {T::MathEquation, {}, "5", "<unchanged>"},
  });
}

}  // namespace
}  // namespace qv::regex_analysis::transformation
