#pragma once
// Reading and writing the numbers that value transformations work on: capture texts in the bases
// of hardware logs (decimal, hexadecimal with "0x"/"&h", binary with "0b"/"&b"), written back in a
// base with a minimum width in bits. Every function is pure and answers none for unreadable input.
#include "text/big_integer.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace qv::expressions {

using Int128 = __int128;
using UInt128 = unsigned __int128;

// The most zero digits of padding (or decimals) a formatter is asked for; callers refuse more.
inline constexpr size_t kMaxPaddingDigits = 65'535;

// True when the zero padding `width` bits ask for in `base` ("binary": one digit per bit, "hex":
// one per four bits, anything else: none) stays within kMaxPaddingDigits.
bool padding_fits(std::string_view base, int64_t width_bits);

// `text` without every repetition of each prefix in turn, in the order given.
std::string_view strip_repeated_prefixes(std::string_view text, std::initializer_list<std::string_view> prefixes);

// The value of a hexadecimal digit of either case; -1 for any other character.
int hex_digit_value(char c);

// A signed 128-bit number in radix 2..16: one optional "+" or "-", then digits of the radix
// (letters in either case), nothing else.
std::optional<Int128> parse_i128_radix(std::string_view text, unsigned radix);

// The trimmed text read in base "binary" or "hex" after every repeated leading prefix of that base
// is removed ("0b", then "0B", "&b", "&B"; likewise "0x", "0X", "&h", "&H"), or in decimal for any
// other base name.
std::optional<Int128> parse_with_base(std::string_view text, std::string_view base);

struct PrefixSplit {
  std::string_view rest;
  std::optional<unsigned> radix;  // 16 or 2 when a prefix was found
};
// The trimmed text without one leading hexadecimal or binary prefix, and the base it names.
PrefixSplit strip_prefix_and_base(std::string_view text);

// The width in bits the digits of a value imply: four per hexadecimal digit, one per binary digit,
// none for decimal.
size_t big_inferred_bits(std::string_view text, std::string_view input_base);

// An unsigned integer of any size: a prefix found by strip_prefix_and_base wins over `input_base`
// ("binary", "hex", else decimal); then an optional "+" and digits, "_" allowed between them.
std::optional<text::BigInteger> parse_big(std::string_view text, std::string_view input_base);

// `value` (not negative) in `output_base`: "decimal" unpadded, "binary" or any other name
// (hexadecimal) zero padded to `bit_width` bits when above 0, else to `inferred` bits.
std::string format_big(const text::BigInteger& value, std::string_view output_base, int32_t bit_width, size_t inferred);

// True when the padding format_big would write for `width_bits` stays within kMaxPaddingDigits.
bool big_padding_fits(std::string_view output_base, int64_t width_bits);

// The digits of `value` in radix 2..16, upper-case, without sign or padding.
std::string unsigned_digits(UInt128 value, unsigned radix);

// `value` in base "binary" or "hex" (negative values as their 128-bit two's complement), zero
// padded to `width` bits when width is 1 or more; in decimal with a sign for any other base.
std::string format_with_base(Int128 value, std::string_view base, int32_t width);

// The same for an unsigned 64-bit value, padded to `bits` bits when above 0.
std::string format_with_base_u64(uint64_t value, std::string_view base, uint64_t bits);

// `text` inserted between groups of `n` characters (n >= 1) counted from the start, or from the
// end when `direction` is "right".
std::string insert_every_nth(std::string_view value, std::string_view text, size_t n, std::string_view direction);

// "," between groups of three characters of the integer part: "-1234567.5" gives "-1,234,567.5".
std::string insert_thousands_sep(std::string_view text);

// The shortest decimal text that reads back as `value`, never with an exponent: "0.1", "1",
// "100000000000000000000" for 1e20; "inf", "-inf" and "NaN" for the special values.
std::string format_shortest(double value);

// The same for a single-precision value, shortest for that precision ("3.1415927").
std::string format_shortest_f32(float value);

// `value` with exactly `decimals` digits after the point, rounded to nearest ("3.14"); special
// values as in format_shortest.
std::string format_fixed(double value, size_t decimals);

}  // namespace qv::expressions
