#pragma once
#include <string>

namespace qv::json {

// The shortest decimal text that reads back as the same double, in the form JSON peers expect:
// 1.0, 0.1, 1e21, 1e-7, 1.5e300 (no plus sign, no leading exponent zero, ".0" on whole numbers).
// Callers decide what a non-finite value becomes; here it is "null".
std::string format_double(double value);

}  // namespace qv::json
