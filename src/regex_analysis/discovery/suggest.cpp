/*
 * Picks the text of result rows, as a window or a random draw, and builds a tree of suggested
 * searches from such lines. The line count alone sets the depth and branching limits; the
 * clustering then fills in the children below a root made here. The notes come last because they
 * count the finished tree. The random generator lives within one call, so no state is shared
 * between draws.
 */
#include "regex_analysis/discovery/suggest.h"

#include "regex_analysis/discovery/cluster_lines.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <string_view>

namespace qv::regex_analysis::discovery {
namespace {

constexpr size_t kMaxRootSampleLines = 12000;
constexpr uint64_t kDrawsPerRow = 200;

// The remainder stays below 1,000,000,000 and so fits 32 bits. A clock set before the epoch gives
// a negative count, which is replaced by a fixed seed.
uint32_t clock_seed() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  if (nanoseconds < 0) return 42;
  return static_cast<uint32_t>(nanoseconds % 1000000000);
}

// A small 32-bit generator; the two ORs after the multiplications are part of the sequence that
// a seed must reproduce.
class RowDraw {
 public:
  explicit RowDraw(uint32_t seed) : state_(seed) {}

  // Scales a 32-bit value to the range 0 to n - 1: with r = 2147483648 and n = 10 the fraction is
  // 0.5 and the result 5. The state wraps around on overflow, which is well defined for unsigned
  // values.
  uint64_t next_below(uint64_t n) {
    state_ += 0x6D2B79F5u;
    uint32_t t = (state_ ^ (state_ >> 15)) * state_ | 1u;
    t ^= t + ((t ^ (t >> 7)) * t | 61u);
    const uint32_t r = t ^ (t >> 14);
    return static_cast<uint64_t>(static_cast<double>(r) / 4294967296.0 * static_cast<double>(n));
  }

 private:
  uint32_t state_;
};

// Marks rows instead of listing them, so duplicates are easily refused and the caller can read the
// choice in row order. Asking for more rows than exist marks them all.
std::vector<bool> random_rows(uint64_t n, uint64_t random_count, uint32_t seed) {
  std::vector<bool> chosen(n, false);
  const uint64_t target = std::min(n, random_count);
  uint64_t taken = 0;
  RowDraw draw(seed);
  // Draws that hit a marked row are wasted, and more so as the target nears n, hence the cap of
  // 200 draws per wanted row.
  for (uint64_t draws = 0; taken < target && draws < kDrawsPerRow * target; ++draws) {
    const uint64_t index = draw.next_below(n);
    if (!chosen[index]) {
      chosen[index] = true;
      ++taken;
    }
  }
  // Fills what the draws left open from the first row on. The index needs no bound: target is at
  // most n, so enough unmarked rows remain.
  for (uint64_t index = 0; taken < target; ++index) {
    if (!chosen[index]) {
      chosen[index] = true;
      ++taken;
    }
  }
  return chosen;
}

std::string depth_note(size_t line_count, const TreeLimits& limits) {
  if (limits.depth == 1) {
    return fmt::format(
        "Large sample ({} lines) \u2014 depth limited to 1. Run \"Suggest searches\" on any branch to go deeper.",
        line_count);
  }
  return fmt::format("Depth {}, up to {} branches/level.", limits.depth, limits.branching);
}

}  // namespace

nlohmann::ordered_json to_json(const SuggestSearchesResult& result) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["root"] = to_json(result.root);
  out["notes"] = result.notes;
  out["sampledLineCount"] = result.sampledLineCount;
  return out;
}

std::vector<std::string> sample_lines(const std::vector<model::ResultLine>& rows, uint64_t offset, uint64_t limit,
                                      uint64_t random_count, std::optional<uint32_t> seed) {
  const uint64_t n = rows.size();
  std::vector<std::string> lines;
  if (random_count == 0) {
    const uint64_t start = std::min(offset, n);
    const uint64_t length = limit == 0 ? n - start : limit;
    // Compares before adding, so a huge limit cannot overflow the sum. With 10 rows, offset 8 and
    // limit 5, only 2 rows remain and the end is 10.
    const uint64_t end = length > n - start ? n : start + length;
    lines.reserve(end - start);
    for (uint64_t i = start; i < end; ++i) lines.emplace_back(rows[i].display_text());
    return lines;
  }
  if (n == 0) return lines;
  const std::vector<bool> chosen = random_rows(n, random_count, seed ? *seed : clock_seed());
  lines.reserve(std::min(n, random_count));
  for (uint64_t i = 0; i < n; ++i) {
    if (chosen[i]) lines.emplace_back(rows[i].display_text());
  }
  return lines;
}

// The largest threshold is tested first; 1999 lines give depth 4, 2000 give depth 3.
TreeLimits tree_limits_for(size_t line_count) {
  if (line_count >= 50000) return {1, 16};
  if (line_count >= 10000) return {2, 16};
  if (line_count >= 2000) return {3, 24};
  return {4, 24};
}

SuggestSearchesResult build_suggest_tree(const std::vector<std::string>& lines) {
  const size_t n = lines.size();
  const TreeLimits limits = tree_limits_for(n);
  // The views point into the caller's strings, so these must stay unchanged until the clustering
  // is done.
  const std::vector<std::string_view> views(lines.begin(), lines.end());

  SuggestSearchesResult result;
  SuggestNode& root = result.root;
  root.key = "root";
  root.depth = 0;
  root.summary = "Parent";
  root.clusterSize = n;
  // The root copies at most 12000 lines, while its cluster size and the clustering itself cover
  // all of them.
  root.sampleLines.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(n, kMaxRootSampleLines)));
  root.children = cluster_lines_to_nodes(views, "root", 1, limits.branching, limits.depth);
  root.patternValid = true;

  result.notes = {
      fmt::format("Built {} suggested search node(s).  {}", count_descendants(root), depth_note(n, limits)),
      "Numeric tokens normalised before clustering: DataScale:0x1 and DataScale:0x3 \u2192 one cluster with "
      "DataScale:(?P<datascale>0x[0-9a-fA-F]+).",
      "Named captures wrap variable fields. Open in Regex Designer to rename or tighten patterns.",
  };
  result.sampledLineCount = n;
  return result;
}

}  // namespace qv::regex_analysis::discovery
