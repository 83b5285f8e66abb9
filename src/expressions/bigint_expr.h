#pragma once
// A small exact expression language over signed integers of unlimited size, for hexadecimal and
// binary work on captured values (addresses, masks, register and bus words wider than 64 bits)
// where floating point would lose digits. Literals in four bases, capture references ("$1",
// "$addr", "$a.1"), parentheses, a unary minus, + - * / % ** & | ^ << >> and eight functions.
#include "base/result.h"
#include "text/big_integer.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv::expressions::bigint_expr {

using text::BigInteger;

// Capture key ("1", "addr", "a.1") -> its value, never negative.
using CaptureValues = std::map<std::string, BigInteger>;
// Capture key -> lower-case base name ("hex", "binary", ...).
using CaptureBases = std::map<std::string, std::string>;

// Bounds that keep one expression from building values of billions of bits or recursing without
// end: no product, power, left shift or complement may exceed kMaxValueBits, and parentheses,
// calls and chains of "**" nest at most kMaxNesting deep.
inline constexpr uint64_t kMaxValueBits = 65'536;
inline constexpr size_t kMaxNesting = 256;

// The value of `text` (variables already substituted) with `captures` for its references; an
// unknown reference counts as 0. The error is the message without any prefix.
Result<BigInteger> eval(std::string_view text, const CaptureValues& captures);

// Reads per-capture bases such as "1=hex; addr=hex; a.1=binary"; malformed pieces are ignored.
CaptureBases parse_capture_bases(std::string_view text);

// Reads a capture text as an unsigned integer: a "0x"/"&h", "0b"/"&b" or "0o" prefix (either case)
// wins over `base`, else "hex"/"hexadecimal", "octal" or "binary" (compared exactly), else decimal.
// Digits may be separated by "_"; a leading "+" is allowed. None when it does not read.
std::optional<BigInteger> parse_capture_value(std::string_view text, std::string_view base);

}  // namespace qv::expressions::bigint_expr
