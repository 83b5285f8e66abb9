#pragma once
#include <string>

namespace qv {

// A fresh random UUID (version 4) from the system's entropy source, in its 36-character
// lower-case hyphenated form: file ids, run ids and names of generated files.
std::string random_uuid_v4();

}  // namespace qv
