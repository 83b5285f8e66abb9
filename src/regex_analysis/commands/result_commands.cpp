/*
 * Answers reads of one node's rows: a page of rows, their count, and the positions that a text
 * search finds. Each read runs as a callback inside with_view_order, which hands it the session's
 * entry, and a failure comes back as the Result's error. Page rows have their decoration offsets
 * converted before they leave, so to_json only joins the rows' text.
 */
#include "regex_analysis/commands/result_commands.h"

#include "regex_analysis/model/result_access.h"
#include "regex_analysis/model/result_line_json.h"
#include "text/utf16.h"

namespace qv::regex_analysis::commands {

json::Serialized to_json(const ResultPage& page) {
  json::Serialized out{"["};
  for (const model::ResultLine& row : page.rows) {
    // Anything past the opening bracket means a row is already written, so the first row gets no
    // comma and an empty page gives "[]".
    if (out.text.size() > 1) out.text += ',';
    model::append_result_line_json(out.text, row);
  }
  out.text += ']';
  return out;
}

// Call this once per row: a second call would read UTF-16 offsets as bytes. In "é=1" the digit's
// bytes 3 to 4 become 2 to 3, and converting again would turn the start 2 into 1.
void decorations_to_utf16(model::ResultLine& row) {
  if (row.decorations().empty()) return;
  std::vector<model::DecorationRange> decorations = row.decorations();
  for (model::DecorationRange& decoration : decorations) {
    decoration.start = text::utf16_offset_of_byte(row.display_text(), decoration.start);
    decoration.end = text::utf16_offset_of_byte(row.display_text(), decoration.end);
  }
  row.set_decorations(std::move(decorations));
}

Result<ResultPage> ra_get_results(const std::string& session_id, const std::string& node_id, uint64_t offset,
                                  uint64_t limit, SessionRegistry& state) {
  return with_view_order(state, session_id, node_id, [&](session::SessionEntry& entry) -> Result<ResultPage> {
    QV_TRY_ASSIGN(std::vector<model::ResultLine> rows, model::get_node_results(entry.tree, node_id, offset, limit));
    for (model::ResultLine& row : rows) decorations_to_utf16(row);
    return ResultPage{std::move(rows)};
  });
}

Result<uint64_t> ra_get_result_count(const std::string& session_id, const std::string& node_id,
                                     SessionRegistry& state) {
  return with_view_order(state, session_id, node_id, [&](session::SessionEntry& entry) -> Result<uint64_t> {
    QV_TRY_ASSIGN(size_t count, model::get_result_count(entry.tree, node_id));
    return count;
  });
}

Result<std::vector<uint64_t>> search_node_rows(const std::string& session_id, const std::string& node_id,
                                               const std::string& query, std::optional<bool> case_insensitive,
                                               SessionRegistry& state, NodeRowSearch search) {
  return with_view_order(state, session_id, node_id,
                         [&](session::SessionEntry& entry) -> Result<std::vector<uint64_t>> {
                           // The pointer refers to a node of the session's tree, so it stays
                           // inside this callback. A failed lookup returns here, before the search
                           // runs.
                           QV_TRY_ASSIGN(const model::RegexNode* node, require_node(entry.tree, node_id));
                           const std::vector<size_t> positions = search(*node, query, case_insensitive.value_or(true));
                           // Copied element by element, as size_t and uint64_t may be different
                           // types.
                           return std::vector<uint64_t>(positions.begin(), positions.end());
                         });
}

Result<std::vector<uint64_t>> ra_result_text_search(const std::string& session_id, const std::string& node_id,
                                                    const std::string& query, std::optional<bool> case_insensitive,
                                                    SessionRegistry& state) {
  return search_node_rows(session_id, node_id, query, case_insensitive, state, &model::result_text_search_line_indices);
}

}  // namespace qv::regex_analysis::commands
