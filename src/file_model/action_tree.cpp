/*
 * Turns a JSON tree of colouring rules into decoration ranges for search hits, and those ranges
 * into JSON. Tables of fields drive both directions: decoding starts at the root's table, and the
 * readers and writers of nested records are found by overload, so a group's children come back to
 * the same node reader. Applying the tree walks it once per hit and appends ranges to one list per
 * hit. Nothing is kept between calls.
 */
#include "file_model/action_tree.h"

#include "json/parse.h"
#include "json/record_fields.h"
#include "json/write.h"

namespace qv::line_metadata {
namespace {

using qv::json::fields::field;
using qv::json::fields::tag;

// The commands, tagged by "type"; the colour commands carry their colour.
const auto kForegroundColorFields = std::tuple{tag("type", "foregroundColor"), field("color", &ForegroundColor::color)};
const auto kBackgroundColorFields = std::tuple{tag("type", "backgroundColor"), field("color", &BackgroundColor::color)};
const auto kBoldFields = std::tuple{tag("type", "bold")};
const auto kItalicFields = std::tuple{tag("type", "italic")};
const auto kUnderlineFields = std::tuple{tag("type", "underline")};

// The visitor in to_json picks a command's table by overload resolution on the alternative held. A
// kind added to DecorationCommand does not compile there until it has an overload here.
const auto& fields_of(const ForegroundColor& /*command*/) { return kForegroundColorFields; }
const auto& fields_of(const BackgroundColor& /*command*/) { return kBackgroundColorFields; }
const auto& fields_of(const Bold& /*command*/) { return kBoldFields; }
const auto& fields_of(const Italic& /*command*/) { return kItalicFields; }
const auto& fields_of(const Underline& /*command*/) { return kUnderlineFields; }

const auto kDecorationRangeFields = std::tuple{
    field("startIdx", &DecorationRange::startIdx),
    field("endIdx", &DecorationRange::endIdx),
    field("commands", &DecorationRange::commands),
};

const auto kLineMetaDataFields = std::tuple{
    field("lineNumber", &LineMetaData::lineNumber),
    field("decorations", &LineMetaData::decorations),
};

}  // namespace

// Where the field table finds the writers of the nested records.
static nlohmann::ordered_json to_json(const DecorationCommand& command) {
  // These writers are static in the named namespace because argument-dependent lookup does not see
  // into an unnamed one. A ForegroundColor of "red" becomes {"type": "foregroundColor", "color":
  // "red"}, while Bold has only its "type".
  return std::visit([](const auto& kind) { return qv::json::fields::write_record(kind, fields_of(kind)); }, command);
}
static nlohmann::ordered_json to_json(const DecorationRange& range) {
  return qv::json::fields::write_record(range, kDecorationRangeFields);
}
static nlohmann::ordered_json to_json(const LineMetaData& record) {
  return qv::json::fields::write_record(record, kLineMetaDataFields);
}

nlohmann::ordered_json to_json(const std::vector<LineMetaData>& records) {
  return qv::json::fields::json_value(records);
}

}  // namespace qv::line_metadata

