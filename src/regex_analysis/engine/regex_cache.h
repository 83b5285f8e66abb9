#pragma once
// The process-wide cache of compiled built-in patterns, by exact pattern text: at most 256
// patterns, never cleared. A pattern that does not compile is not remembered.
#include "text/regex.h"

#include <memory>
#include <string_view>

namespace qv::regex_analysis::executor {

// The shared compiled pattern, or none when it does not compile. Safe from any thread; the lock is
// held only for the lookup and the store, never while compiling. Callers that match from many
// threads at once should copy the Regex per thread (a shared RE2 does not scale).
std::shared_ptr<const text::Regex> cached_compile_regex(std::string_view pattern);

}  // namespace qv::regex_analysis::executor
