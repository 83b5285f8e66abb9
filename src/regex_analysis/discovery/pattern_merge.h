#pragma once
// Merges discovered patterns into one general pattern: what their example lines share stays
// literal, what differs becomes a variable slot, and the expression is anchored at the start only.
#include "regex_analysis/discovery/line_tokens.h"
#include "regex_analysis/discovery/pattern_result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::discovery {

struct MergeInput {
  std::vector<std::string> sigParts;
  uint64_t count = 0;
  std::string example;
  // Some of the pattern's lines begin with blanks, which its part keys leave out.
  bool leading_blanks = false;
};

// Whether the lines of a pattern may begin with blanks: its expression allows them after the
// start anchor, or its example line has them.
bool allows_leading_blanks(std::string_view regex, std::string_view example);

// None for fewer than two inputs or when neither their example lines nor their part keys share
// a usable start (a literal, or two parts other than whitespace). The expression allows leading
// blanks where any input's lines had them.
std::optional<PatternResult> merge_patterns(const std::vector<MergeInput>& inputs);

// The second stage: the common leading parts of the inputs' part keys.
std::optional<Signature> merge_by_sig_parts(const std::vector<MergeInput>& inputs);

// Merges neighbours that begin with the same keyword at the same place, pass after pass, until a
// pass merges nothing.
std::vector<PatternResult> auto_merge_patterns(std::vector<PatternResult> patterns);

}  // namespace qv::regex_analysis::discovery
