/*
 * Converts numbers between text and 128-bit integers, arbitrary-size integers and floats. Parsers
 * trim the text, settle the radix from a prefix or a base name, and then read digits; integer
 * formatters produce digits and pad them with zeros to a bit width. The 128-bit and 64-bit paths
 * treat an unknown base name as decimal, while `format_big` writes it as hexadecimal. The
 * formatters do not test the padding limit, so `padding_fits` or `big_padding_fits` has to be
 * asked beforehand.
 */
#include "expressions/value_numbers.h"

#include "text/unicode.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace qv::expressions {
namespace {

constexpr UInt128 kInt128Max = ~UInt128{0} >> 1;

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  // The 99 lies above every radix in use, so a caller's single `digit >= radix` test also rejects
  // characters that are no digits.
  return 99;
}

// format_big writes hexadecimal for every base name but these two.
std::string_view big_base(std::string_view output_base) {
  return output_base == "decimal" || output_base == "binary" ? output_base : "hex";
}

// Hexadecimal rounds up to whole digits: 10 bits need (10 + 3) / 4 = 3. Widths below 1 and other
// bases mean no padding.
size_t padding_digits(std::string_view base, int64_t width_bits) {
  if (width_bits < 1) return 0;
  const auto width = static_cast<uint64_t>(width_bits);
  if (base == "binary") return width;
  if (base == "hex") return (width + 3) / 4;
  return 0;
}

// Only lengthens; digits beyond `width` are kept.
std::string zero_padded(std::string digits, size_t width) {
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Byte offsets of the start of each character, plus the text's length at the end.
std::vector<size_t> character_starts(std::string_view text) {
  std::vector<size_t> starts;
  starts.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and start no character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

std::optional<std::string> special_float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  return std::nullopt;
}

}  // namespace

// Prefixes are tried once each in list order: "0x0x1F" becomes "1F", but "0X0x1" keeps its "0x"
// because that entry has already passed. An empty prefix would loop forever.
std::string_view strip_repeated_prefixes(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  for (std::string_view prefix : prefixes) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
  }
  return text;
}

int hex_digit_value(char c) {
  const int value = digit_value(c);
  return value < 16 ? value : -1;
}

bool padding_fits(std::string_view base, int64_t width_bits) {
  return padding_digits(base, width_bits) <= kMaxPaddingDigits;
}

std::optional<Int128> parse_i128_radix(std::string_view text, unsigned radix) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The magnitude may reach 2^127 for the most negative value.
  const UInt128 limit = negative ? kInt128Max + 1 : kInt128Max;
  UInt128 magnitude = 0;
  for (char c : text) {
    const auto digit = static_cast<unsigned>(digit_value(c));
    if (digit >= radix) return std::nullopt;
    // Tests for overflow before multiplying. With a limit of 127 and radix 10, a magnitude of 12
    // accepts digit 7, as (127 - 7) / 10 = 12, but not 8, as 119 / 10 = 11.
    if (magnitude > (limit - digit) / radix) return std::nullopt;
    magnitude = magnitude * radix + digit;
  }
  // Negating in unsigned arithmetic also works for the magnitude 2^127, which has no positive
  // signed counterpart.
  return negative ? static_cast<Int128>(~magnitude + 1) : static_cast<Int128>(magnitude);
}

// The sign belongs after the prefix: "0x-1F" is -31, whereas "-0x1F" keeps its "x" and fails.
std::optional<Int128> parse_with_base(std::string_view text, std::string_view base) {
  text = text::trim_unicode(text);
  if (base == "binary") return parse_i128_radix(strip_repeated_prefixes(text, {"0b", "0B", "&b", "&B"}), 2);
  if (base == "hex") return parse_i128_radix(strip_repeated_prefixes(text, {"0x", "0X", "&h", "&H"}), 16);
  return parse_i128_radix(text, 10);
}

// Removes one prefix at most, and the radix it names overrides the caller's input base.
PrefixSplit strip_prefix_and_base(std::string_view text) {
  text = text::trim_unicode(text);
  if (text.size() >= 2) {
    const std::string_view head = text.substr(0, 2);
    if (head == "0x" || head == "0X" || head == "&h" || head == "&H") return {text.substr(2), 16};
    if (head == "0b" || head == "0B" || head == "&b" || head == "&B") return {text.substr(2), 2};
  }
  return {text, std::nullopt};
}

size_t big_inferred_bits(std::string_view text, std::string_view input_base) {
  const PrefixSplit split = strip_prefix_and_base(text);
  const unsigned radix = split.radix ? *split.radix : input_base == "binary" ? 2 : input_base == "hex" ? 16 : 10;
  // Leading zeros count, so "0x0012" gives 16 bits and `format_big` can restore all four digits.
  if (radix == 16) return 4 * split.rest.size();
  if (radix == 2) return split.rest.size();
  return 0;
}

