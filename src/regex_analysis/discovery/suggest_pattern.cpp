/*
 * Turns a group of lines into one suggested search by reading their tokens in step. A position
 * where the tokens are identical becomes an escaped literal, and one where they differ becomes a
 * piece built from its distinct values. The pieces are joined into an expression, which is
 * compiled and tried on the group's own lines. Large enough groups are then clustered again, so
 * this code and the clustering call each other down to the depth limit. The key counter is the
 * only state shared between calls.
 */
#include "regex_analysis/discovery/suggest_pattern.h"

#include "regex_analysis/discovery/char_classes.h"
#include "text/regex.h"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace qv::regex_analysis::discovery {
namespace {

// Tokens past this position are left to the optional tail of the expression.
constexpr size_t kMaxPatternPositions = 48;
constexpr size_t kMaxSampleLines = 12;
constexpr size_t kMaxSummaryLiterals = 5;
constexpr std::string_view kNoMatchWarning = "Compiles, but matches none of the cluster sample lines.";

using chars::is_digit;
using chars::is_hex_digit;
using chars::is_hex_or_underscore;

bool is_name_char(char c) { return chars::is_letter(c) || is_digit(c) || c == '_'; }
char to_lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where the trailing run of characters satisfying `pred` starts.
size_t trailing_run_start(std::string_view text, bool (*pred)(char)) {
  // Equals the text's size when the last character already fails, which callers read as "no such
  // tail".
  size_t start = text.size();
  while (start > 0 && pred(text[start - 1])) --start;
  return start;
}

// The start of each kind of tail; the text before it is the prefix. Tails are ASCII, so a split
// never cuts a character.
std::optional<size_t> hex_tail(std::string_view value) {
  const size_t digits = trailing_run_start(value, is_hex_or_underscore);
  // The bound of 2 is checked before the two characters ahead of the digits are read. In
  // "DataScale:0x3" the run is "3", "0x" stands before it, and the prefix ends after the colon.
  if (digits < 2 || digits == value.size() || value[digits - 2] != '0') return std::nullopt;
  if (value[digits - 1] != 'x' && value[digits - 1] != 'X') return std::nullopt;
  return digits - 2;
}
std::optional<size_t> decimal_tail(std::string_view value) {
  // Works backwards: in "t=12.50" the fraction starts at 5, the dot is at 4 and the whole part
  // starts at 2, leaving the prefix "t=". A dot without digits before it is refused.
  const size_t fraction = trailing_run_start(value, is_digit);
  if (fraction == value.size() || fraction < 2 || value[fraction - 1] != '.') return std::nullopt;
  const size_t whole = trailing_run_start(value.substr(0, fraction - 1), is_digit);
  if (whole == fraction - 1) return std::nullopt;
  return whole;
}
std::optional<size_t> integer_tail(std::string_view value) {
  const size_t digits = trailing_run_start(value, is_digit);
  if (digits == value.size()) return std::nullopt;
  // A value made only of digits gives 0, an empty prefix, which the integer rule does not accept.
  return digits;
}

// The prefix every value has before its tail of one kind; none when a value has no such tail or
// the prefixes differ.
std::optional<std::string_view> shared_prefix(const std::vector<std::string_view>& values,
                                              std::optional<size_t> (*tail)(std::string_view)) {
  std::optional<std::string_view> prefix;
  for (const std::string_view value : values) {
    const auto start = tail(value);
    if (!start) return std::nullopt;
    const std::string_view mine = value.substr(0, *start);
    if (prefix && *prefix != mine) return std::nullopt;
    prefix = mine;
  }
  return prefix;
}

// The template goes through the formatter, so its only braces may be the slot for the group name;
// a regex repeat count would need doubled braces.
struct WholeValueRule {
  bool (*matches)(std::string_view);
  const char* templ;
  const char* name;
};

// Tried in order, and a rule applies only when all values of the position match it.
const WholeValueRule kWholeValueRules[] = {
    {[](std::string_view v) { return chars::is_bracketed(v, chars::is_decimal); }, "\\[(?P<{}>\\d+\\.\\d+)\\]", "ts"},
    {[](std::string_view v) { return chars::is_bracketed(v, chars::is_digits); }, "\\[(?P<{}>\\d+)\\]", "ts"},
    {chars::is_hex_number, "(?P<{}>0x[0-9a-fA-F]+)", "hex"},
    {chars::is_decimal, "(?P<{}>\\d+\\.\\d+)", "num"},
    {chars::is_digits, "(?P<{}>\\d+)", "num"},
};

// Without a prefix there is no text to derive a group name from; a rule that allows this falls
// back to the name "hex".
struct SplitRule {
  std::optional<size_t> (*tail)(std::string_view);
  const char* group;
  bool allows_empty_prefix;
};

// The order matters, because the later tails also fit the earlier kinds. "id:0x12" ends in digits
// too, and the integer rule would put "id:0x" into the prefix.
const SplitRule kSplitRules[] = {
    {hex_tail, "(?P<{}>0x[0-9a-fA-F]+)", true},
    {decimal_tail, "(?P<{}>\\d+\\.\\d+)", false},
    {integer_tail, "(?P<{}>\\d+)", false},
};

std::string_view trim_right_of(std::string_view text, std::string_view chars) {
  const size_t end = text.find_last_not_of(chars);
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// Tokens of one line, read position by position alongside the other lines of its group.
struct GroupLine {
  // Walking uses up the cursor, while the text stays whole for the match check and for clustering
  // the group again.
  std::string_view text;
  LineTokenCursor cursor;
};

// Each position adds one part and either one literal or one variable, so the parts number as many
// as both together. The literals are views into the lines, which must outlive this value.
struct WalkedPattern {
  std::vector<std::string> parts;
  std::vector<std::string_view> literals;
  size_t variables = 0;
};

// Walks the positions at which every line has a token with one normalised form.
WalkedPattern walk_positions(std::vector<GroupLine>& lines) {
  WalkedPattern walked;
  // Shared by all positions of the walk, so that two of them never receive the same group name.
  std::set<std::string> used;
  std::vector<std::string_view> raw(lines.size());
  for (size_t position = 0; position < kMaxPatternPositions; ++position) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto token = lines[i].cursor.next();
      // The shortest line ends the walk. Tokens already read at this position are dropped, and the
      // tail covers them in the longer lines.
      if (!token) return walked;
      raw[i] = *token;
    }
    const std::string normalised = normalise_token(raw.front());
    const bool same_raw = std::all_of(raw.begin(), raw.end(), [&](std::string_view t) { return t == raw.front(); });
    // Normalises only tokens that differ from the first, since identical ones have the same form
    // anyway. The first position with a different form ends the pattern.
    if (!same_raw && std::any_of(raw.begin() + 1, raw.end(), [&](std::string_view t) {
          return t != raw.front() && normalise_token(t) != normalised;
        })) {
      return walked;
    }
    if (same_raw) {
      walked.parts.push_back(escape_literal(raw.front()));
      walked.literals.push_back(raw.front());
    } else {
      // The callee sorts and thins out its own copy, so the tokens here keep their line order.
      walked.parts.push_back(build_token_group_pattern(raw, used));
      ++walked.variables;
    }
  }
  return walked;
}

