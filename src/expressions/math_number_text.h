#pragma once
// Exponent forms of 64-bit floats as math expressions write them, built on the shortest digit
// string that reads back as the same value (the plain and fixed forms: value_numbers.h).
#include <string>

namespace qv::expressions {

// Exponent form: the first digit, the further digits after a point when there are some, "e" and
// the decimal exponent ("1.2345e3", "1e0", "-1.2e-4").
std::string scientific_text(double value);

// As a number token in reader messages: ".0" after an integral value, exponent form from 1e16 on
// and below 1e-4 ("21.0", "0.5", "1e16", "1e-5"). Both write "inf", "-inf" and "NaN" for the
// non-finite values.
std::string float_token_text(double value);

}  // namespace qv::expressions
