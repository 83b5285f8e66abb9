#pragma once
// The value lists of the analysis model. Each is stored as a small enumeration and written in JSON
// as its name, spelled exactly; the declaration order is the order of the names.
#include "regex_analysis/model/transformation_kinds.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qv::regex_analysis::model {

// Names of an enumeration's values, by value: EnumNames<E>::names[static_cast<size_t>(e)].
template <typename E>
struct EnumNames;

// The engine that runs a node's search.
enum class SearchType : uint8_t { Pcre2, RipGrep, RipGrepPcre2 };
template <>
struct EnumNames<SearchType> {
  static constexpr std::array<std::string_view, 3> names = {"pcre2", "ripGrep", "ripGrepPcre2"};
};

// How the user interface shows a node's rows.
enum class NodeResultView : uint8_t { Text, Table, ReportTemplate, ReportGenerated, Graph };
template <>
struct EnumNames<NodeResultView> {
  static constexpr std::array<std::string_view, 5> names = {"text", "table", "reportTemplate", "reportGenerated",
                                                            "graph"};
};

// Result state of a node's last run.
enum class NodeState : uint8_t { Idle, Running, Success, Error, NoResults, Stale };
template <>
struct EnumNames<NodeState> {
  static constexpr std::array<std::string_view, 6> names = {"idle",  "running",   "success",
                                                            "error", "noResults", "stale"};
};

// What a node is.
enum class NodeKind : uint8_t { Search, Report, ReportTemplate, ReportGenerated, Graph, LlmHistory };
template <>
struct EnumNames<NodeKind> {
  static constexpr std::array<std::string_view, 6> names = {"search",          "report", "reportTemplate",
                                                            "reportGenerated", "graph",  "llmHistory"};
};

// Output format of a report.
enum class ReportOutputFormat : uint8_t { PlainText, Html, Pdf };
template <>
struct EnumNames<ReportOutputFormat> {
  static constexpr std::array<std::string_view, 3> names = {"plainText", "html", "pdf"};
};

// Chart type of a graph node.
enum class GraphChartType : uint8_t { Line, Scatter, Bar, StackedBar, Histogram, Cdf, BoxPlot, Heatmap2D, Timeline };
template <>
struct EnumNames<GraphChartType> {
  static constexpr std::array<std::string_view, 9> names = {"line", "scatter", "bar",       "stackedBar", "histogram",
                                                            "cdf",  "boxPlot", "heatmap2D", "timeline"};
};

// How a table column sorts.
enum class ColumnSortType : uint8_t { String, Decimal, Float, Hex, Binary, Scientific };
template <>
struct EnumNames<ColumnSortType> {
  static constexpr std::array<std::string_view, 6> names = {"string", "decimal", "float",
                                                            "hex",    "binary",  "scientific"};
};

// Origin of a variable.
enum class VarType : uint8_t { User, Mapping, System };
template <>
struct EnumNames<VarType> {
  static constexpr std::array<std::string_view, 3> names = {"user", "mapping", "system"};
};

template <>
struct EnumNames<ActionType> {
  static constexpr auto names = kTransformationKindNames;
};

template <typename E>
constexpr std::string_view enum_name(E value) {
  return EnumNames<E>::names[static_cast<size_t>(value)];
}

// All of an enumeration's names, by value; the saved records' field table finds them by this name.
template <typename E>
constexpr std::span<const std::string_view> enum_names(E /*value*/) {
  return EnumNames<E>::names;
}

}  // namespace qv::regex_analysis::model