// Shows the first five literals, or the number of positions when there are none. Lines "port 80
// open" and "port 443 open" give "port open [+1 cap]" if their numbers normalise alike.
std::string summary_of(const WalkedPattern& walked) {
  std::string summary;
  if (walked.literals.empty()) {
    summary = fmt::format("{} token(s)", walked.parts.size());
  } else {
    const size_t shown = std::min(walked.literals.size(), kMaxSummaryLiterals);
    for (size_t i = 0; i < shown; ++i) {
      if (i > 0) summary += ' ';
      summary += walked.literals[i];
    }
  }
  if (walked.variables > 0) summary += fmt::format(" [+{} cap]", walked.variables);
  return summary;
}

// Compiles the pattern and collects up to 12 of the group's lines that it matches.
void check_pattern(SuggestNode& node, const std::vector<GroupLine>& lines) {
  auto compiled = text::Regex::compile(node.searchPattern);
  node.patternValid = compiled.ok();
  // An expression that does not compile is reported by the valid flag alone, with neither samples
  // nor a warning.
  if (!compiled) return;
  for (const GroupLine& line : lines) {
    if (node.sampleLines.size() == kMaxSampleLines) break;
    if (compiled.value().is_match(line.text)) node.sampleLines.emplace_back(line.text);
  }
  if (node.sampleLines.empty()) node.patternWarn = std::string(kNoMatchWarning);
}

}  // namespace

std::optional<SuggestNode> build_group_suggestion(const ClusterCall& call, std::string_view group_token,
                                                  const std::vector<size_t>& indices) {
  // The walk reads the first line's token without a check, so an empty group must be turned away
  // here.
  if (indices.empty()) return std::nullopt;
  std::vector<GroupLine> lines;
  lines.reserve(indices.size());
  for (const size_t index : indices) lines.push_back({call.lines[index], LineTokenCursor(call.lines[index])});
  const WalkedPattern walked = walk_positions(lines);
  if (walked.parts.empty()) return std::nullopt;

  SuggestNode node;
  std::string joined;
  for (size_t i = 0; i < walked.parts.size(); ++i) {
    if (i > 0) joined += "\\s+";
    joined += walked.parts[i];
  }
  // The tail is optional and brings its own whitespace, so lines that end at the last shared token
  // match as well. The "port" lines above give ^port\s+(?P<num>\d+)\s+open followed by that tail.
  node.searchPattern = fmt::format("^{}(?:\\s+(?P<tail>.+))?$", joined);
  node.summary = summary_of(walked);
  check_pattern(node, lines);
  // A number is taken only once a pattern exists, and before the children are built, because they
  // receive this key as their parent.
  node.key = fmt::format("sug-{}", KEY_SEQ.fetch_add(1));
  node.parentKey = std::string(call.parent_key);
  node.depth = call.level;
  node.clusterKey = std::string(group_token);
  node.clusterSize = indices.size();

  const size_t size = indices.size();
  // A group holding all the lines of the call is not split again, as that would only cluster the
  // same lines once more. The size must reach 8 and twice the minimum cluster size: a minimum of 3
  // asks for 8 lines, a minimum of 5 for 10.
  if (size < call.lines.size() && call.level < call.depth_limit &&
      size >= std::max<size_t>(8, 2 * call.min_cluster_size)) {
    std::vector<std::string_view> group_lines;
    group_lines.reserve(size);
    for (const GroupLine& line : lines) group_lines.push_back(line.text);
    node.children =
        cluster_lines_to_nodes(group_lines, node.key, call.level + 1, call.branching_limit, call.depth_limit);
  }
  return node;
}

