#pragma once
// Groups lines by signature and offers every large enough group as a ranked, ready pattern.
#include "regex_analysis/discovery/line_tokens.h"
#include "regex_analysis/discovery/pattern_result.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv::regex_analysis::discovery {

// Lines longer than this (bytes, after the line terminator is removed) are never analysed.
inline constexpr size_t kMaxAnalysedLineBytes = 4000;

// Collects lines one at a time, so that a caller can feed a large source in chunks and keep only
// the clusters (at most 10 example lines each) in memory.
class PatternClusterer {
 public:
  explicit PatternClusterer(uint64_t max_lines) : max_lines_(max_lines) {}

  // False once `max_lines` lines have been analysed: later lines are ignored.
  bool wants_more() const { return analysed_ < max_lines_; }
  void add_line(std::string_view line);

  // The clusters of at least `min_cluster_size` lines, ranked by prefix key, then by score, and
  // cut after `max_clusters`.
  std::vector<PatternResult> ranked(uint64_t min_cluster_size, uint64_t max_clusters) const;

 private:
  struct Cluster {
    Signature signature;
    std::vector<std::string> examples;
    uint64_t count = 0;
    // The signature drops blanks at either end, so the anchors must allow them where lines had any.
    bool leading_blanks = false;
    bool trailing_blanks = false;
  };

  uint64_t max_lines_;
  uint64_t analysed_ = 0;
  // First-seen order, so that equal-ranked candidates come out in a reproducible order.
  std::vector<Cluster> clusters_;
  std::unordered_map<Signature, size_t, SignatureHash> index_;
};

std::vector<PatternResult> discover_patterns(const std::vector<std::string>& lines, uint64_t max_lines,
                                             uint64_t min_cluster_size, uint64_t max_clusters);

}  // namespace qv::regex_analysis::discovery
