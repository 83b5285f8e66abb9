#pragma once
// Match action trees: colouring rules that the user interface sends, evaluated against the
// stored file-search hits. Positions are the hits' byte offsets, unconverted.
#include "base/result.h"
#include "file_model/search_result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv::line_metadata {

struct ForegroundColor {
  std::string color;
  bool operator==(const ForegroundColor&) const = default;
};
struct BackgroundColor {
  std::string color;
  bool operator==(const BackgroundColor&) const = default;
};
struct Bold {
  bool operator==(const Bold&) const = default;
};
struct Italic {
  bool operator==(const Italic&) const = default;
};
struct Underline {
  bool operator==(const Underline&) const = default;
};
using DecorationCommand = std::variant<ForegroundColor, BackgroundColor, Bold, Italic, Underline>;

struct DecorationRange {
  std::uint64_t startIdx = 0;
  std::uint64_t endIdx = 0;
  std::vector<DecorationCommand> commands;
  bool operator==(const DecorationRange&) const = default;
};

struct LineMetaData {
  std::uint64_t lineNumber = 0;
  std::vector<DecorationRange> decorations;  // never empty
  bool operator==(const LineMetaData&) const = default;
};

// [{"lineNumber", "decorations": [{"startIdx", "endIdx", "commands": [{"type", "color"?}]}]}].
nlohmann::ordered_json to_json(const std::vector<LineMetaData>& records);

}  // namespace qv::line_metadata

namespace qv::actions {

struct ActionNode;

// Colours the whole hit, or its capture group `capture_group` when the hit has that group.
struct ColorizeForeground {
  std::string color;
  std::optional<std::uint64_t> capture_group;
};
struct ColorizeBackground {
  std::string color;
  std::optional<std::uint64_t> capture_group;
};
// Read and kept; contributes nothing.
struct Replace {
  std::string replacement;
  std::optional<std::uint64_t> capture_group;
};
struct Group {
  std::string name;
  std::vector<ActionNode> children;
};

struct ActionNode {
  std::variant<ColorizeForeground, ColorizeBackground, Replace, Group> kind;
};

struct ActionTree {
  std::string name;  // for the user interface only
  std::vector<ActionNode> nodes;

  // The decoration ranges of every hit that received any, in hit order. Pure.
  static std::vector<line_metadata::LineMetaData> apply_to_matches(const ActionTree& tree,
                                                                   const std::vector<search::SearchMatch>& matches);
  // Appends the ranges that `node` (and, for a group, its descendants in pre-order) gives `match`.
  static void apply_node(const ActionNode& node, const search::SearchMatch& match,
                         std::vector<line_metadata::DecorationRange>& out);
};

// The argument "actionTree": {"name", "nodes"} or ["name", nodes]; nodes tagged by "type"
// ("colorizeForeground", "colorizeBackground", "replace", "group"). Errors are the JSON reader's.
qv::Result<ActionTree> decode_action_tree(const nlohmann::json& argument);

}  // namespace qv::actions
