/*
 * Groups log-like lines by the token at one chosen position and turns the groups into suggestions.
 * Lines are cut at white space and numbers become placeholders, so lines that differ only in
 * numbers compare equal. cluster_lines_to_nodes finds the first position where lines differ,
 * scores it and a few later ones, groups by the best, and has build_group_suggestion make a node
 * from each accepted group. Tokens are views into the caller's lines, which must stay alive
 * throughout.
 */
#include "regex_analysis/discovery/cluster_lines.h"

#include "regex_analysis/discovery/char_classes.h"
#include "regex_analysis/discovery/suggest_pattern.h"
#include "text/regex.h"

#include <algorithm>
#include <unordered_map>

namespace qv::regex_analysis::discovery {
namespace {

// Lines that differ only after their first 32 tokens count as equal and give no suggestions.
constexpr size_t kMaxPrefixPositions = 32;
// The first differing position and up to six after it are scored.
constexpr size_t kMaxCandidatePositions = 7;

// `with` is a view, so it must point at text that outlives the static list; the string literals
// used below do.
struct Replacement {
  text::Regex regex;
  std::string_view with;
};

// Compiled once per process; the static initialisation is thread-safe.
const std::vector<Replacement>& compound_replacements() {
  // The order matters: hex, then decimals, then whole numbers. With whole numbers first, "0x1f"
  // would become "{INT}x{INT}f" and "1.5" would become "{INT}.{INT}".
  static const std::vector<Replacement> replacements = [] {
    std::vector<Replacement> out;
    out.push_back({text::Regex::compile("0[xX][0-9a-fA-F_]+").value(), "{HEX}"});
    out.push_back({text::Regex::compile("\\d+\\.\\d+").value(), "{FLOAT}"});
    out.push_back({text::Regex::compile("\\d+").value(), "{INT}"});
    return out;
  }();
  return replacements;
}

// Copies the text between matches and puts `with` in place of each match. For "id=5" the match
// spans 3 to 4, so "id=" is copied, "{INT}" is added and the empty rest follows.
std::string replace_all(const text::Regex& regex, std::string_view with, const std::string& text) {
  std::string out;
  size_t copied = 0;
  text::MatchCursor cursor(regex, text);
  while (auto span = cursor.next_span()) {
    out.append(text, copied, span->start - copied);
    out += with;
    copied = span->end;
  }
  // Each pattern consumes at least one character, so a match ends beyond 0 and `copied` is still 0
  // only when nothing matched. A pattern that can match empty text would break this test.
  if (copied == 0) return text;
  out.append(text, copied);
  return out;
}

// Every match of the three patterns needs a digit: an ASCII token without one is unchanged. A
// token with other characters may hold digits of other scripts, which the patterns' \d matches.
std::string normalise_compound(std::string_view token) {
  const bool ascii =
      std::all_of(token.begin(), token.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii && std::none_of(token.begin(), token.end(), chars::is_digit)) return std::string(token);
  std::string out(token);
  // Each pass works on the previous one's output, which is sound because placeholders contain no
  // digits. "v1.2.3-0x2a" becomes "v1.2.3-{HEX}", then "v{FLOAT}.3-{HEX}", then
  // "v{FLOAT}.{INT}-{HEX}".
  for (const Replacement& replacement : compound_replacements())
    out = replace_all(replacement.regex, replacement.with, out);
  return out;
}

// The normalised tokens of a line at positions below `limit`.
std::vector<std::string> normalised_tokens(std::string_view line, size_t limit) {
  std::vector<std::string> out;
  LineTokenCursor cursor(line);
  while (out.size() < limit) {
    const auto token = cursor.next();
    if (!token) break;
    out.push_back(normalise_token(*token));
  }
  return out;
}

// The normalised token of a line at one position, or kShortToken.
std::string normalised_token_at(std::string_view line, size_t position) {
  LineTokenCursor cursor(line);
  for (size_t skipped = 0; skipped < position; ++skipped) {
    if (!cursor.next()) return std::string(kShortToken);
  }
  const auto token = cursor.next();
  return token ? normalise_token(*token) : std::string(kShortToken);
}

// The result may view a string inside `tokens`, so it is valid only while that vector is alive and
// unchanged.
std::string_view token_at(const std::vector<std::string>& tokens, size_t position) {
  return position < tokens.size() ? std::string_view(tokens[position]) : kShortToken;
}

struct Split {
  size_t width = 0;  // the number of positions below 32 that any line has
  // Empty when no line differs from the first within the positions looked at.
  std::optional<size_t> first_difference;
};

// The first position below 32 at which some line's normalised token differs from the first
// line's (a missing token counting as kShortToken), and how many positions below 32 any line has.
Split find_first_difference(const std::vector<std::string_view>& lines) {
  // Needs at least one line; cluster_lines_to_nodes returns early for none.
  const std::vector<std::string> first = normalised_tokens(lines.front(), kMaxPrefixPositions);
  Split split{first.size(), std::nullopt};
  for (size_t i = 1; i < lines.size(); ++i) {
    LineTokenCursor cursor(lines[i]);
    std::optional<size_t> difference;
    size_t length = 0;
    for (; length < kMaxPrefixPositions; ++length) {
      const auto token = cursor.next();
      if (!token) break;
      // Positions at or after the known first difference cannot move it: only count them.
      const bool compare = !difference && length < split.first_difference.value_or(kMaxPrefixPositions);
      // A line longer than the first is caught here, since token_at gives kShortToken past the
      // first line's end.
      if (compare && normalise_token(*token) != token_at(first, length)) difference = length;
    }
    // Catches a line that ends early: "a b" against "a b c" stops at length 2, which is below 3,
    // so they differ at position 2.
    if (!difference && length < first.size()) difference = length;
    if (difference && (!split.first_difference || *difference < *split.first_difference)) {
      split.first_difference = difference;
    }
    split.width = std::max(split.width, length);
  }
  return split;
}

// Higher is better. Ten lines with a minimum size of 2, split 6 and 4, get 50 for two big groups,
// 4.8 for the spread and 18 for the ratio 0.2, or 72.8. If all ten tokens are unique, the score is
// -40 + 10.8 - 90 - 25 = -144.2.
double score_position(const std::vector<std::string_view>& lines, size_t position, size_t first_difference,
                      size_t min_cluster_size) {
  std::unordered_map<std::string, size_t> counts;
  for (const std::string_view line : lines) ++counts[normalised_token_at(line, position)];
  const double n = static_cast<double>(lines.size());
  const size_t distinct = counts.size();
  size_t big = 0, pairs = 0, singles = 0, top = 0;
  for (const auto& [token, count] : counts) {
    // These tallies overlap: when the minimum size is 2, a token found on two lines counts as both
    // big and a pair.
    if (count >= min_cluster_size) ++big;
    if (count == 2) ++pairs;
    if (count == 1) ++singles;
    top = std::max(top, count);
  }
  double score =
      8.0 * static_cast<double>(pairs) + 25.0 * static_cast<double>(big) - 4.0 * static_cast<double>(singles);
  if (distinct >= 2) {
    score += (n - static_cast<double>(top)) / n * 12.0;
  } else {
    score -= 80.0;
  }
  // Near 1 almost every line has its own token, as with identifiers, and grouping there would say
  // little. Ratios above 0.45 and up to 0.65 are neither rewarded nor punished.
  const double ratio = static_cast<double>(distinct) / n;
  if (ratio > 0.85) {
    score -= 90.0;
  } else if (ratio > 0.65) {
    score -= 45.0;
  } else if (ratio >= 0.02 && ratio <= 0.45 && big >= 2) {
    score += 18.0;
  }
  if (distinct >= 2 && big == 0 && pairs == 0) score -= 25.0;
  // Strongly favours the first difference but doesn't decide alone: ten unique tokens there reach
  // only -24.2 and lose to a later 6 and 4 split at 72.8.
  if (position == first_difference) score += 120.0;
  return score;
}

// `indices` are ascending positions in the `lines` vector given to group_by_token.
struct Group {
  std::string token;
  std::vector<size_t> indices;
};

// The lines grouped by their normalised token at `position`, biggest group first; groups of
// equal size stay in the order of their first line.
std::vector<Group> group_by_token(const std::vector<std::string_view>& lines, size_t position) {
  std::vector<Group> groups;
  std::unordered_map<std::string, size_t> slot_of;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string token = normalised_token_at(lines[i], position);
    // The map copies `token` as its key, so the string can still be moved into the new group.
    // groups.size() is read before the push and is therefore that group's index.
    auto [slot, inserted] = slot_of.try_emplace(token, groups.size());
    if (inserted) groups.push_back({std::move(token), {}});
    groups[slot->second].indices.push_back(i);
  }
  // Sorting makes the indices in `slot_of` stale, so it must come after all lines are placed.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.indices.size() > b.indices.size(); });
  return groups;
}

// Suggestions with the same pattern become the first of them, sizes added and example lines
// topped up to 12.
std::vector<SuggestNode> join_equal_patterns(std::vector<SuggestNode> nodes) {
  std::vector<SuggestNode> kept;
  for (SuggestNode& node : nodes) {
    auto same = std::find_if(kept.begin(), kept.end(),
                             [&](const SuggestNode& k) { return k.searchPattern == node.searchPattern; });
    if (same == kept.end()) {
      kept.push_back(std::move(node));
      continue;
    }
    // The size counts lines of both groups, even when their samples no longer fit. Everything else
    // in the later node, apart from samples taken over, is dropped.
    same->clusterSize += node.clusterSize;
    for (std::string& line : node.sampleLines) {
      if (same->sampleLines.size() >= 12) break;
      if (std::find(same->sampleLines.begin(), same->sampleLines.end(), line) == same->sampleLines.end()) {
        same->sampleLines.push_back(std::move(line));
      }
    }
  }
  return kept;
}

}  // namespace

