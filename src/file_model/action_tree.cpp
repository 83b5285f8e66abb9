#include "file_model/action_tree.h"

#include "json/parse.h"
#include "json/read.h"
#include "json/write.h"

#include <nlohmann/json.hpp>

namespace qv::line_metadata {
namespace {

nlohmann::ordered_json command_json(const DecorationCommand& command) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  std::visit(
      [&](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, ForegroundColor>) {
          out["type"] = "foregroundColor";
          out["color"] = kind.color;
        } else if constexpr (std::is_same_v<Kind, BackgroundColor>) {
          out["type"] = "backgroundColor";
          out["color"] = kind.color;
        } else if constexpr (std::is_same_v<Kind, Bold>) {
          out["type"] = "bold";
        } else if constexpr (std::is_same_v<Kind, Italic>) {
          out["type"] = "italic";
        } else {
          out["type"] = "underline";
        }
      },
      command);
  return out;
}

}  // namespace

nlohmann::ordered_json to_json(const std::vector<LineMetaData>& records) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const LineMetaData& record : records) {
    nlohmann::ordered_json ranges = nlohmann::ordered_json::array();
    for (const DecorationRange& range : record.decorations) {
      nlohmann::ordered_json commands = nlohmann::ordered_json::array();
      for (const DecorationCommand& command : range.commands) commands.push_back(command_json(command));
      nlohmann::ordered_json entry = nlohmann::ordered_json::object();
      entry["startIdx"] = range.startIdx;
      entry["endIdx"] = range.endIdx;
      entry["commands"] = std::move(commands);
      ranges.push_back(std::move(entry));
    }
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry["lineNumber"] = record.lineNumber;
    entry["decorations"] = std::move(ranges);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace qv::line_metadata

namespace qv::actions {
namespace {

using line_metadata::DecorationRange;
using qv::json::RecordReader;
using qv::json::Value;

// The span that a colour node targets: its capture group when the hit lists it, else the hit.
DecorationRange range_for(const search::SearchMatch& match, std::optional<std::uint64_t> capture_group,
                          line_metadata::DecorationCommand command) {
  if (capture_group) {
    for (const search::CaptureGroup& group : match.captureGroups) {
      if (group.index == *capture_group) return {group.start, group.end, {std::move(command)}};
    }
  }
  return {match.matchStart, match.matchEnd, {std::move(command)}};
}

qv::Result<ActionNode> read_node(const Value& value);

qv::Result<std::optional<std::uint64_t>> read_capture_group(const Value& value) {
  QV_TRY_ASSIGN(std::uint64_t group, qv::json::read_u64(value));
  return std::optional<std::uint64_t>(group);
}

template <typename Colorize>
qv::Result<ActionNode> read_colorize(const Value& value, std::string_view kind_name) {
  QV_TRY_ASSIGN(const RecordReader record, RecordReader::open(value, kind_name, {"type", "color", "capture_group"}));
  Colorize node;
  QV_TRY_STATUS(record.required("color", node.color, qv::json::read_string));
  QV_TRY_STATUS(record.nullable("capture_group", node.capture_group, read_capture_group));
  return ActionNode{std::move(node)};
}

qv::Result<ActionNode> read_replace(const Value& value) {
  QV_TRY_ASSIGN(const RecordReader record,
                RecordReader::open(value, "replace", {"type", "replacement", "capture_group"}));
  Replace node;
  QV_TRY_STATUS(record.required("replacement", node.replacement, qv::json::read_string));
  QV_TRY_STATUS(record.nullable("capture_group", node.capture_group, read_capture_group));
  return ActionNode{std::move(node)};
}

qv::Result<std::vector<ActionNode>> read_nodes(const Value& value) {
  return qv::json::read_list<ActionNode>(value, read_node);
}

qv::Result<ActionNode> read_group(const Value& value) {
  QV_TRY_ASSIGN(const RecordReader record, RecordReader::open(value, "group", {"type", "name", "children"}));
  Group node;
  QV_TRY_STATUS(record.required("name", node.name, qv::json::read_string));
  QV_TRY_STATUS(record.required("children", node.children, read_nodes));
  return ActionNode{std::move(node)};
}

qv::Result<ActionNode> read_node(const Value& value) {
  if (!value.is_object()) return qv::json::invalid_type(value, "internally tagged enum ActionNode");
  const Value* type = value.find("type");
  if (!type) return qv::error(qv::json::at("missing field `type`", value.end));
  QV_TRY_ASSIGN(const size_t kind,
                qv::json::read_variant(*type, {"colorizeForeground", "colorizeBackground", "replace", "group"}));
  switch (kind) {
    case 0: return read_colorize<ColorizeForeground>(value, "colorizeForeground");
    case 1: return read_colorize<ColorizeBackground>(value, "colorizeBackground");
    case 2: return read_replace(value);
    default: return read_group(value);
  }
}

}  // namespace

std::vector<line_metadata::LineMetaData> ActionTree::apply_to_matches(const ActionTree& tree,
                                                                      const std::vector<search::SearchMatch>& matches) {
  std::vector<line_metadata::LineMetaData> records;
  if (tree.nodes.empty()) return records;
  for (const search::SearchMatch& match : matches) {
    std::vector<DecorationRange> ranges;
    for (const ActionNode& node : tree.nodes) apply_node(node, match, ranges);
    if (!ranges.empty()) records.push_back({match.lineNumber.value, std::move(ranges)});
  }
  return records;
}

void ActionTree::apply_node(const ActionNode& node, const search::SearchMatch& match,
                            std::vector<DecorationRange>& out) {
  if (const auto* fg = std::get_if<ColorizeForeground>(&node.kind)) {
    out.push_back(range_for(match, fg->capture_group, line_metadata::ForegroundColor{fg->color}));
  } else if (const auto* bg = std::get_if<ColorizeBackground>(&node.kind)) {
    out.push_back(range_for(match, bg->capture_group, line_metadata::BackgroundColor{bg->color}));
  } else if (const auto* group = std::get_if<Group>(&node.kind)) {
    for (const ActionNode& child : group->children) apply_node(child, match, out);
  }
}

qv::Result<ActionTree> decode_action_tree(const nlohmann::json& argument) {
  QV_TRY_ASSIGN(const Value value, qv::json::parse(qv::json::dump_compact(argument)));
  QV_TRY_ASSIGN(const RecordReader record, RecordReader::open(value, "ActionTree", {"name", "nodes"}));
  ActionTree tree;
  QV_TRY_STATUS(record.required("name", tree.name, qv::json::read_string));
  QV_TRY_STATUS(record.required("nodes", tree.nodes, read_nodes));
  return tree;
}

}  // namespace qv::actions
