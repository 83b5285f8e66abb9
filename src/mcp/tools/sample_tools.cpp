/*
 * Answers a request for sample lines in one of two ways, chosen by whether the node has a parent.
 * For a child node it filters the stored result rows and picks positions among those left; for the
 * root it scans the log file, or gives just a tip when there are no filter terms or no path.
 * sample_results first copies a few facts out of the tree and then hands over to root_answer or
 * node_answer, so the long file scan runs outside the session access. Both ways work from one
 * Request, read from the arguments once.
 */
#include "mcp/tools/sample_tools.h"

#include "mcp/protocol.h"
#include "mcp/tools/arguments.h"
#include "mcp/tools/display_name.h"
#include "mcp/tools/line_sampling.h"
#include "regex_analysis/model/session_access.h"
#include "regex_analysis/model/value_lists.h"
#include "reports/report_generation.h"
#include "text/unicode.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace qv::mcp::tools::sessions {
namespace {

namespace model = regex_analysis::model;

constexpr const char* kRootTipNoChildren =
    "Root has no direct results and no child nodes exist yet. To see log file lines, call "
    "sample_results(node_id='root', contains=['your_keyword']) — Quorvane will scan the raw file and return matching "
    "lines directly, without you needing to create any node first. Always use a specific keyword (e.g. 'ERROR', "
    "'Memory write', 'INFO') — NEVER create a '.' or '.*' catch-all node just to view file contents.";
// Tells the client how the terms are combined in a file scan, so it has to stay in step with what
// sample_file_lines does.
constexpr const char* kFileScanTip =
    "Lines scanned directly from the log file (OR logic — ANY filter substring matches). Note: sample_results on a "
    "non-root node uses AND logic (ALL filter terms must match the same line). Use test_regex against these lines to "
    "validate a pattern, then add_search(parent_id='root', pattern=...) to create a permanent node. The pattern "
    "should NOT include surrounding quote characters from the filter terms.";
// Describes the test in holds_every_term; a change to how terms combine there needs a change here.
constexpr const char* kNodeTipWithTerms =
    "Lines pre-filtered by your contains terms (AND logic — ALL terms must match the same line). Note: "
    "sample_results on node_id='root' uses OR logic instead — different semantics. Pass to test_regex to validate "
    "your pattern. For complex filtering, consider the scratch node workflow: create a temporary search node, run "
    "it, sample its results, refine your regex, then create the final node.";
constexpr const char* kNodeTipWithoutTerms =
    "Pass these lines to test_regex to validate your pattern before calling add_search. For a more focused sample, "
    "use the 'contains' parameter to pre-filter by keywords, or create a scratch search node to narrow down the "
    "results first.";

// The call's arguments with defaults filled in. read_request sets each field and repeats these
// defaults, so a new default has to go in both places.
struct Request {
  std::string node_id;
  uint64_t count = 10;
  std::string mode = "random";
  uint64_t offset = 0;
  std::optional<std::vector<std::string>> terms;  // none: no filter
};

// Trims blanks first and then quotes of either kind, without asking that they pair up: 'MRd" gives
// MRd. Blanks inside the quotes stay. The result is a view into the caller's text and must not
// outlive it.
std::string_view trim_quotes(std::string_view piece) {
  piece = text::trim_unicode(piece);
  const auto quote = [](char c) { return c == '\'' || c == '"'; };
  while (!piece.empty() && quote(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && quote(piece.back())) piece.remove_suffix(1);
  return piece;
}

// `contains` as a list, one text, or a list written as text ("['MRd', 'MWr']"); may be empty.
std::vector<std::string> terms_of(const nlohmann::json& arguments) {
  const nlohmann::json* value = argument::value(arguments, "contains");
  if (!value || value->is_array()) return argument::texts(arguments, "contains");
  // A number or an object counts as no filter instead of failing the call.
  if (!value->is_string()) return {};
  const std::string_view text = text::trim_unicode(value->get_ref<const std::string&>());
  // Only text in square brackets is taken apart, so a, b without brackets stays one term, comma
  // included. The size test has to come first, because front and back are undefined on empty text.
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::vector<std::string>{std::string(text)};
  // With exceptions off, text that is not JSON gives a discarded value. That is no array, so the
  // split by hand below takes over.
  const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  // A list with an item that is not text falls through as well: ["MRd", 5] is split by hand and
  // gives MRd and 5.
  if (list.is_array() && std::all_of(list.begin(), list.end(), [](const auto& item) { return item.is_string(); })) {
    return list.get<std::vector<std::string>>();
  }
  // Handles lists in single quotes, which JSON does not allow. ['MRd', 'MWr'] loses its brackets,
  // is cut at the comma and gives MRd and MWr. Pieces that are empty after trimming are left out.
  std::vector<std::string> terms;
  std::string_view inner = text::trim_unicode(text.substr(1, text.size() - 2));
  while (true) {
    const size_t comma = inner.find(',');
    // Without a further comma the position is npos and substr takes the whole rest, so the last
    // piece is stored before the loop ends.
    const std::string_view piece = trim_quotes(inner.substr(0, comma));
    if (!piece.empty()) terms.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    inner.remove_prefix(comma + 1);
  }
  return terms;
}

// Turns an empty list into no filter, so code that finds terms set can count on at least one.
// root_answer needs this to choose between the scan and the tip, and empty_cause to know whether a
// filter was used.
std::optional<std::vector<std::string>> read_terms(const nlohmann::json& arguments) {
  std::vector<std::string> terms = terms_of(arguments);
  return terms.empty() ? std::nullopt : std::optional(std::move(terms));
}

Request read_request(std::string node_id, const nlohmann::json& arguments) {
  Request request;
  request.node_id = std::move(node_id);
  request.count = argument::count(arguments, "count").value_or(10);
  // Any text is accepted as the mode here and goes on unchanged to the functions that choose
  // positions.
  request.mode = argument::text(arguments, "mode").value_or("random");
  request.offset = argument::count(arguments, "offset").value_or(0);
  request.terms = read_terms(arguments);
  return request;
}

nlohmann::json base_answer(const std::string& session_id, const Request& request) {
  nlohmann::json answer = nlohmann::json::object();
  answer["session_id"] = session_id;
  answer["node_id"] = request.node_id;
  return answer;
}

nlohmann::json sample_json(uint64_t line_number, std::string_view text) {
  return {{"line_number", line_number}, {"text", text}};
}

// The root holds no rows, so there is either a file scan or an answer with a tip. The children are
// the copy made by sample_results and serve only to suggest nodes in that tip.
ToolOutcome root_answer(const McpState& state, const std::string& session_id, const Request& request,
                        const std::vector<std::string>& children, const CallStop& stop) {
  // Used when there are no terms or no path. It is a successful answer with zero samples, not an
  // error, so the client gets the tip along with the usual fields.
  const auto without_scan = [&] {
    nlohmann::json answer = base_answer(session_id, request);
    answer["total_results"] = 0;
    answer["matched"] = 0;
    answer["samples"] = nlohmann::json::array();
    if (children.empty()) {
      answer["tip"] = kRootTipNoChildren;
    } else {
      std::string listed;
      // Names at most the first five children: seven children give five quoted ids, with a comma
      // before each but the first.
      for (size_t i = 0; i < std::min<size_t>(children.size(), 5); ++i) {
        listed += fmt::format("{}\"{}\"", i == 0 ? "" : ", ", children[i]);
      }
      answer["tip"] = fmt::format(
          "Root has no direct results — it is the file loader. To peek at file contents, call sample_results with "
          "contains=['keyword'] on any of these existing child nodes: [{}]. The contains filter searches within that "
          "node's results.",
          listed);
    }
    return protocol::json_content(answer);
  };
  if (!request.terms) return without_scan();
  // A file that is closed, or lent to a run, is not scanned.
  QV_TRY_ASSIGN(const std::optional<std::string> path,
                reports::resolve_session_log_path(session_id, *state.sessions(), *state.file_state()));
  if (!path) return without_scan();
  // The scan reads the whole file twice: it runs on the blocking pool, like runs, and the call
  // waits for it.
  auto scanned = state.spawn_blocking([&path, &request, &stop] {
    return sampling::sample_file_lines(
        *path, *request.terms,
        [&request](uint64_t kept) {
          // The positions depend on how many lines pass the filter, which is not known before the
          // scan, so they are asked for through a callback.
          return sampling::scattered_positions(request.mode, kept, request.count, request.offset);
        },
        [&stop] { return stop.requested(); });
  });
  // Waiting here keeps the reference captures above valid: path lives in this frame, request and
  // stop in the callers', so the function must not return before the task has ended.
  QV_TRY_ASSIGN(sampling::FileSample sample, scanned.get());
  nlohmann::json samples = nlohmann::json::array();
  for (const sampling::SampledLine& line : sample.lines) samples.push_back(sample_json(line.line_number, line.text));
  nlohmann::json answer = base_answer(session_id, request);
  answer["source"] = "raw_file_scan";
  // If 200 lines pass the filter and 10 are picked, total_results is 200 and matched is 10.
  // node_answer fills these fields differently: total_results counts all rows, matched those that
  // pass the filter, and count those returned.
  answer["total_results"] = sample.kept;
  answer["matched"] = samples.size();
  answer["mode"] = request.mode;
  answer["samples"] = std::move(samples);
  answer["tip"] = kFileScanTip;
  return protocol::json_content(answer);
}

// A plain substring test that heeds case, so the term error does not find ERROR. The terms may
// occur in any order and may overlap.
bool holds_every_term(std::string_view text, const std::vector<std::string>& terms) {
  return std::all_of(terms.begin(), terms.end(),
                     [&](const std::string& term) { return text.find(term) != std::string::npos; });
}

// Explains an answer without samples. When a filter was given the filter is named as the cause,
// whatever the node's state and even if the node has no rows; otherwise the state decides.
std::string empty_cause(const Request& request, const model::RegexNode& node, size_t total) {
  if (request.terms) {
    return fmt::format(
        "No results matched the contains filter(s) (total in node: {}). Consider broadening your filter or creating "
        "a scratch search node.",
        total);
  }
  switch (node.state) {
    case model::NodeState::Idle:
    case model::NodeState::Stale:
      return fmt::format("Node has not been run yet (state: {}). Call run_search with node_id='{}' first.",
                         display_name(node.state), request.node_id);
    case model::NodeState::NoResults:
      return "This node matched 0 results — the pattern found nothing in the parent input.";
    // These states leave the switch for the general message below. Listing them in place of a
    // default lets a compiler point out a state added later.
    case model::NodeState::Running:
    case model::NodeState::Success:
    case model::NodeState::Error: break;
  }
  return fmt::format("Node state is {} but has 0 results. This is unexpected — try run_search again.",
                     display_name(node.state));
}

ToolOutcome node_answer(const McpState& state, const std::string& session_id, const Request& request, bool spilled) {
  // Refused before the session is entered, because the code below reads just the rows held in
  // memory.
  if (spilled) {
    return errorf(
        "Node '{}' results are stored on disk (too large to sample directly). Tip: create a scratch search node under "
        "'{}' with your filter pattern, run it, then call sample_results on that scratch node instead.",
        request.node_id, request.node_id);
  }
  return regex_analysis::with_session(*state.sessions(), session_id, [&](auto& entry) -> ToolOutcome {
    // Looked up afresh, because the tree may have changed since sample_results looked at it; a
    // node removed meanwhile gives an error here.
    QV_TRY_ASSIGN(const model::RegexNode* node, regex_analysis::require_node(entry.tree, request.node_id));
    const auto& rows = node->results;
    // Holds indexes into rows, and the positions chosen below are indexes into this list. If only
    // rows 1 and 4 pass the filter, position 1 means row 4.
    std::vector<size_t> candidates;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (!request.terms || holds_every_term(rows[i].display_text(), *request.terms)) candidates.push_back(i);
    }
    nlohmann::json answer = base_answer(session_id, request);
    answer["total_results"] = rows.size();
    answer["mode"] = request.mode;
    if (candidates.empty()) {
      answer["matched"] = 0;
      answer["samples"] = nlohmann::json::array();
      answer["tip"] = empty_cause(request, *node, rows.size());
      return protocol::json_content(answer);
    }
    nlohmann::json samples = nlohmann::json::array();
    // Each position is used as an index without a check, so spread_positions must stay below the
    // number of candidates it is given.
    for (const uint64_t at :
         sampling::spread_positions(request.mode, candidates.size(), request.count, request.offset)) {
      const model::ResultLine& row = rows[candidates[at]];
      samples.push_back(sample_json(row.line_number().value, row.display_text()));
    }
    answer["matched"] = candidates.size();
    answer["count"] = samples.size();
    answer["samples"] = std::move(samples);
    answer["tip"] = request.terms ? kNodeTipWithTerms : kNodeTipWithoutTerms;
    return protocol::json_content(answer);
  });
}

}  // namespace

ToolOutcome sample_results(const McpState& state, const std::string& session_id, const nlohmann::json& arguments,
                           const CallStop& stop) {
  QV_TRY_ASSIGN(std::string node_id, argument::required_text(arguments, "node_id"));
  const Request request = read_request(std::move(node_id), arguments);
  // Plain copies, so nothing points into the tree once with_session has returned and a long scan
  // can follow.
  struct Look {
    bool is_root = false;
    bool spilled = false;
    std::vector<std::string> children;
  };
  QV_TRY_ASSIGN(
      Look look, regex_analysis::with_session(*state.sessions(), session_id, [&](auto& entry) -> Result<Look> {
        QV_TRY_ASSIGN(const model::RegexNode* node, regex_analysis::require_node(entry.tree, request.node_id));
        // The root is recognised by its missing parent, not by its id. The spilled flag is only of
        // use to node_answer.
        return Look{!node->parent_id, node->disk_results.has_value(), node->children};
      }));
  if (look.is_root) return root_answer(state, session_id, request, look.children, stop);
  return node_answer(state, session_id, request, look.spilled);
}

}  // namespace qv::mcp::tools::sessions
