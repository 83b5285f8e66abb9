#pragma once
// The built-in engine (the shared regex layer over RE2) behind the line matcher interface.
#include "base/result.h"
#include "line_search/line_matcher.h"

#include <memory>
#include <string_view>

namespace line_search {

// The matcher for `pattern` compiled with the regex layer's default options, or the layer's
// description of why it refuses it.
qv::Result<std::unique_ptr<LineMatcher>> make_builtin_matcher(std::string_view pattern);

}  // namespace line_search
