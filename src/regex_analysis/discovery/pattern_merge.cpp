/*
 * Builds one pattern from the structure that several patterns share. merge_patterns walks the
 * tokens of the example lines side by side and, if too little is shared, falls back on the part
 * keys the patterns have in common from the start. The resulting signature becomes an expression
 * that is anchored in front and open at the end. auto_merge_patterns applies the same merge to
 * neighbours with the same leading word until a pass changes nothing.
 */
#include "regex_analysis/discovery/pattern_merge.h"

#include "regex_analysis/discovery/char_classes.h"
#include "regex_analysis/discovery/signature_regex.h"

#include <algorithm>
#include <string_view>

namespace qv::regex_analysis::discovery {
namespace {

void append_space(Signature& signature) {
  if (signature.empty() || !signature.back().is_space()) signature.push_back(SigPart::space());
}

// One literal is enough. Without any, two variables are needed: Int, space, Hex is usable, a lone
// Int is not, as it says too little about a line.
bool is_usable(const Signature& signature) {
  size_t non_space = 0;
  for (const SigPart& part : signature) {
    if (part.is_literal()) return true;
    if (!part.is_space()) ++non_space;
  }
  return non_space >= 2;
}

// The slot that tokens of one kind but different texts become; none for kinds that end the walk.
std::optional<VarKind> slot_of(TokenKind kind) {
  // File paths, punctuation and other characters have no slot, so the walk stops where their texts
  // differ.
  switch (kind) {
    case TokenKind::Word:
    case TokenKind::Ident: return VarKind::Ident;
    case TokenKind::Int: return VarKind::Int;
    case TokenKind::Float: return VarKind::Float;
    case TokenKind::Hex: return VarKind::Hex;
    case TokenKind::HexBytes: return VarKind::HexBytes;
    case TokenKind::Dotted: return VarKind::Path;
    default: return std::nullopt;
  }
}

bool is_wordlike(TokenKind kind) {
  return kind == TokenKind::Word || kind == TokenKind::Ident || kind == TokenKind::Dotted;
}

// The first stage: the examples' tokens walked side by side.
Signature merge_by_tokens(const std::vector<MergeInput>& inputs) {
  // The inputs must not be empty: shortest would stay SIZE_MAX and lines.front() would not exist.
  // merge_patterns ensures this by asking for two.
  std::vector<std::vector<Token>> lines;
  lines.reserve(inputs.size());
  size_t shortest = SIZE_MAX;
  for (const MergeInput& input : inputs) {
    lines.push_back(tokenize(input.example));
    shortest = std::min(shortest, lines.back().size());
  }
  Signature merged;
  for (size_t i = 0; i < shortest; ++i) {
    const Token& first = lines.front()[i];
    const auto all = [&](auto pred) {
      return std::all_of(lines.begin(), lines.end(), [&](const std::vector<Token>& line) { return pred(line[i]); });
    };
    // Equal text wins over kind, so a number that is the same everywhere stays literal: "retry 3
    // of 5" and "retry 3 of 7" give retry, 3 and of as literals, then an Int slot.
    if (all([&](const Token& t) { return t.text == first.text; })) {
      if (first.kind == TokenKind::Whitespace) {
        // Blanks at the start are kept here, unlike in tokens_to_signature, so the result can
        // begin with a Space that merged_regex has to handle.
        append_space(merged);
      } else {
        merged.push_back(SigPart::literal(first.text));
      }
    } else if (all([&](const Token& t) { return t.kind == first.kind; })) {
      // Whitespace tokens all read " ", so they never get here.
      const auto slot = slot_of(first.kind);
      if (!slot) break;
      merged.push_back(SigPart::variable(*slot));
    } else if (all([](const Token& t) { return is_wordlike(t.kind); })) {
      merged.push_back(SigPart::variable(VarKind::Ident));
    } else {
      break;
    }
  }
  drop_trailing_spaces(merged);
  return merged;
}

// The text is a view into the pattern's own key, so an Anchor must not be used after that pattern
// is changed. The position counts spaces and variables too: keys "V:int", "S", "L:ERROR" give
// position 2.
struct Anchor {
  size_t position;
  std::string_view text;
  bool operator==(const Anchor&) const = default;
};

// The first literal key of two or more ASCII letters.
std::optional<Anchor> anchor_of(const PatternResult& pattern) {
  for (size_t i = 0; i < pattern.sigParts.size(); ++i) {
    const std::string_view key = pattern.sigParts[i];
    if (!key.starts_with("L:")) continue;
    const std::string_view text = key.substr(2);
    const bool letters =
        std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
    if (text.size() >= 2 && letters) return Anchor{i, text};
  }
  return std::nullopt;
}

MergeInput merge_input_of(const PatternResult& pattern) {
  return {pattern.sigParts, pattern.count, pattern.example, pattern.regex};
}

// Where an input's lines may begin: with blanks its part keys leave out, at the margin, or both.
struct LineStarts {
  bool indented = false;
  bool at_margin = false;
};

LineStarts line_starts_of(const MergeInput& input) {
  // The example shows one line, but this prefix tells that lines with and without leading blanks
  // have to be expected. Otherwise the example decides, and an empty one counts as starting at the
  // margin.
  if (input.regex.starts_with("^\\s*")) return {true, true};
  const bool indented = !input.example.empty() && chars::is_space(input.example.front());
  return {indented, !indented};
}

// The merged expression, anchored at the start only. A leading space part demands blanks, which
// suits inputs whose lines are all indented; where some lines start at the margin and others do
// not, the anchor takes any number of blanks so the lines of every input match.
std::string merged_regex(const Signature& merged, const std::vector<MergeInput>& inputs) {
  LineStarts starts;
  for (const MergeInput& input : inputs) {
    const LineStarts own = line_starts_of(input);
    starts.indented = starts.indented || own.indented;
    starts.at_margin = starts.at_margin || own.at_margin;
  }
  std::string regex = sig_to_regex_inner(merged, true);
  if (!merged.empty() && merged.front().is_space()) {
    // Index 3 is the quantifier behind ^\s, so this relies on a leading Space being written as
    // exactly \s+.
    if (starts.at_margin) regex[3] = '*';  // ^\s+ becomes ^\s*
  } else if (starts.indented) {
    // The shared parts begin without blanks although some input has indented lines; without this
    // insertion the anchor would reject those lines.
    regex.insert(1, "\\s*");
  }
  // Accepts whatever follows the shared part, since the walk may have stopped before the end of
  // the lines.
  return regex + ".*";
}

}  // namespace

// Keeps the parts that are equal in all inputs from the start and creates no new slots: a, space,
// Int and a, space, b leave just a. Keys that cannot be read are dropped, so the parts behind them
// move up.
std::optional<Signature> merge_by_sig_parts(const std::vector<MergeInput>& inputs) {
  std::vector<Signature> signatures;
  signatures.reserve(inputs.size());
  size_t shortest = SIZE_MAX;
  for (const MergeInput& input : inputs) {
    Signature parts;
    for (const std::string& key : input.sigParts) {
      if (auto part = sig_part_from_key(key)) parts.push_back(std::move(*part));
    }
    shortest = std::min(shortest, parts.size());
    signatures.push_back(std::move(parts));
  }
  if (signatures.empty()) return std::nullopt;
  Signature merged;
  for (size_t i = 0; i < shortest; ++i) {
    const SigPart& first = signatures.front()[i];
    const bool shared =
        std::all_of(signatures.begin(), signatures.end(), [&](const Signature& parts) { return parts[i] == first; });
    if (!shared) break;
    merged.push_back(first);
  }
  drop_trailing_spaces(merged);
  if (!is_usable(merged)) return std::nullopt;
  return merged;
}

std::optional<PatternResult> merge_patterns(const std::vector<MergeInput>& inputs) {
  if (inputs.size() < 2) return std::nullopt;
  Signature merged = merge_by_tokens(inputs);
  // The token walk comes first because it can turn differing words into a slot, which the key
  // comparison cannot. An empty example has no tokens, so such a merge rests on the keys.
  if (!is_usable(merged)) {
    auto by_keys = merge_by_sig_parts(inputs);
    if (!by_keys) return std::nullopt;
    merged = std::move(*by_keys);
  }
  PatternResult result;
  result.regex = merged_regex(merged, inputs);
  result.example = inputs.front().example;
  result.sigParts = sig_part_keys(merged);
  for (const MergeInput& input : inputs) result.count += input.count;
  // Set, not measured: the merged expression is not run against the examples here.
  result.confidence = 1.0f;
  result.isMerged = true;
  return result;
}

std::vector<PatternResult> auto_merge_patterns(std::vector<PatternResult> patterns) {
  // A merge can change a pattern's anchor so that it now fits its left neighbour, hence another
  // pass. Each merge removes one pattern, so the passes come to an end.
  bool merged_in_pass = true;
  while (merged_in_pass && patterns.size() >= 2) {
    merged_in_pass = false;
    for (size_t i = 0; i + 1 < patterns.size();) {
      const auto left = anchor_of(patterns[i]);
      const auto right = anchor_of(patterns[i + 1]);
      std::optional<PatternResult> merged;
      if (left && right && *left == *right) {
        merged = merge_patterns({merge_input_of(patterns[i]), merge_input_of(patterns[i + 1])});
      }
      if (!merged) {
        ++i;
        continue;
      }
      // The index stays where it is, so the merged pattern is compared with its next neighbour at
      // once: of A, B, C, first A and B are merged, then the result and C. The anchors taken above
      // view the old keys and are not used past this point.
      patterns[i] = std::move(*merged);
      patterns.erase(patterns.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      merged_in_pass = true;
    }
  }
  return patterns;
}

}  // namespace qv::regex_analysis::discovery
