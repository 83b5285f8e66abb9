// The numeric, base and bit kinds of apply_action. Three number models serve them: signed 128-bit
// integers (base conversions, bit fields, counts), unsigned integers of any size (shifts and
// bitwise operations, widths inferred from the input's digits) and doubles (IEEE 754 views,
// number formatting, formulas).
#include "expressions/bigint_expr.h"
#include "expressions/value_formula.h"
#include "expressions/value_numbers.h"
#include "regex_analysis/engine/transformation_steps.h"
#include "text/numbers.h"
#include "text/unicode.h"
#include "text/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace qv::regex_analysis::transformation::kinds {
using namespace expressions;
namespace {

using model::ActionType;
using text::BigInteger;

// Shifting the all-ones unsigned value right by one clears the sign bit and leaves 2^127 - 1. The
// minimum is built from it because 2^127 itself cannot be written as a positive Int128.
constexpr Int128 kInt128Max = static_cast<Int128>(~UInt128{0} >> 1);
constexpr Int128 kInt128Min = -kInt128Max - 1;
// Shifts beyond this many bits are cut to it.
constexpr int32_t kMaxShift = 65'536;
// The widest mask "bitwiseNot" builds: the widest hexadecimal padding the formatter writes.
constexpr int64_t kMaxMaskBits = 4 * static_cast<int64_t>(kMaxPaddingDigits);

// An absent width counts as 0, so callers cannot tell it from an explicit 0.
int32_t bit_width(const ActionParams& params) { return params.bit_width.value_or(0); }

// The default is "decimal". swap_endian reads the input base on its own because it defaults to
// "hex".
std::string_view input_base(const ActionParams& params) { return text_or(params.input_base, "decimal"); }
std::string_view output_base(const ActionParams& params) { return text_or(params.output_base, "decimal"); }

bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

// A 128-bit value written with a width, refused when the padding would exceed the bound.
NewValue formatted(Int128 value, std::string_view base, int32_t width) {
  // This check must come before the formatting call, since the width comes from the parameters and
  // sets how many digits get written.
  if (!padding_fits(base, width)) return std::nullopt;
  return format_with_base(value, base, width);
}

// Shared by the six conversions among decimal, hexadecimal and binary. A value that cannot be read
// in `from` and a width that is too large both answer none.
NewValue convert(std::string_view value, std::string_view from, std::string_view to, int32_t width) {
  const auto number = parse_with_base(value, from);
  if (!number) return std::nullopt;
  return formatted(*number, to, width);
}

// Strips the octal prefix, then reads base 8: "0o17" gives 15.
std::optional<Int128> parse_octal(std::string_view value) {
  return parse_i128_radix(strip_repeated_prefixes(text::trim_unicode(value), {"0o", "0O"}), 8);
}

// parse_with_base, else the capture reading of big-integer expressions in hexadecimal when the
// value fits the signed 128-bit range.
std::optional<Int128> parse_with_hex_fallback(std::string_view value, std::string_view base) {
  // The given base wins: "10" with a decimal base is ten and never reaches the hexadecimal
  // reading.
  if (auto number = parse_with_base(value, base)) return number;
  const auto big = expressions::bigint_expr::parse_capture_value(text::trim_unicode(value), "hex");
  if (!big) return std::nullopt;
  const auto fitting = big->to_i128();
  if (!fitting || *fitting < 0) return std::nullopt;
  return fitting;
}

// The double cut toward zero to 128 bits, saturating at the limits; NaN counts as 0.
Int128 saturating_i128(double value) {
  // NaN has to be caught first, as it compares false with both limits and would reach the cast,
  // which is undefined for it.
  if (std::isnan(value)) return 0;
  // The comparison uses 2^127 because the largest Int128, 2^127 - 1, has no exact double. Anything
  // from 2^127 up would overflow the cast.
  if (value >= 0x1p127) return kInt128Max;
  if (value <= -0x1p127) return kInt128Min;
  return static_cast<Int128>(value);
}

// Reads the digits as the raw bits of a float, or of a double when the width is 64: "3F800000" is
// 1.0. Fewer digits fill the low end, so "3F80" is the bit pattern 0x00003F80.
NewValue hex_to_float(const ActionParams& params, std::string_view value) {
  std::string digits;
  for (char c : strip_repeated_prefixes(text::trim_unicode(value), {"0x", "0X", "&h", "&H"})) {
    if (is_hex_digit(c)) digits.push_back(c);
  }
  const bool wide = bit_width(params) == 64;
  const size_t max_digits = wide ? 16 : 8;
  // Unlike the other number kinds, this one answers an error text as the new value, so the message
  // takes the place of the capture.
  if (digits.empty() || digits.size() > max_digits) {
    return fmt::format("ERR:hexToFloat: expected up to {} hex chars, got {}", max_digits, text::debug_quote(digits));
  }
  uint64_t bits = 0;
  // The digit limit above keeps this within 64 bits, or within 32 for the narrow form, so no bits
  // are lost in the cast below.
  for (char c : digits) bits = bits * 16 + static_cast<uint64_t>(hex_digit_value(c));
  if (wide) return format_shortest(std::bit_cast<double>(bits));
  return format_shortest_f32(std::bit_cast<float>(static_cast<uint32_t>(bits)));
}

// The reverse of hex_to_float: 1.5 gives the bits 3FC00000. Without a width of 64 the number is
// first rounded to a float, which can lose precision.
NewValue float_to_hex(const ActionParams& params, std::string_view value) {
  const auto number = text::parse_double(text::trim_unicode(value));
  if (!number) return std::nullopt;
  if (bit_width(params) == 64) return format_with_base_u64(std::bit_cast<uint64_t>(*number), "hex", 64);
  return format_with_base_u64(std::bit_cast<uint32_t>(static_cast<float>(*number)), "hex", 32);
}

// The operations of the big-integer bit kinds.
enum class BigOperation { LeftShift, RightShift, And, Or, Xor, Not };

// Shifts and bitwise operations on unsigned values of any size.
NewValue big_operation(BigOperation operation, const ActionParams& params, std::string_view value) {
  const std::string_view in_base = input_base(params);
  const auto number = parse_big(value, in_base);
  if (!number) return std::nullopt;
  // The width inferred from the input's digits goes to the formatter along with the explicit one,
  // and sets the mask of Not when no width is given.
  const size_t inferred = big_inferred_bits(value, in_base);
  const int32_t width = bit_width(params);
  if (!big_padding_fits(output_base(params), width)) return std::nullopt;
  // The amount defaults to 1. A negative amount is taken as the largest shift, not as a shift in
  // the other direction, and the cap bounds how far a left shift can grow the number.
  const auto shift = [&] {
    const int32_t amount = params.amount.value_or(1);
    return static_cast<uint64_t>(amount < 0 || amount > kMaxShift ? kMaxShift : amount);
  };
  std::optional<BigInteger> result;
  switch (operation) {
    case BigOperation::LeftShift: result = number->shifted_left(shift()); break;
    case BigOperation::RightShift: result = number->shifted_right(shift()); break;
    case BigOperation::And:
    case BigOperation::Or:
    case BigOperation::Xor: {
      // The operand is read in the same base as the value. When absent it is 0, so And gives 0
      // while Or and Xor leave the number unchanged.
      const auto operand = parse_big(text_or(params.text, "0"), in_base);
      if (!operand) return std::nullopt;
      result = operation == BigOperation::And  ? *number & *operand
               : operation == BigOperation::Or ? *number | *operand
                                               : *number ^ *operand;
      break;
    }
    case BigOperation::Not: {  // the bits inverted within the width
      // An explicit width wins over the inferred one, and at least one bit is kept so that the
      // mask is never empty.
      const int64_t w = width >= 1 ? width : std::max<int64_t>(static_cast<int64_t>(inferred), 1);
      // The inferred width follows the length of the input, so it needs this bound too; the
      // padding check above saw only the explicit width.
      if (w > kMaxMaskBits) return std::nullopt;
      // 2^w - 1 sets the lowest w bits, for example 256 - 1 = 0xFF for w = 8.
      const BigInteger mask = BigInteger(1).shifted_left(static_cast<uint64_t>(w)) - BigInteger(1);
      // Bits above the width are cut off before the XOR flips the rest: 0x0F with a width of 8
      // becomes 0xF0. Big integers have no fixed size, so the inversion needs this explicit width.
      return format_big((*number & mask) ^ mask, output_base(params), static_cast<int32_t>(w), 0);
    }
  }
  return format_big(*result, output_base(params), width, inferred);
}

// Cuts out bits `start` to `amount`, both ends included and counted from the lowest bit; the
// default is 0 to 7. Bits 4 to 7 of 0xAB are (0xAB >> 4) & 0xF = 0xA.
NewValue bit_field(const ActionParams& params, std::string_view value) {
  auto number = parse_with_base(value, input_base(params));
  const std::string_view trimmed = text::trim_unicode(value);
  // A value with a "0x" prefix gets a second reading as hexadecimal when the chosen base refuses
  // it.
  if (!number && (trimmed.starts_with("0x") || trimmed.starts_with("0X"))) number = parse_with_base(value, "hex");
  if (!number) return std::nullopt;
  const uint64_t low = params.start.value_or(0);
  const uint64_t high = static_cast<uint64_t>(std::max(params.amount.value_or(7), 0));
  // When the high bit lies below the low one, the field is the single bit at `low`.
  const uint64_t count = high >= low ? high - low + 1 : 1;
  const std::string_view base = output_base(params);
  if (!padding_fits(base, static_cast<int64_t>(count))) return std::nullopt;
  // Only the low 64 bits are looked at. A negative number shows its two's complement bits, so -1
  // has them all set.
  const auto bits = static_cast<uint64_t>(static_cast<UInt128>(*number));
  // Shifting by 64 or more is undefined, hence the separate cases here and for `low` below, where
  // such a field reads as 0.
  const uint64_t mask = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  const uint64_t field = low >= 64 ? 0 : (bits >> low) & mask;
  return format_with_base_u64(field, base, count);
}

// Takes the lowest w bits as a two's complement number: with a width of 8, 0xFF is 255 - 256 = -1,
// while 0x7F stays 127. A missing or negative width counts as 1.
NewValue sign_extend(const ActionParams& params, std::string_view value) {
  const auto number = parse_with_hex_fallback(value, input_base(params));
  if (!number) return std::nullopt;
  const int32_t w = std::max(bit_width(params), 1);
  Int128 result = *number;
  // From 128 bits on the number already fills its type, so it is returned unchanged; shifting by
  // 128 would be undefined.
  if (w < 128) {
    const UInt128 low = static_cast<UInt128>(*number) & ((UInt128{1} << w) - 1);
    const bool negative = ((low >> (w - 1)) & 1) != 0;
    // low - 2^w, computed modulo 2^128 so that a width of 127 does not overflow.
    result = static_cast<Int128>(negative ? low - (UInt128{1} << w) : low);
  }
  return format_with_base(result, output_base(params), 0);
}

// Binary is tried last, so digits that also read in the given base are not taken as bits: "101"
// with a decimal base is one hundred and one, which has four ones.
NewValue popcount(const ActionParams& params, std::string_view value) {
  auto number = parse_with_hex_fallback(value, input_base(params));
  if (!number) number = parse_with_base(value, "binary");
  if (!number) return std::nullopt;
  // The cast exposes the two's complement bits of a negative number, so -1 counts 128 ones. The
  // two 64-bit halves are then counted separately.
  const auto word = static_cast<UInt128>(*number);
  const int ones = std::popcount(static_cast<uint64_t>(word)) + std::popcount(static_cast<uint64_t>(word >> 64));
  return formatted(ones, output_base(params), bit_width(params));
}

// The bytes of each word of `word_chars` characters in reverse order, `byte_chars` characters
// per byte.
std::string swapped_words(std::string_view text, size_t word_chars, size_t byte_chars) {
  std::string out;
  out.reserve(text.size());
  // The text must be a whole number of words, and a word a whole number of bytes, as the callers
  // ensure; otherwise substr would run past the end. With 8 characters a word and 2 a byte,
  // "12345678" becomes "78563412".
  for (size_t word = 0; word < text.size(); word += word_chars) {
    for (size_t byte = word + word_chars; byte > word; byte -= byte_chars) {
      out.append(text.substr(byte - byte_chars, byte_chars));
    }
  }
  return out;
}

std::optional<uint64_t> parse_u64_radix(std::string_view digits, unsigned radix) {
  const auto number = parse_i128_radix(digits, radix);
  // The sign is tested on the text as well, because "-0" parses to 0 and would pass the numeric
  // test.
  if (!number || *number < 0 || *number > static_cast<Int128>(UINT64_MAX) || digits.starts_with('-')) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(*number);
}

// Text made of whole words of binary or hexadecimal digits is swapped as text, word by word, which
// keeps leading zeros and allows any length. Everything else, including decimal input and prefixed
// values, takes the number path at the end.
NewValue swap_endian(const ActionParams& params, std::string_view value) {
  const int32_t amount = params.amount.value_or(4);
  // The word size in bytes is 4 by default, and amounts below 2 mean single bytes.
  const auto w = static_cast<size_t>(amount < 2 ? 1 : amount);
  const std::string_view in_base = text_or(params.input_base, "hex");
  const std::string_view out_base = output_base(params);
  const std::string_view trimmed = text::trim_unicode(value);

  if (in_base == "binary" && trimmed.size() % (8 * w) == 0 &&
      trimmed.find_first_not_of("01") == std::string_view::npos) {
    const std::string swapped = swapped_words(trimmed, 8 * w, 8);
    if (out_base == "decimal") {
      // Decimal output needs words of at most 8 bytes and a whole text that fits 64 bits; failing
      // that, the swapped binary digits are returned.
      const auto number = w <= 8 ? parse_u64_radix(swapped, 2) : std::nullopt;
      return number ? std::to_string(*number) : swapped;
    }
    if (out_base == "hex") {
      std::string hex;
      // The length is a multiple of 8 and only 0 and 1 occur, so each group of four is complete,
      // parses, and yields exactly one hexadecimal digit.
      for (size_t i = 0; i < swapped.size(); i += 4)
        hex.append(unsigned_digits(*parse_u64_radix(swapped.substr(i, 4), 2), 16));
      return hex;
    }
    return swapped;
  }
  if (in_base != "binary" && in_base != "decimal" && trimmed.size() % (2 * w) == 0 &&
      std::all_of(trimmed.begin(), trimmed.end(), is_hex_digit)) {
    const std::string swapped = swapped_words(trimmed, 2 * w, 2);
    if (out_base == "binary") {
      std::string bits;
      // Each digit is written as four bits on its own, so leading zeros survive and the length is
      // not limited to 64 bits.
      for (char c : swapped)
        bits.append(format_with_base_u64(*parse_u64_radix(std::string_view(&c, 1), 16), "binary", 4));
      return bits;
    }
    if (out_base == "decimal") {
      // The same limits as for binary input; beyond them the code falls through to the swapped
      // hexadecimal digits.
      const auto number = w <= 8 ? parse_u64_radix(swapped, 16) : std::nullopt;
      if (number) return std::to_string(*number);
    }
    return upper_ascii(swapped);
  }

  // The number path: the low 64 bits with their low bytes reversed.
  const std::string_view number_base = in_base == "binary" || in_base == "decimal" ? in_base : "hex";
  const auto number = parse_with_base(value, number_base);
  if (!number) return std::nullopt;
  // For a 4-byte word the decimal value 1 is 0x00000001 and becomes 0x01000000, or 16777216. The
  // casts for 2 and 4 bytes drop whatever lies above the word.
  auto x = static_cast<uint64_t>(static_cast<UInt128>(*number));
  if (w == 2)
    x = __builtin_bswap16(static_cast<uint16_t>(x));
  else if (w == 4)
    x = __builtin_bswap32(static_cast<uint32_t>(x));
  else if (w == 8)
    x = __builtin_bswap64(x);
  if (out_base == "binary") {
    // Binary output is padded to the explicit width if there is one, otherwise to the full word.
    const int64_t digits = bit_width(params) >= 1 ? bit_width(params) : static_cast<int64_t>(8 * w);
    if (!padding_fits("binary", digits)) return std::nullopt;
    return format_with_base_u64(x, "binary", static_cast<uint64_t>(digits));
  }
  if (out_base == "decimal") return std::to_string(x);
  if (2 * w > kMaxPaddingDigits) return std::nullopt;
  return format_with_base_u64(x, "hex", 8 * w);
}

NewValue absolute(const ActionParams& params, std::string_view value) {
  // Integers are tried first so that they stay exact and honour the output base and width. A value
  // such as "-2.5" falls through to the double reading, which uses neither.
  if (const auto number = parse_with_base(value, input_base(params))) {
    const std::string_view base = output_base(params);
    // The minimum must be handled before the negation below, which would overflow for it.
    if (*number == kInt128Min) {
      // The magnitude 2^127 has no signed form, but its bits are those of the value.
      if (base == "hex" || base == "binary") return formatted(*number, base, bit_width(params));
      return unsigned_digits(UInt128{1} << 127, 10);
    }
    return formatted(*number < 0 ? -*number : *number, base, bit_width(params));
  }
  const auto real = text::parse_double(text::trim_unicode(value));
  if (!real) return std::nullopt;
  return format_shortest(std::fabs(*real));
}

// Without an amount, or with a negative one, the number takes its natural form; otherwise the
// amount is the count of decimals.
NewValue number_format(const ActionParams& params, std::string_view value) {
  const auto number = text::parse_double(text::trim_unicode(value));
  if (!number) return std::nullopt;
  std::string out;
  if (!params.amount || *params.amount < 0) {
    // Below 1e15 a whole double is an exact integer and fits int64_t, so the cast is lossless. NaN
    // and infinity fail the first test and go to format_shortest.
    const bool whole = std::fabs(*number) < 1e15 && *number == std::trunc(*number);
    out = whole ? std::to_string(static_cast<int64_t>(*number)) : format_shortest(*number);
  } else {
    if (static_cast<size_t>(*params.amount) > kMaxPaddingDigits) return std::nullopt;
    out = format_fixed(*number, static_cast<size_t>(*params.amount));
  }
  // Separators go in last, on the finished text. The format only has to contain the word
  // "thousands".
  if (params.format && params.format->find("thousands") != std::string::npos) out = insert_thousands_sep(out);
  return out;
}

std::string replaced_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains `from` is not
  // replaced again. `from` must not be empty, or the loop would match forever.
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// Puts the value into the formula as text and evaluates the result: "$x * 2 + 1" with 5 becomes "5
// * 2 + 1", giving 11.
NewValue math_equation(const ActionParams& params, std::string_view value) {
  const std::string_view in_base = input_base(params);
  std::optional<double> x;
  if (in_base == "hex" || in_base == "binary") {
    if (const auto number = parse_with_base(value, in_base)) x = static_cast<double>(*number);
  } else {
    x = text::parse_double(text::trim_unicode(value));
  }
  // A value that is not a number goes in as its trimmed text, so a formula that never mentions it
  // can still be evaluated.
  const std::string x_text = x ? format_shortest(*x) : std::string(text::trim_unicode(value));
  const std::string formula = replaced_all(replaced_all(params.text.value_or(""), "$value", x_text), "$x", x_text);
  const auto r = eval_simple_math(formula);
  if (!r) return std::nullopt;
  const std::string_view out_base = output_base(params);
  const int32_t width = bit_width(params);
  // These bases need an integer, so the result is cut toward zero: 10.7 is written as 10 in the
  // chosen base.
  if (out_base == "hex" || out_base == "binary") return formatted(saturating_i128(*r), out_base, width);
  // For other output bases the width is the number of decimals, not a count of bits.
  if (width >= 1) {
    if (static_cast<size_t>(width) > kMaxPaddingDigits) return std::nullopt;
    return format_fixed(*r, static_cast<size_t>(width));
  }
  // The finite test is needed because infinity equals its own truncation and would otherwise be
  // written as the 128-bit limit.
  if (std::isfinite(*r) && *r == std::trunc(*r)) return format_with_base(saturating_i128(*r), "decimal", 0);
  return format_shortest(*r);
}

}  // namespace

