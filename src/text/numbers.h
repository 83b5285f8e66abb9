#pragma once
// Strict number grammars for texts that come from logs and users: the whole text must be the
// number, nothing is trimmed, and out-of-range values fail rather than saturate.
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::text {

// One optional leading "+", then one or more ASCII digits; the value must fit in 64 bits.
std::optional<uint64_t> parse_u64_decimal(std::string_view text);

// One optional "+" or "-", then one or more ASCII digits; the value must fit in 128 bits.
std::optional<__int128> parse_i128_decimal(std::string_view text);

// Decimal floating-point syntax: optional sign, digits with an optional fraction (at least one
// digit in all: "1.", ".5"), optional exponent ("e" or "E", optional sign, digits). Values that
// overflow the double range, and the words for infinity and not-a-number, fail; values too small
// for a double read as zero.
std::optional<double> parse_finite_double(std::string_view text);

// The same syntax, plus the words "inf", "infinity" and "nan" in any letter case after the
// optional sign; values beyond the double range read as an infinity of their sign.
std::optional<double> parse_double(std::string_view text);

// A table or chart cell read as a number, leniently: Unicode white space trimmed; then as
// parse_double reads it; else, after stripping every leading "0x"
// and then every leading "0X", a signed 64-bit hexadecimal integer ("ff", "-ff"). So a word made
// only of the letters a to f is a number.
std::optional<double> graph_parse_f64(std::string_view text);

}  // namespace qv::text