std::optional<text::BigInteger> parse_big(std::string_view text, std::string_view input_base) {
  const PrefixSplit split = strip_prefix_and_base(text);
  const unsigned radix = split.radix ? *split.radix : input_base == "binary" ? 2 : input_base == "hex" ? 16 : 10;
  std::string_view digits = split.rest;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  return text::BigInteger::parse_digits(digits, static_cast<int>(radix));
}

std::string format_big(const text::BigInteger& value, std::string_view output_base, int32_t bit_width,
                       size_t inferred) {
  const std::string_view base = big_base(output_base);
  if (base == "decimal") return value.to_string(10);
  // An explicit positive width wins over the inferred one.
  const int64_t width = bit_width > 0 ? bit_width : static_cast<int64_t>(inferred);
  return zero_padded(value.to_string(base == "binary" ? 2 : 16), padding_digits(base, width));
}

bool big_padding_fits(std::string_view output_base, int64_t width_bits) {
  // Maps the base name as `format_big` does; otherwise an unknown name would count as needing no
  // padding.
  return padding_fits(big_base(output_base), width_bits);
}

std::string unsigned_digits(UInt128 value, unsigned radix) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (value == 0) return "0";
  std::string digits;
  // Digits come out lowest first and are reversed at the end. Zero would never enter the loop,
  // hence the early return.
  while (value != 0) {
    digits.push_back(kDigits[static_cast<unsigned>(value % radix)]);
    value /= radix;
  }
  return {digits.rbegin(), digits.rend()};
}

std::string format_with_base(Int128 value, std::string_view base, int32_t width) {
  if (base == "binary" || base == "hex") {
    // The cast exposes the two's complement bits, so -1 in hexadecimal is 32 times "F", whatever
    // the width.
    const std::string digits = unsigned_digits(static_cast<UInt128>(value), base == "hex" ? 16 : 2);
    return zero_padded(digits, padding_digits(base, width));
  }
  if (value < 0) return "-" + unsigned_digits(~static_cast<UInt128>(value) + 1, 10);
  return unsigned_digits(static_cast<UInt128>(value), 10);
}

std::string format_with_base_u64(uint64_t value, std::string_view base, uint64_t bits) {
  if (base == "binary" || base == "hex") {
    // Without the clamp, a huge `bits` would turn negative in the cast and lose its padding.
    const auto width = static_cast<int64_t>(std::min<uint64_t>(bits, INT64_MAX));
    return zero_padded(unsigned_digits(value, base == "hex" ? 16 : 2), padding_digits(base, width));
  }
  return unsigned_digits(value, 10);
}

// Counts characters, not bytes, and `n` must not be zero. For "1234567" with "," and 3, "right"
// gives "1,234,567"; any other direction counts from the left and gives "123,456,7".
std::string insert_every_nth(std::string_view value, std::string_view text, size_t n, std::string_view direction) {
  const std::vector<size_t> starts = character_starts(value);
  const size_t count = starts.size() - 1;
  std::string out;
  out.reserve(value.size() + (count / n + 1) * text.size());
  for (size_t i = 0; i < count; ++i) {
    // The text goes before character i when a group boundary lies there.
    const bool boundary = direction == "right" ? (count - i) % n == 0 : i % n == 0;
    if (i > 0 && boundary) out.append(text);
    out.append(value.substr(starts[i], starts[i + 1] - starts[i]));
  }
  return out;
}

std::string insert_thousands_sep(std::string_view text) {
  std::string out;
  // The sign is set aside because it would count as a character: "-123456" would become
  // "-,123,456".
  if (text.starts_with('-')) {
    out.push_back('-');
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  const std::string_view integer = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point);
  out.append(insert_every_nth(integer, ",", 3, "right"));
  out.append(fraction);
  return out;
}

std::string format_shortest(double value) {
  if (auto special = special_float_text(value)) return *special;
  char buffer[400];  // the longest fixed form of a double is 1 + 309 digits before the point
  // Fixed layout never switches to an exponent, and `to_chars` writes no terminator, so
  // `result.ptr` marks the end.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return {buffer, result.ptr};
}

std::string format_shortest_f32(float value) {
  if (auto special = special_float_text(value)) return *special;
  char buffer[64];  // the longest fixed form of a float is 1 + 38 digits before the point
  // Passing the `float` itself matters: 0.1f gives "0.1", while widened to double it would give
  // "0.10000000149011612".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return {buffer, result.ptr};
}

std::string format_fixed(double value, size_t decimals) {
  if (auto special = special_float_text(value)) return *special;
  // The 400 extra characters hold the sign, the point and up to 309 integer digits; the unused
  // rest is cut off below.
  std::string buffer(decimals + 400, '\0');
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed,
                                    static_cast<int>(decimals));
  buffer.resize(static_cast<size_t>(result.ptr - buffer.data()));
  return buffer;
}

}  // namespace qv::expressions
