#pragma once
#include <string>

namespace qv {

// The text of a system error number as messages show it: "Permission denied (os error 13)".
std::string system_error_text(int error_number);

// The text of the calling thread's current errno.
std::string last_system_error();

}  // namespace qv
