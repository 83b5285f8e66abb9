/*
 * Pins the exact text that cycle-to-time conversion, CRC and parity give for one value at a time.
 * The checks send a kind, its parameters and a value through applied, which hands the whole value
 * to apply_action and turns a missing result into "<unchanged>". No state passes between the
 * checks, so their order does not matter.
 */
#include "transformation_support.h"

#include <gtest/gtest.h>

namespace qv::regex_analysis::transformation {
namespace {

using T = model::ActionType;

TEST(TimeActions, CyclesToTime) {
  EXPECT_EQ(applied(T::CyclesToTime, {}, "1500"), "1500 ns");
  EXPECT_EQ(applied(T::CyclesToTime, {.format = "us"}, "1500"), "1.500 \u00B5s");
  // At the 100 MHz given in text, 100000000 cycles last one second, hence 1000 ms.
  EXPECT_EQ(applied(T::CyclesToTime, {.text = "100", .format = "ms"}, "100000000"), "1000 ms");
  EXPECT_EQ(applied(T::CyclesToTime, {.text = " 2 ", .format = "s"}, "1"), "0.000 s");
  EXPECT_EQ(applied(T::CyclesToTime, {.format = "ps"}, "3"), "3000 ps");
  EXPECT_EQ(applied(T::CyclesToTime, {.format = "xx"}, "3"), "3 ns");
  EXPECT_EQ(applied(T::CyclesToTime, {.text = "fast"}, "7"), "7 ns");  // unreadable clock: 1000 MHz
  EXPECT_EQ(applied(T::CyclesToTime, {.input_base = "hex"}, "0x10"), "16 ns");
  // A clock of zero is refused, while an unreadable one falls back to the default.
  EXPECT_EQ(applied(T::CyclesToTime, {.text = "0"}, "1500"), "<unchanged>");
  EXPECT_EQ(applied(T::CyclesToTime, {}, "1.5"), "<unchanged>");
  // The result is a whole number of picoseconds, yet at this size it is printed with three
  // decimals, unlike the 3000 ps above.
  EXPECT_EQ(applied(T::CyclesToTime, {.format = "ps"}, "10000000000"), "10000000000000.000 ps");
}

TEST(CheckActions, CrcOfBytes) {
  EXPECT_EQ(applied(T::Crc, {.input_base = "ascii"}, "123456789"), "29B1");
  // Here text holds the polynomial, find the starting register, replace_with the final XOR, and
  // direction "both" reflects input and output; together they make the common CRC-32.
  EXPECT_EQ(applied(T::Crc,
                    {.text = "04C11DB7",
                     .find = "FFFFFFFF",
                     .replace_with = "FFFFFFFF",
                     .input_base = "ascii",
                     .bit_width = 32,
                     .direction = "both"},
                    "123456789"),
            "CBF43926");
  // The same bytes given as hexadecimal digits, with separators and a prefix.
  EXPECT_EQ(applied(T::Crc, {}, "0x31 32:33_34 35 36 37 38 39"), "29B1");
  EXPECT_EQ(applied(T::Crc, {.input_base = "ascii", .output_base = "decimal"}, "123456789"), "10673");
  EXPECT_EQ(applied(T::Crc, {.input_base = "ascii", .output_base = "binary"}, "123456789"), "0010100110110001");
  // Unreadable parameters fall back to their defaults.
  EXPECT_EQ(applied(T::Crc, {.text = "zz", .find = "0x0xFFFF", .input_base = "ascii"}, "123456789"), "29B1");
  EXPECT_EQ(applied(T::Crc, {.input_base = "ascii"}, ""), "<unchanged>");
  EXPECT_EQ(applied(T::Crc, {}, "zz"), "<unchanged>");
  // Widths outside 1..64 are clamped; narrow registers still give a result.
  EXPECT_EQ(applied(T::Crc, {.text = "07", .find = "0", .input_base = "ascii", .bit_width = 8}, "123456789"), "F4");
  // The digit count follows the width: 3 bits need one hexadecimal digit, and 100 is clamped to 64
  // bits, hence 16 digits.
  EXPECT_EQ(applied(T::Crc, {.text = "3", .find = "0", .bit_width = 3}, "F").size(), 1u);
  EXPECT_EQ(applied(T::Crc, {.bit_width = 100}, "00").size(), 16u);
}

TEST(CheckActions, ParityOfBytes) {
  EXPECT_EQ(applied(T::Parity, {}, "01"), "1");
  EXPECT_EQ(applied(T::Parity, {.direction = "odd"}, "01"), "0");
  EXPECT_EQ(applied(T::Parity, {}, "03"), "0");
  EXPECT_EQ(applied(T::Parity, {.input_base = "ascii"}, "A"), "0");
  EXPECT_EQ(applied(T::Parity, {.input_base = "binary"}, "111"), "1");
  // Counting all eight ones would give 0; the expected 1 shows that the group with the x drops out
  // whole.
  EXPECT_EQ(applied(T::Parity, {.input_base = "binary"}, "0b1x1111111"), "1");  // bad group skipped
  EXPECT_EQ(applied(T::Parity, {.input_base = "decimal"}, "7"), "1");
  EXPECT_EQ(applied(T::Parity, {.input_base = "decimal"}, "0"), "<unchanged>");
  EXPECT_EQ(applied(T::Parity, {.input_base = "decimal"}, "-1"), "<unchanged>");
  EXPECT_EQ(applied(T::Parity, {}, "xyz"), "<unchanged>");
}

}  // namespace
}  // namespace qv::regex_analysis::transformation
