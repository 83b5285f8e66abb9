#pragma once
// A node's results as the results viewer copies or saves them: the lines as plain text or as
// coloured HTML, or chosen rows and columns of its table as CSV, an HTML table or a fixed-width
// text table. The command answers text only; the page writes files.
#include "base/result.h"
#include "regex_analysis/model/session_access.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace qv::json {
class Value;
}

namespace qv::reports {

struct ExportColumnSpec {
  std::string capture_ref;
  std::string header;
};
Result<ExportColumnSpec> read_export_column(const json::Value& value);

struct ExportResult {
  std::string plain;
  std::string html;  // empty for "plain", "table_csv" and "table_plain"
};

// `row_indexes`: positions in the node's table view, in the order given; empty means every row.
// Rows kept on disk that cannot be read fail the export with the reason.
Result<ExportResult> export_results(const regex_analysis::model::RegexNode& node, const std::string& format,
                                    const std::vector<ExportColumnSpec>& columns,
                                    const std::vector<uint64_t>& row_indexes);

// {plain, html}.
Result<nlohmann::ordered_json> ra_export_results(regex_analysis::SessionRegistry& sessions,
                                                 const std::string& session_id, const std::string& node_id,
                                                 const std::string& format,
                                                 const std::vector<ExportColumnSpec>& columns,
                                                 const std::vector<uint64_t>& row_indexes);

}  // namespace qv::reports