std::optional<std::string_view> LineTokenCursor::next() {
  size_t start = 0;
  while (start < rest_.size() && chars::is_space(rest_[start])) ++start;
  if (start == rest_.size()) {
    // Clearing the rest makes further calls keep returning nullopt.
    rest_ = {};
    return std::nullopt;
  }
  size_t end = start;
  while (end < rest_.size() && !chars::is_space(rest_[end])) ++end;
  const std::string_view token = rest_.substr(start, end - start);
  rest_.remove_prefix(end);
  return token;
}

// Whole-token shapes are settled without running a regex. They give what normalise_compound would,
// so both must change together. "1.2.3" fails is_decimal, as "2.3" is not all digits, and goes on
// to the patterns.
std::string normalise_token(std::string_view token) {
  if (chars::is_bracketed(token, chars::is_decimal)) return "[{FLOAT}]";
  if (chars::is_bracketed(token, chars::is_digits)) return "[{INT}]";
  if (chars::is_hex_number(token)) return "{HEX}";
  if (chars::is_decimal(token)) return "{FLOAT}";
  if (chars::is_digits(token)) return "{INT}";
  return normalise_compound(token);
}

size_t min_cluster_size_for(size_t line_count) {
  if (line_count == 1) return 1;
  // Integer division: up to 2399 lines give 2, 8000 give 10, and 100000 give 125, cut to 120.
  return std::clamp<size_t>(line_count / 800, 2, 120);
}