namespace qv::actions {
namespace {

using line_metadata::DecorationRange;
using qv::json::Value;
using qv::json::fields::field;
using qv::json::fields::Presence;
using qv::json::fields::tag;

// The span that a colour node targets: its capture group when the hit lists it, else the hit.
DecorationRange range_for(const search::SearchMatch& match, std::optional<std::uint64_t> capture_group,
                          line_metadata::DecorationCommand command) {
  // Groups are matched by their own index, not by their place in the list. With capture_group 2 on
  // a hit at 10 to 25 that lists only groups 0 and 1, the loop finds nothing and the range is 10
  // to 25.
  if (capture_group) {
    for (const search::CaptureGroup& group : match.captureGroups) {
      if (group.index == *capture_group) return {group.start, group.end, {std::move(command)}};
    }
  }
  return {match.matchStart, match.matchEnd, {std::move(command)}};
}

template <typename Node>
constexpr auto targeted_fields(std::string_view name, std::string_view value_key, std::string Node::*value) {
  // The tag has to stay first: read_kind takes the record's name from element 0 of the table.
  return std::tuple{tag("type", name), field<Presence::Required>(value_key, value),
                    field("capture_group", &Node::capture_group)};
}
const auto kColorizeForegroundFields = targeted_fields("colorizeForeground", "color", &ColorizeForeground::color);
const auto kColorizeBackgroundFields = targeted_fields("colorizeBackground", "color", &ColorizeBackground::color);
const auto kReplaceFields = targeted_fields("replace", "replacement", &Replace::replacement);
const auto kGroupFields = std::tuple{tag("type", "group"), field<Presence::Required>("name", &Group::name),
                                     field<Presence::Required>("children", &Group::children)};

const auto kActionTreeFields = std::tuple{
    field<Presence::Required>("name", &ActionTree::name),
    field<Presence::Required>("nodes", &ActionTree::nodes),
};

// One kind of node, read by the fields of its table; the record is named after the kind.
template <typename Kind, typename Fields>
qv::Status read_kind(const Value& value, ActionNode& out, const Fields& fields) {
  // The fields are read into a local node, so a failed read leaves `out` as it was.
  Kind node;
  QV_TRY_STATUS(qv::json::fields::read_record_fields(value, std::get<0>(fields).name, node, fields));
  out.kind = std::move(node);
  return qv::success();
}

}  // namespace

// Where the field table finds the reader of a node: by its "type", the kind's own fields.
static qv::Status read_record(const Value& value, ActionNode& out) {
  if (!value.is_object()) return qv::json::invalid_type(value, "internally tagged enum ActionNode");
  const Value* type = value.find("type");
  if (!type) return qv::error(qv::json::at("missing field `type`", value.end));
  // The number returned is a position in this list, so the names and the cases below must change
  // together; the default branch stands for position 3, "group".
  QV_TRY_ASSIGN(const size_t kind,
                qv::json::read_variant(*type, {"colorizeForeground", "colorizeBackground", "replace", "group"}));
  switch (kind) {
    case 0: return read_kind<ColorizeForeground>(value, out, kColorizeForegroundFields);
    case 1: return read_kind<ColorizeBackground>(value, out, kColorizeBackgroundFields);
    case 2: return read_kind<Replace>(value, out, kReplaceFields);
    default: return read_kind<Group>(value, out, kGroupFields);
  }
}

std::vector<line_metadata::LineMetaData> ActionTree::apply_to_matches(const ActionTree& tree,
                                                                      const std::vector<search::SearchMatch>& matches) {
  std::vector<line_metadata::LineMetaData> records;
  if (tree.nodes.empty()) return records;
  for (const search::SearchMatch& match : matches) {
    std::vector<DecorationRange> ranges;
    for (const ActionNode& node : tree.nodes) apply_node(node, match, ranges);
    // A hit that only Replace nodes or empty groups apply to gets no record, which keeps
    // `decorations` non-empty. Hits are not merged by line: two on one line give two records with
    // the same number.
    if (!ranges.empty()) records.push_back({match.lineNumber.value, std::move(ranges)});
  }
  return records;
}

void ActionTree::apply_node(const ActionNode& node, const search::SearchMatch& match,
                            std::vector<DecorationRange>& out) {
  // Replace matches no branch and so adds nothing. Children append to the same list as their
  // parent's siblings, so a colour node followed by a group of two colour nodes gives three ranges
  // in that order, overlaps included.
  if (const auto* fg = std::get_if<ColorizeForeground>(&node.kind)) {
    out.push_back(range_for(match, fg->capture_group, line_metadata::ForegroundColor{fg->color}));
  } else if (const auto* bg = std::get_if<ColorizeBackground>(&node.kind)) {
    out.push_back(range_for(match, bg->capture_group, line_metadata::BackgroundColor{bg->color}));
  } else if (const auto* group = std::get_if<Group>(&node.kind)) {
    for (const ActionNode& child : group->children) apply_node(child, match, out);
  }
}

qv::Result<ActionTree> decode_action_tree(const nlohmann::json& argument) {
  // The argument is written out and parsed again because the field tables read qv::json::Value.
  // Positions in error messages therefore count in this compact text, not in what the caller first
  // received.
  QV_TRY_ASSIGN(const Value value, qv::json::parse(qv::json::dump_compact(argument)));
  ActionTree tree;
  QV_TRY_STATUS(qv::json::fields::read_record_fields(value, "ActionTree", tree, kActionTreeFields));
  return tree;
}

}  // namespace qv::actions
