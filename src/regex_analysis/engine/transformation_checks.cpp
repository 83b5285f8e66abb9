// The time and check kinds of apply_action: a cycle count written as a time, and the CRC and
// parity of the bytes a value stands for.
#include "expressions/value_numbers.h"
#include "regex_analysis/engine/transformation_steps.h"
#include "text/numbers.h"
#include "text/unicode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace qv::regex_analysis::transformation::kinds {
using namespace expressions;
namespace {

using Bytes = std::vector<uint8_t>;

// Takes the text as it stands, untrimmed, so white space around an "ascii" value counts towards
// its CRC and parity.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The hexadecimal digits of the trimmed value after its "0x"/"0X" prefixes, paired into bytes
// (an odd count gets a leading zero); none without any digit.
std::optional<Bytes> hex_digit_bytes(std::string_view value) {
  // Characters that are not hexadecimal digits are passed over, so "12 34" and "12:34" both give
  // the bytes 12 34.
  std::vector<int> digits;
  for (char c : strip_repeated_prefixes(text::trim_unicode(value), {"0x", "0X"})) {
    if (const int digit = hex_digit_value(c); digit >= 0) digits.push_back(digit);
  }
  if (digits.empty()) return std::nullopt;
  // The zero goes in front so that the pairs line up from the right: "ABC" becomes 0A BC, not AB
  // 0C.
  if (digits.size() % 2 != 0) digits.insert(digits.begin(), 0);
  Bytes bytes;
  for (size_t i = 0; i < digits.size(); i += 2) bytes.push_back(static_cast<uint8_t>(digits[i] * 16 + digits[i + 1]));
  return bytes;
}

// A CRC parameter: trimmed, "0x"/"0X" prefixes removed, read as hexadecimal of at most 64 bits.
uint64_t crc_parameter(const std::optional<std::string>& text, uint64_t fallback) {
  // Absent text, empty digits, a character that is not a hexadecimal digit and a number beyond 64
  // bits all give the fallback; no partly read number is returned.
  if (!text) return fallback;
  std::string_view digits = strip_repeated_prefixes(text::trim_unicode(*text), {"0x", "0X"});
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return fallback;
  uint64_t value = 0;
  for (char c : digits) {
    const int digit = hex_digit_value(c);
    // The test runs before the multiplication: once the top four bits are in use, another digit
    // would push them out. Leading zeros do not count towards the limit.
    if (digit < 0 || (value >> 60) != 0) return fallback;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  return value;
}

// Bit i moves to bit 7 - i, so 0x13 (00010011) becomes 0xC8 (11001000).
uint8_t reversed_byte(uint8_t b) {
  uint8_t out = 0;
  for (int i = 0; i < 8; ++i) out = static_cast<uint8_t>(out | (((b >> i) & 1u) << (7 - i)));
  return out;
}

// Mirrors only the lowest `width` bits and drops the rest: 0011 with a width of 4 becomes 1100.
// The width must be 1 to 64.
uint64_t reversed_bits(uint64_t value, unsigned width) {
  uint64_t out = 0;
  for (unsigned i = 0; i < width; ++i) out |= ((value >> i) & 1u) << (width - 1 - i);
  return out;
}

// Pads on the left to whole bytes, so "101" is read as 00000101. A group of eight holding any
// other character is dropped whole, so the list can come back empty, which parity checks for.
std::optional<Bytes> binary_text_bytes(std::string_view value) {
  std::string bits(strip_repeated_prefixes(text::trim_unicode(value), {"0b", "0B"}));
  if (bits.size() % 8 != 0) bits.insert(0, 8 - bits.size() % 8, '0');
  Bytes bytes;
  for (size_t i = 0; i < bits.size(); i += 8) {
    uint8_t byte = 0;
    bool is_binary = true;
    for (size_t j = i; j < i + 8; ++j) {
      is_binary = is_binary && (bits[j] == '0' || bits[j] == '1');
      byte = static_cast<uint8_t>((byte << 1) | (bits[j] == '1'));
    }
    if (is_binary) bytes.push_back(byte);
  }
  return bytes;
}

// Gives the bytes of an unsigned 64-bit number, highest first and without leading zero bytes: 258
// becomes 01 02, and 0 gives no bytes.
std::optional<Bytes> decimal_bytes(std::string_view value) {
  const auto number = text::parse_u64_decimal(text::trim_unicode(value));
  if (!number) return std::nullopt;
  Bytes bytes;
  for (int shift = 56; shift >= 0; shift -= 8) {
    const auto byte = static_cast<uint8_t>(*number >> shift);
    // Zero bytes are skipped only until the first byte is stored; later ones belong to the number,
    // as in 256, which is 01 00.
    if (byte != 0 || !bytes.empty()) bytes.push_back(byte);
  }
  return bytes;
}

}  // namespace

// Turns the cycles into seconds first and scales those to the unit. 2,500,000 cycles at 1 MHz with
// unit "s" are 2.5 seconds, written with three decimals. An unknown unit is treated as "ns".
NewValue cycles_to_time(const ActionParams& params, std::string_view value) {
  double clock_mhz = 1000;
  if (params.text) {
    // A clock text that cannot be read keeps the default of 1000 MHz instead of failing.
    if (const auto read = text::parse_double(text::trim_unicode(*params.text))) clock_mhz = *read;
  }
  const auto cycles = parse_with_base(value, text_or(params.input_base, "decimal"));
  // A clock of zero is refused because the next step divides by it.
  if (!cycles || clock_mhz == 0) return std::nullopt;
  const double seconds = static_cast<double>(*cycles) / (clock_mhz * 1'000'000);
  const std::string_view unit = text_or(params.format, "ns");
  double time = seconds * 1e9;
  std::string_view unit_text = "ns";
  if (unit == "s") {
    time = seconds;
    unit_text = "s";
  } else if (unit == "ms") {
    time = seconds * 1000;
    unit_text = "ms";
  } else if (unit == "us") {
    time = seconds * 1'000'000;
    unit_text = "\u00B5s";
  } else if (unit == "ps") {
    time = seconds * 1e12;
    unit_text = "ps";
  }
  // Whole times below 1e12 are written without decimals; others get three.
  const bool whole = std::fabs(time) < 1e12 && time == std::trunc(time);
  return (whole ? format_shortest(time) : format_fixed(time, 3)) + " " + std::string(unit_text);
}

// A bitwise CRC that feeds each byte from its highest bit. With the defaults (width 16, polynomial
// 0x1021, start 0xFFFF, no reflection), the ASCII text "123456789" gives 0x29B1.
NewValue crc(const ActionParams& params, std::string_view value) {
  const unsigned width = params.bit_width ? static_cast<unsigned>(std::clamp(*params.bit_width, 1, 64)) : 16;
  // Width 64 needs its own case because shifting a 64-bit value by 64 is undefined.
  const uint64_t mask = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
  const uint64_t polynomial = crc_parameter(params.text, 0x1021) & mask;
  const uint64_t initial = crc_parameter(params.find, 0xFFFF) & mask;
  const uint64_t final_xor = crc_parameter(params.replace_with, 0) & mask;
  const std::string_view reflection = text_or(params.direction, "none");
  const bool reflect_input = reflection == "both" || reflection == "input";
  const bool reflect_output = reflection == "both" || reflection == "output";

  const std::optional<Bytes> bytes =
      text_or(params.input_base, "hex") == "ascii" ? bytes_of(value) : hex_digit_bytes(value);
  if (!bytes || bytes->empty()) return std::nullopt;

  uint64_t reg = initial;
  const uint64_t top_bit = uint64_t{1} << (width - 1);
  for (uint8_t byte : *bytes) {
    // Mirroring the byte here makes its lowest bit go first, while the loop below can keep working
    // from the top bit.
    const uint64_t b = reflect_input ? reversed_byte(byte) : byte;
    reg ^= width >= 8 ? b << (width - 8) : b;
    for (int i = 0; i < 8; ++i) {
      // The top bit is tested before the shift, since the shift moves it out of the register and
      // the mask removes it.
      reg = (reg & top_bit) != 0 ? ((reg << 1) & mask) ^ polynomial : (reg << 1) & mask;
    }
  }
  // The register is mirrored before the final XOR, so final_xor applies to the reflected form;
  // swapping the two steps would change the result.
  if (reflect_output) reg = reversed_bits(reg, width);
  const uint64_t result = (reg ^ final_xor) & mask;

  const std::string_view output = text_or(params.output_base, "hex");
  if (output == "decimal") return format_with_base_u64(result, "decimal", 0);
  if (output == "binary") return format_with_base_u64(result, "binary", width);
  return format_with_base_u64(result, "hex", width);
}

// Answers the parity bit to add: "1" for even parity when the count of ones is odd. The
// hexadecimal value "7" has three ones, so it gives "1" for even and "0" for odd parity.
NewValue parity(const ActionParams& params, std::string_view value) {
  const std::string_view base = text_or(params.input_base, "hex");
  std::optional<Bytes> bytes;
  if (base == "ascii")
    bytes = bytes_of(value);
  else if (base == "binary")
    bytes = binary_text_bytes(value);
  else if (base == "decimal")
    bytes = decimal_bytes(value);
  else
    bytes = hex_digit_bytes(value);
  if (!bytes || bytes->empty()) return std::nullopt;
  size_t ones = 0;
  for (uint8_t byte : *bytes) ones += static_cast<size_t>(std::popcount(byte));
  const bool odd_count = ones % 2 != 0;
  // Only "odd" selects odd parity; an absent or different direction means even.
  const bool odd_parity = params.direction && *params.direction == "odd";
  return std::string(odd_parity != odd_count ? "1" : "0");
}

}  // namespace qv::regex_analysis::transformation::kinds
