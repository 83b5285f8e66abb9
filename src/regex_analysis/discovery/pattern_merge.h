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
  // The pattern's own expression, when it has one: `^\s*` there says its lines begin with and
  // without blanks, which neither its part keys nor its one example tell.
  std::string regex = {};
};

// None for fewer than two inputs or when neither their example lines nor their part keys share
// a usable start (a literal, or two parts other than whitespace). The expression demands leading
// blanks where every input's lines have them, and allows them where only some do.
std::optional<PatternResult> merge_patterns(const std::vector<MergeInput>& inputs);

// The second stage: the common leading parts of the inputs' part keys.
std::optional<Signature> merge_by_sig_parts(const std::vector<MergeInput>& inputs);

// Merges neighbours that begin with the same keyword at the same place, pass after pass, until a
// pass merges nothing.
std::vector<PatternResult> auto_merge_patterns(std::vector<PatternResult> patterns);

}  // namespace qv::regex_analysis::discovery
