#pragma once
// Writes the regular expression of a signature: literals escaped, whitespace as "\s+", and each
// variable slot a named group whose name is guessed from the literal before it.
#include "regex_analysis/discovery/line_tokens.h"

#include <string>

namespace qv::regex_analysis::discovery {

// Anchored with "^"; ends with "$" unless `merged` (merging appends ".*" itself). The text is
// not compiled here.
std::string sig_to_regex_inner(const Signature& parts, bool merged);

}  // namespace qv::regex_analysis::discovery
