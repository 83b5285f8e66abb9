#pragma once
// Reading a node's rows for the result list: one page at a time, the row count, and the positions
// of the rows whose text holds a query. Offsets, counts and positions all refer to the node's
// paging order (its table view order in memory, the spill file's view order on disk).
#include "base/result.h"
#include "json/write.h"
#include "regex_analysis/model/regex_node.h"
#include "regex_analysis/model/result_line.h"
#include "regex_analysis/model/session_access.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::regex_analysis::commands {

// Rows ready for the page: completed like every page, and with decoration offsets counted in
// UTF-16 code units of the display text instead of bytes.
struct ResultPage {
  std::vector<model::ResultLine> rows;
};

// A JSON array of the rows' compact forms.
json::Serialized to_json(const ResultPage& page);

// Byte offsets of each decoration become UTF-16 offsets; one inside a character counts from that
// character's start, one beyond the text from its end.
void decorations_to_utf16(model::ResultLine& row);

Result<ResultPage> ra_get_results(const std::string& session_id, const std::string& node_id, uint64_t offset,
                                  uint64_t limit, SessionRegistry& state);

// Reads no spill file.
Result<uint64_t> ra_get_result_count(const std::string& session_id, const std::string& node_id, SessionRegistry& state);

// A search over a node's rows answering their ascending positions in its paging order.
using NodeRowSearch = std::vector<size_t> (*)(const model::RegexNode& node, std::string_view query,
                                              bool case_insensitive);

// The positions `search` answers for the session's node; an absent `case_insensitive` counts as
// true.
Result<std::vector<uint64_t>> search_node_rows(const std::string& session_id, const std::string& node_id,
                                               const std::string& query, std::optional<bool> case_insensitive,
                                               SessionRegistry& state, NodeRowSearch search);

// Ascending positions; an absent `case_insensitive` counts as true. An empty query, a node not shown
// as text, or a spill file that cannot be read answers none.
Result<std::vector<uint64_t>> ra_result_text_search(const std::string& session_id, const std::string& node_id,
                                                    const std::string& query, std::optional<bool> case_insensitive,
                                                    SessionRegistry& state);

}  // namespace qv::regex_analysis::commands
