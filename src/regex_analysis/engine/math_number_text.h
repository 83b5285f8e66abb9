#pragma once
// Texts of 64-bit floats as math expressions write them, all built on the shortest digit string
// that reads back as the same value.
#include <string>

namespace qv::regex_analysis::executor {

// Written out in full without exponent: "255", "-5", "0.5", "-0", "100000000000000000000",
// "0.0000001"; "inf", "-inf" and "NaN" for the non-finite values.
std::string plain_decimal(double value);

// Exponent form: the first digit, the further digits after a point when there are some, "e" and
// the decimal exponent ("1.2345e3", "1e0", "-1.2e-4").
std::string scientific_text(double value);

// As a number token in reader messages: ".0" after an integral value, exponent form from 1e16 on
// and below 1e-4 ("21.0", "0.5", "1e16", "1e-5").
std::string float_token_text(double value);

// Exactly `decimals` digits after the point, rounded to nearest ("3.33"); non-finite values as in
// plain_decimal.
std::string fixed_decimals(double value, int decimals);

}  // namespace qv::regex_analysis::executor
