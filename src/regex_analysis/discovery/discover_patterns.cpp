/*
 * Groups lines whose token signatures are equal and turns the large enough groups into anchored
 * expressions with a count, an example and a confidence. Lines go in one at a time through
 * add_line; ranked then reads the collected clusters without changing them, so it can be called
 * again after more lines. The index maps a signature to its position in the cluster list, and
 * clusters are appended but not removed, so those positions stay valid.
 */
#include "regex_analysis/discovery/discover_patterns.h"

#include "regex_analysis/discovery/char_classes.h"
#include "regex_analysis/discovery/signature_regex.h"
#include "text/regex.h"

#include <algorithm>

namespace qv::regex_analysis::discovery {
namespace {

constexpr size_t kMaxExamples = 10;

bool has_literal(const Signature& signature) {
  return std::any_of(signature.begin(), signature.end(), [](const SigPart& part) { return part.is_literal(); });
}

// The share of `examples` in which `regex` finds a match; 0 when it does not compile.
float confidence_of(const std::string& regex, const std::vector<std::string>& examples) {
  auto compiled = text::Regex::compile(regex);
  if (!compiled || examples.empty()) return 0.0f;
  const auto matched = std::count_if(examples.begin(), examples.end(),
                                     [&](const std::string& line) { return compiled.value().is_match(line); });
  return static_cast<float>(matched) / static_cast<float>(examples.size());
}

// The anchored expression of `signature`, with \s* inside an anchor where the cluster's lines
// had blanks that the signature does not hold.
std::string anchored_regex(const Signature& signature, bool leading_blanks, bool trailing_blanks) {
  std::string regex = sig_to_regex_inner(signature, false);
  // The last and first characters are the anchors, so with both flags ^a$ becomes ^\s*a\s*$.
  if (trailing_blanks) regex.insert(regex.size() - 1, "\\s*");
  if (leading_blanks) regex.insert(1, "\\s*");
  return regex;
}

struct Ranked {
  std::string prefix_key;
  float score = 0;
  PatternResult pattern;
};

}  // namespace

void PatternClusterer::add_line(std::string_view line) {
  if (!wants_more()) return;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  // Tested before the line is counted, so empty and overlong lines do not use up max_lines.
  if (line.empty() || line.size() > kMaxAnalysedLineBytes) return;
  ++analysed_;
  Signature signature = tokens_to_signature(tokenize(line));
  // A line without fixed text, such as "12 34", has been counted by now but joins no cluster.
  if (!has_literal(signature)) return;
  // try_emplace copies the signature for its key, which leaves the local one free to be moved into
  // the cluster; the size before the push is the new cluster's position.
  auto [slot, inserted] = index_.try_emplace(signature, clusters_.size());
  if (inserted) clusters_.push_back({std::move(signature), {}, 0});
  Cluster& cluster = clusters_[slot->second];
  ++cluster.count;
  cluster.leading_blanks = cluster.leading_blanks || chars::is_space(line.front());
  cluster.trailing_blanks = cluster.trailing_blanks || chars::is_space(line.back());
  if (cluster.examples.size() < kMaxExamples) cluster.examples.emplace_back(line);
}

std::vector<PatternResult> PatternClusterer::ranked(uint64_t min_cluster_size, uint64_t max_clusters) const {
  std::vector<Ranked> candidates;
  for (const Cluster& cluster : clusters_) {
    if (cluster.count < min_cluster_size) continue;
    Ranked candidate;
    candidate.pattern.regex = anchored_regex(cluster.signature, cluster.leading_blanks, cluster.trailing_blanks);
    // A cluster gets its first example in the add_line call that creates it, so front() exists.
    candidate.pattern.example = cluster.examples.front();
    candidate.pattern.count = cluster.count;
    // Measured on the stored examples, while the score below uses the full count: 9 matches in 10
    // with a count of 200 score 180.
    candidate.pattern.confidence = confidence_of(candidate.pattern.regex, cluster.examples);
    candidate.pattern.sigParts = sig_part_keys(cluster.signature);
    candidate.prefix_key = sig_prefix_key(cluster.signature);
    candidate.score = candidate.pattern.confidence * static_cast<float>(cluster.count);
    candidates.push_back(std::move(candidate));
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Ranked& a, const Ranked& b) {
    if (a.prefix_key != b.prefix_key) return a.prefix_key < b.prefix_key;  // std::string compares bytes
    return a.score > b.score;
  });
  // The cut follows the sort by prefix, so the score matters only among clusters that share a
  // prefix key.
  if (candidates.size() > max_clusters) candidates.resize(max_clusters);
  std::vector<PatternResult> out;
  out.reserve(candidates.size());
  for (Ranked& candidate : candidates) out.push_back(std::move(candidate.pattern));
  return out;
}

std::vector<PatternResult> discover_patterns(const std::vector<std::string>& lines, uint64_t max_lines,
                                             uint64_t min_cluster_size, uint64_t max_clusters) {
  PatternClusterer clusterer(max_lines);
  for (const std::string& line : lines) {
    if (!clusterer.wants_more()) break;
    clusterer.add_line(line);
  }
  return clusterer.ranked(min_cluster_size, max_clusters);
}

}  // namespace qv::regex_analysis::discovery