std::vector<SuggestNode> cluster_lines_to_nodes(const std::vector<std::string_view>& lines, std::string_view parent_key,
                                                uint32_t level, size_t branching_limit, uint32_t depth_limit) {
  if (lines.empty()) return {};
  const size_t m = min_cluster_size_for(lines.size());
  const Split split = find_first_difference(lines);
  // Blank lines, identical lines and a single line all end here, because there is nothing to
  // divide them by.
  if (split.width == 0 || !split.first_difference) return {};
  const size_t first = *split.first_difference;

  // With a width of 20 and a first difference at 3, positions 3 to 9 are scored.
  const size_t candidates_end = std::min(split.width, first + kMaxCandidatePositions);
  size_t best = first;
  double best_score = score_position(lines, first, first, m);
  for (size_t position = first + 1; position < candidates_end; ++position) {
    const double score = score_position(lines, position, first, m);
    // The strict comparison keeps the earlier position on a tie.
    if (score > best_score) {
      best = position;
      best_score = score;
    }
  }

  const std::vector<Group> groups = group_by_token(lines, best);
  const ClusterCall call{lines, parent_key, level, branching_limit, depth_limit, m};
  std::vector<SuggestNode> made;
  std::vector<bool> offered(groups.size(), false);
  const auto offer = [&](size_t g) {
    // Marked before building, so a group that yields no node is also remembered as tried.
    offered[g] = true;
    if (auto node = build_group_suggestion(call, groups[g].token, groups[g].indices)) made.push_back(std::move(*node));
  };
  for (size_t g = 0; g < groups.size() && made.size() < branching_limit; ++g) {
    const size_t size = groups[g].indices.size();
    // Until something has been made, a group below the minimum is accepted too. With m = 10 and
    // sizes 8, 5 and 1, the 8 is offered; the 5 gets its turn only if the 8 gave nothing, and the
    // lone line waits for the second pass.
    if ((made.empty() || size >= m) && (groups.size() == 1 || size > 1)) offer(g);
  }
  // A group that gave nothing gives nothing again, so the second pass skips the offered ones.
  if (made.empty()) {
    for (size_t g = 0; g < groups.size() && made.size() < branching_limit; ++g) {
      if (!offered[g]) offer(g);
    }
  }
  // Joining comes after the limit was applied, so the result can hold fewer nodes than
  // `branching_limit` even when more groups were left.
  return join_equal_patterns(std::move(made));
}

}  // namespace qv::regex_analysis::discovery
