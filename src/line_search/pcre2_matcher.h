#pragma once
// PCRE2 (8-bit) behind the line matcher interface: JIT-compiled when the platform allows, else the
// interpreter; no UTF mode (pattern and lines are bytes); case-sensitive; no flags added.
//
// A backtracking pattern can take exponential time on one line. Every match runs under a match
// limit, a depth limit and a heap limit (and, under JIT, a JIT stack of at most 8 MiB), so such a
// line ends the search with an error instead of hanging it. A pattern that nests its groups too
// deeply, or compiles too large, is refused before any line is read.
#include "base/result.h"
#include "line_search/line_matcher.h"

#include <memory>
#include <string_view>

namespace qv::line_search {

struct Pcre2Limits {
  // The compiled pattern itself is bounded by the library's build (64 KiB with Debian's link size).
  std::uint32_t nesting_limit = 250;         // parentheses
  std::size_t max_pattern_bytes = 1u << 20;  // the pattern's text
  std::uint32_t match_limit = 10'000'000;
  std::uint32_t depth_limit = 1'000'000;
  std::uint32_t heap_limit_kib = 64u << 10;  // backtracking memory of one match
  std::size_t jit_stack_bytes = 8u << 20;
};

// The matcher for `pattern`, or PCRE2's description of why it refuses it ("missing closing
// parenthesis at offset 3").
qv::Result<std::unique_ptr<LineMatcher>> make_pcre2_matcher(std::string_view pattern, Pcre2Limits limits = {});

}  // namespace qv::line_search