// Chooses the step for each number kind. The base names fixed here override the parameters:
// Hex2Dec, for instance, ignores an input base.
NewValue numeric(ActionType type, const ActionParams& params, std::string_view value) {
  const int32_t width = bit_width(params);
  switch (type) {
    case ActionType::Dec2Hex: return convert(value, input_base(params), "hex", width);
    case ActionType::Dec2Bin: return convert(value, input_base(params), "binary", width);
    case ActionType::Hex2Dec: return convert(value, "hex", output_base(params), width);
    case ActionType::Hex2Bin: return convert(value, "hex", "binary", width);
    case ActionType::Bin2Dec: return convert(value, "binary", output_base(params), width);
    case ActionType::Bin2Hex: return convert(value, "binary", "hex", width);
    case ActionType::Oct2Dec: {
      const auto number = parse_octal(value);
      if (!number) return std::nullopt;
      return formatted(*number, output_base(params), width);
    }
    case ActionType::Dec2Oct: {
      const auto number = parse_with_base(value, input_base(params));
      if (!number) return std::nullopt;
      // A negative number is written as its 128-bit two's complement in octal, so -1 takes 43
      // digits. The width is not used.
      return unsigned_digits(static_cast<UInt128>(*number), 8);
    }
    case ActionType::HexToFloat: return hex_to_float(params, value);
    case ActionType::FloatToHex: return float_to_hex(params, value);
    case ActionType::LeftShift: return big_operation(BigOperation::LeftShift, params, value);
    case ActionType::RightShift: return big_operation(BigOperation::RightShift, params, value);
    case ActionType::BitwiseAnd: return big_operation(BigOperation::And, params, value);
    case ActionType::BitwiseOr: return big_operation(BigOperation::Or, params, value);
    case ActionType::BitwiseXor: return big_operation(BigOperation::Xor, params, value);
    case ActionType::BitwiseNot: return big_operation(BigOperation::Not, params, value);
    case ActionType::BitField: return bit_field(params, value);
    case ActionType::SignExtend: return sign_extend(params, value);
    case ActionType::Popcount: return popcount(params, value);
    case ActionType::SwapEndian: return swap_endian(params, value);
    case ActionType::Abs: return absolute(params, value);
    case ActionType::NumberFormat: return number_format(params, value);
    case ActionType::MathEquation: return math_equation(params, value);
    default: return std::nullopt;  // not a number kind: apply_action never hands it here
  }
}

}  // namespace qv::regex_analysis::transformation::kinds
