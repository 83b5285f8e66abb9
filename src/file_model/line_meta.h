#pragma once
// Per-line decoration actions and the function that turns a line and its actions into the text
// and coloured ranges the display shows. Positions are byte offsets into the line, end exclusive.
#include "base/units.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace qv::line_meta {

struct Decorate {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::optional<std::string> fgColor;
  std::optional<std::string> bgColor;
  bool underline = false;
  bool operator==(const Decorate&) const = default;
};

struct Replace {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::string text;
  bool operator==(const Replace&) const = default;
};

using MetaAction = std::variant<Decorate, Replace>;

struct LineDecorationRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::optional<std::string> fgColor;
  std::optional<std::string> bgColor;
  bool underline = false;
  bool operator==(const LineDecorationRange&) const = default;
};

struct LineWithMeta {
  LineNumber lineNumber;
  std::string text;
  std::vector<LineDecorationRange> decorations;
  bool operator==(const LineWithMeta&) const = default;
};

// The decorations a text source stores: line number -> that line's actions, in stored order.
using LineMetaMap = std::unordered_map<LineNumber, std::vector<MetaAction>>;

// Applies the replacements (by start, last first) to a copy of `text`, then moves each Decorate
// range by the length changes of the replacements before or inside it. A replacement whose ends
// do not fall on character boundaries is skipped like a reversed range, so the text stays UTF-8.
std::pair<std::string, std::vector<LineDecorationRange>> apply_meta_actions(std::string_view text,
                                                                            const std::vector<MetaAction>& actions);

}  // namespace qv::line_meta