std::string build_token_group_pattern(std::vector<std::string_view> values, std::set<std::string>& used) {
  // Sorting and removing duplicates makes the piece depend on the set of values only, not on line
  // order or frequency.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  const auto all = [&](auto pred) { return std::all_of(values.begin(), values.end(), pred); };

  for (const WholeValueRule& rule : kWholeValueRules) {
    if (all(rule.matches)) return fmt::format(fmt::runtime(rule.templ), alloc_name(rule.name, used));
  }
  // Next come values with the same text before a number. "DataScale:0x1" and "DataScale:0x3" give
  // DataScale:(?P<datascale>0x[0-9a-fA-F]+).
  for (const SplitRule& rule : kSplitRules) {
    const auto prefix = shared_prefix(values, rule.tail);
    if (!prefix || (prefix->empty() && !rule.allows_empty_prefix)) continue;
    const std::string base = prefix->empty() ? std::string("hex") : derive_capture_name(*prefix);
    return escape_literal(*prefix) + fmt::format(fmt::runtime(rule.group), alloc_name(base, used));
  }

  const std::string_view common = longest_common_prefix(values);
  // One shared character is too weak to keep as a literal: "ab" and "ac" become \S+ with no group.
  if (common.size() <= 1) return "\\S+";
  // The name is given out even when the piece below ends up without a group.
  const std::string name = alloc_name(derive_capture_name(common), used);
  const auto suffixes_are = [&](bool (*pred)(char)) {
    return all([&](std::string_view v) { return chars::all_of(v.substr(common.size()), pred); });
  };
  // The narrower class is tried first, since hex digits are name characters too. "conn_alpha" and
  // "conn_beta" fail it and give conn_(?P<conn>\w+).
  if (suffixes_are(is_hex_digit)) return fmt::format("{}(?P<{}>[0-9a-fA-F]+)", escape_literal(common), name);
  if (suffixes_are(is_name_char)) return fmt::format("{}(?P<{}>\\w+)", escape_literal(common), name);
  return escape_literal(common) + "\\S*";
}

std::string escape_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (std::string_view("\\^$.*+?()[]{}|").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string derive_capture_name(std::string_view prefix) {
  // An opening bracket is trimmed at the end but does not separate words: "foo[bar=" becomes
  // "foo[bar", and dropping the bracket leaves "foobar".
  std::string_view text = trim_right_of(prefix, ":-._ =[\t");
  const size_t separator = text.find_last_of(":-._ =\t");
  if (separator != std::string_view::npos) text.remove_prefix(separator + 1);
  std::string name;
  for (const char c : text) {
    if (is_name_char(c)) name += to_lower_ascii(c);
  }
  return name.empty() ? "var" : name;
}

std::string alloc_name(std::string_view base, std::set<std::string>& used) {
  std::string name;
  for (const char c : base) {
    if (is_name_char(c)) name += to_lower_ascii(c);
  }
  const size_t first = name.find_first_not_of('_');
  // Strips underscores at both ends; a name of nothing else becomes empty and then "var".
  name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of('_') - first + 1);
  if (name.empty()) name = "var";
  std::string taken = name;
  // Counts up until a name is free, so a second "port" becomes "port_2" and a base "port_2" after
  // that becomes "port_2_2".
  for (size_t k = 2; used.contains(taken); ++k) taken = fmt::format("{}_{}", name, k);
  used.insert(taken);
  return taken;
}

std::string_view longest_common_prefix(const std::vector<std::string_view>& texts) {
  if (texts.empty()) return {};
  const std::string_view first = texts.front();
  // The length only shrinks from text to text. At the end it steps back over UTF-8 continuation
  // bytes: "é" and "è" share their first byte, yet their common prefix is empty.
  size_t length = first.size();
  for (const std::string_view text : texts) {
    size_t shared = 0;
    while (shared < length && shared < text.size() && text[shared] == first[shared]) ++shared;
    length = shared;
  }
  while (length > 0 && length < first.size() && (static_cast<unsigned char>(first[length]) & 0xC0) == 0x80) --length;
  return first.substr(0, length);
}

}  // namespace qv::regex_analysis::discovery
