#pragma once
#include <string>

namespace qv::json {

// The shortest decimal text that reads back as the same double, in the form JSON peers expect:
// 1.0, 0.1, 1e21, 1e-7, 1.5e300 (no plus sign, no leading exponent zero, ".0" on whole numbers).
// Callers decide what a non-finite value becomes; here it is "null".
std::string format_double(double value);

// The double that format_double writes in the shortest form reading back as `value` in single
// precision: 0.3f becomes 0.3, not 0.30000001192092896. Non-finite values stay as they are.
double widen_float_for_json(float value);

}  // namespace qv::json
