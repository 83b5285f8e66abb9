#pragma once
// The commands behind a node's table: storing its view state (sort, filters, widths), searching
// its cells, the distinct values of a column for its filter menu, and how far a numbered family
// of captures really goes.
#include "base/result.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/regex_tree.h"
#include "regex_analysis/model/session_access.h"
#include "regex_analysis/model/table_search.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::regex_analysis::commands {

// Stores the view state of a node's table. Rows in memory are filtered and sorted lazily by the
// table view order. Spilled rows are paged straight from their files, so a state given to a
// spilled node shapes them at once: a sort column sorts the rows and rewrites the spill files in
// that order, and the rows the filters keep become the handle's view order. The caller holds the
// registry's lock.
Status apply_table_view_state(model::RegexTree& tree, const std::string& node_id, model::TableViewState view_state);

// Whether apply_table_view_state with this state reads every spilled row of the node back at
// once: their memory is not reused by rows held, so the caller gives it back to the system
// (return_free_memory_to_system) once it has released the registry's lock.
bool reads_spilled_rows(const model::RegexTree& tree, const std::string& node_id,
                        const model::TableViewState& view_state);

Status ra_update_table_view_state(const std::string& session_id, const std::string& node_id,
                                  model::TableViewState view_state, SessionRegistry& state);

Status ra_set_table_column_widths(const std::string& session_id, const std::string& node_id, std::vector<double> widths,
                                  SessionRegistry& state);

// Ascending positions in the node's paging order; an absent `case_insensitive` counts as true.
Result<std::vector<uint64_t>> ra_table_view_text_search(const std::string& session_id, const std::string& node_id,
                                                        const std::string& query, std::optional<bool> case_insensitive,
                                                        SessionRegistry& state);

Result<model::ColumnFilterDistinctSnapshot> ra_get_table_column_distinct_values(const std::string& session_id,
                                                                                const std::string& node_id,
                                                                                const std::string& column_header,
                                                                                SessionRegistry& state);

// The largest bound accepted for a range scan, whatever the caller states.
inline constexpr uint64_t kRangeScanCap = 10'000;

// The end of the run 1, 2, 3 ... of item numbers n for which rows hold a scoped capture
// `prefix` + n + one of `suffixes`, each row continuing where the rows before it stopped;
// at most min(max_stated, kRangeScanCap). Unreadable spill files count as no rows.
Result<uint64_t> ra_find_range_column_max_n(const std::string& session_id, const std::string& node_id,
                                            const std::string& prefix, std::vector<std::string> suffixes,
                                            uint64_t max_stated, SessionRegistry& state);

// The scan of ra_find_range_column_max_n over rows in their stored order.
uint64_t range_column_max_n(const std::vector<model::ResultLine>& rows, const std::string& prefix,
                            const std::vector<std::string>& suffixes, uint64_t cap);

}  // namespace qv::regex_analysis::commands
