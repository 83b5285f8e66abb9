/*
 * Computes two views of one capture over a node's rows: a numeric summary, or the distinct texts
 * ranked by how often they occur. Each tool reads its arguments first, then hands a lambda to
 * over_node_values, which finds the node under the registry's lock, resolves the capture reference
 * and passes the rows in. The lambda does the counting and builds the whole JSON answer before it
 * returns, so views into the rows are used only while the lock is held. A failure at any step
 * comes back as an error outcome instead of a partial answer.
 */
#include "mcp/tools/value_stats_tools.h"

#include "mcp/protocol.h"
#include "mcp/tools/arguments.h"
#include "mcp/tools/capture_ref.h"
#include "regex_analysis/commands/chart_values.h"
#include "regex_analysis/model/session_access.h"
#include "text/numbers.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace qv::mcp::tools::sessions {
namespace {

namespace commands = regex_analysis::commands;
namespace model = regex_analysis::model;

struct Request {
  std::string node_id;
  std::string capture_ref;
};

// Reading stops at the first failure, so with both arguments missing only node_id is reported.
Result<Request> read_request(const nlohmann::json& arguments) {
  QV_TRY_ASSIGN(std::string node_id, argument::required_text(arguments, "node_id"));
  QV_TRY_ASSIGN(std::string capture_ref, argument::required_text(arguments, "capture_ref"));
  return Request{std::move(node_id), std::move(capture_ref)};
}

// Runs body(rows, resolved reference) over the rows the node holds in memory, in stored order,
// under the registry's lock, so the rows cannot change while they are read. Spilled rows are
// refused rather than read, with a hint naming `tool`.
template <typename Body>
ToolOutcome over_node_values(const McpState& state, const std::string& session_id, const Request& request,
                             std::string_view tool, Body&& body) {
  return regex_analysis::with_session(*state.sessions(), session_id, [&](auto& entry) -> ToolOutcome {
    QV_TRY_ASSIGN(const model::RegexNode* node, regex_analysis::require_node(entry.tree, request.node_id));
    // Checked before the reference is resolved, so a spilled node gives this error whatever
    // capture_ref holds.
    if (node->disk_results) {
      return errorf(
          "Node '{}' results are stored on disk (too large to scan directly). Create a scratch search node under '{}' "
          "with a filter pattern, run it, then call {} on the scratch node instead.",
          request.node_id, request.node_id, tool);
    }
    const capture_ref::ResolvedCaptureRef reference =
        capture_ref::resolve(node->search_pattern, node->extra_patterns, request.capture_ref);
    return body(node->results.rows(), reference);
  });
}

nlohmann::json base_answer(const std::string& session_id, const Request& request) {
  nlohmann::json answer = nlohmann::json::object();
  answer["session_id"] = session_id;
  answer["node_id"] = request.node_id;
  answer["capture_ref"] = request.capture_ref;
  return answer;
}

// JSON has no spelling for NaN or infinity, so such a value goes out as an explicit null.
nlohmann::json number_or_null(double value) { return std::isfinite(value) ? nlohmann::json(value) : nullptr; }

// To three decimals, halves away from zero.
double to_thousandths(double value) { return std::round(value * 1000) / 1000; }

// count, min, max, mean, stddev (population) and five percentiles (the sorted value at index
// round((n - 1) * p), no interpolation) of at least one value.
void add_summary(nlohmann::json& answer, std::vector<double> values) {
  // Needs at least one value: with none, n - 1 would wrap around and front() would be undefined.
  // The order also gives min and max as the first and last elements.
  commands::sort_total_order(values);
  const size_t n = values.size();
  double sum = 0;
  for (const double v : values) sum += v;
  // The deviations below use this unrounded mean; rounding happens only in the answer. An infinite
  // or NaN value makes both mean and stddev null, while the percentiles still come from sorted
  // positions.
  const double mean = sum / static_cast<double>(n);
  double squares = 0;
  for (const double v : values) squares += (v - mean) * (v - mean);
  const auto percentile = [&](double p) {
    // For ten values, p = 0.25 gives 2.25 and so index 2, p = 0.5 gives 4.5 and so index 5 (the
    // upper of the two middle values), and p = 0.95 gives 8.55 and so index 9, the largest.
    const double index = std::round(static_cast<double>(n - 1) * p);
    return values[std::min(static_cast<size_t>(index), n - 1)];
  };
  answer["count"] = n;
  answer["min"] = number_or_null(values.front());
  answer["max"] = number_or_null(values.back());
  // Only the two computed figures are rounded; the others are values of the rows as parsed. For 1,
  // 2, 2 the mean is 1.667 and the stddev 0.471.
  answer["mean"] = number_or_null(to_thousandths(mean));
  answer["stddev"] = number_or_null(to_thousandths(std::sqrt(squares / static_cast<double>(n))));
  answer["p25"] = number_or_null(percentile(0.25));
  answer["p50"] = number_or_null(percentile(0.5));
  answer["p75"] = number_or_null(percentile(0.75));
  answer["p95"] = number_or_null(percentile(0.95));
  answer["p99"] = number_or_null(percentile(0.99));
}

}  // namespace

