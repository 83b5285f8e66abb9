#pragma once
// The built-in engine (the shared regex layer over RE2) behind the line matcher interface.
#include "base/result.h"
#include "line_search/line_matcher.h"
#include "text/regex.h"

#include <memory>
#include <string_view>

namespace qv::line_search {

// The matcher for `pattern` compiled with the regex layer's default options, or the layer's
// description of why it refuses it.
qv::Result<std::unique_ptr<LineMatcher>> make_builtin_matcher(std::string_view pattern);

// The matcher of a pattern the caller has compiled already (and also uses for its captures), with
// the options it was compiled with.
qv::Result<std::unique_ptr<LineMatcher>> make_builtin_matcher(const qv::text::Regex& compiled);

}  // namespace qv::line_search
