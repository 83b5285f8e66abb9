#pragma once
// JSON forms of the model's records, shared by the session file, the tree answer and the
// commands: camelCase keys in fixed order, absent optional values left out, maps by key.
// Readers skip unknown keys, read JSON null as absent where a value may be absent, and fail with
// the strict reader's messages ("missing field `x` at line L column C", ...).
#include "base/result.h"
#include "json/read.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/result_line.h"

#include <nlohmann/json_fwd.hpp>

namespace qv::regex_analysis::model {

nlohmann::ordered_json to_json(const ActionParams& params);
nlohmann::ordered_json to_json(const MappingAction& action);
nlohmann::ordered_json to_json(const ActionMacro& macro);
nlohmann::ordered_json to_json(const MarkerEntry& marker);
nlohmann::ordered_json to_json(const TableColumnSpec& column);
nlohmann::ordered_json to_json(const ColumnPatternFilter& filter);
nlohmann::ordered_json to_json(const TableViewState& state);
nlohmann::ordered_json to_json(const TableConfig& table);
nlohmann::ordered_json to_json(const GraphAxisConfig& axis);
nlohmann::ordered_json to_json(const GraphConfig& graph);
nlohmann::ordered_json to_json(const NodeRange& range);
nlohmann::ordered_json to_json(const NodeWindow& window);
nlohmann::ordered_json to_json(const NodeContext& context);
nlohmann::ordered_json to_json(const ReportGeneratedState& state);
nlohmann::ordered_json to_json(const DecorationRange& decoration);
nlohmann::ordered_json to_json(const CaptureCellStyle& style);

Status read_record(const json::Value& value, ActionParams& out);
Status read_record(const json::Value& value, MappingAction& out);
Status read_record(const json::Value& value, ActionMacro& out);
Status read_record(const json::Value& value, MarkerEntry& out);
Status read_record(const json::Value& value, TableColumnSpec& out);
Status read_record(const json::Value& value, ColumnPatternFilter& out);
Status read_record(const json::Value& value, TableViewState& out);
Status read_record(const json::Value& value, TableConfig& out);
Status read_record(const json::Value& value, GraphAxisConfig& out);
Status read_record(const json::Value& value, GraphConfig& out);
Status read_record(const json::Value& value, NodeRange& out);
Status read_record(const json::Value& value, NodeWindow& out);
Status read_record(const json::Value& value, NodeContext& out);
Status read_record(const json::Value& value, ReportGeneratedState& out);
Status read_record(const json::Value& value, DecorationRange& out);
Status read_record(const json::Value& value, CaptureCellStyle& out);
Status read_record(const json::Value& value, ResultLine& out);

// A value of one of the model's enumerations, by its exact name.
template <typename E>
Result<E> read_enum(const json::Value& value) {
  QV_TRY_ASSIGN(size_t index, json::read_variant(value, EnumNames<E>::names));
  return static_cast<E>(index);
}

// A record of any of the types above read on its own.
template <typename T>
Result<T> read_as(const json::Value& value) {
  T out{};
  QV_TRY_STATUS(read_record(value, out));
  return out;
}

}  // namespace qv::regex_analysis::model