ToolOutcome get_numeric_stats(const McpState& state, const std::string& session_id, const nlohmann::json& arguments) {
  QV_TRY_ASSIGN(const Request request, read_request(arguments));
  return over_node_values(
      state, session_id, request, "get_numeric_stats",
      [&](const std::vector<model::ResultLine>& rows, const capture_ref::ResolvedCaptureRef& reference) -> ToolOutcome {
        std::vector<double> values;
        for (const model::ResultLine& row : rows) {
          // Rows whose capture does not read as a number are skipped, so `count` can be smaller
          // than the number of rows.
          if (const auto number = text::graph_parse_f64(capture_ref::value_in(reference, row)))
            values.push_back(*number);
        }
        if (values.empty()) {
          return errorf(
              "No numeric values found for capture '{}' on node '{}'. Check that the capture contains numeric or hex "
              "data.",
              request.capture_ref, request.node_id);
        }
        nlohmann::json answer = base_answer(session_id, request);
        add_summary(answer, std::move(values));
        return protocol::json_content(answer);
      });
}

ToolOutcome get_unique_values(const McpState& state, const std::string& session_id, const nlohmann::json& arguments) {
  QV_TRY_ASSIGN(const Request request, read_request(arguments));
  // A limit of 0 leaves top_values empty, while total_rows and unique_values still cover all rows.
  const uint64_t limit = argument::count(arguments, "limit").value_or(50);
  return over_node_values(
      state, session_id, request, "get_unique_values",
      [&](const std::vector<model::ResultLine>& rows, const capture_ref::ResolvedCaptureRef& reference) -> ToolOutcome {
        std::unordered_map<std::string_view, uint64_t> counts;  // views into the rows
        for (const model::ResultLine& row : rows) {
          // Empty captures are not counted as a value, yet their rows stay in total_rows, so the
          // counts may add up to less.
          if (const std::string_view value = capture_ref::value_in(reference, row); !value.empty()) ++counts[value];
        }
        std::vector<std::pair<std::string_view, uint64_t>> ranked(counts.begin(), counts.end());
        // Equal counts keep the map's iteration order, which is unspecified: do not rely on the
        // order among ties.
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        nlohmann::json top = nlohmann::json::array();
        for (size_t i = 0; i < ranked.size() && i < limit; ++i) {
          top.push_back({{"count", ranked[i].second}, {"value", ranked[i].first}});
        }
        nlohmann::json answer = base_answer(session_id, request);
        answer["total_rows"] = rows.size();
        answer["unique_values"] = counts.size();
        // Taken before `top` is moved into the answer on the next line; afterwards its size would
        // be lost.
        answer["showing"] = top.size();
        answer["top_values"] = std::move(top);
        return protocol::json_content(answer);
      });
}

}  // namespace qv::mcp::tools::sessions
