#pragma once
// A node's results as the results viewer copies or saves them: the lines as plain text or as
// coloured HTML, or chosen rows and columns of its table as CSV, an HTML table or a fixed-width
// text table. `ra_export_results` answers the text; `ra_save_results` writes the viewer's saved
// files straight to the chosen path as the rows are read, so a save holds no more than a page of
// rows whatever the node's size.
#include "base/result.h"
#include "json/write.h"
#include "regex_analysis/model/session_access.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qv::json {
class Value;
}

namespace qv::prefs {
class PrefsProvider;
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

// {plain, html}, written as JSON text.
Result<json::Serialized> ra_export_results(regex_analysis::SessionRegistry& sessions, const std::string& session_id,
                                           const std::string& node_id, const std::string& format,
                                           const std::vector<ExportColumnSpec>& columns,
                                           const std::vector<uint64_t>& row_indexes);

// The files of the viewer's "Save as" entries, byte for byte the texts the page built from the
// answers of the export and result commands: "table_csv" the text of "table_csv" (every row of the
// view), "table_html" the `<table>` of "table_html" in a page titled "Table Results", "text_html"
// every row as the text viewer writes it ("Text Results"). Written through the atomic writer: on
// failure the file at `path` stays as it was. Errors: "Unknown save format: {}", "Failed to save
// results: {}" and the reasons of a failed read of spilled rows.
Status save_results(const regex_analysis::model::RegexNode& node, const std::string& format,
                    const std::vector<ExportColumnSpec>& columns, const std::filesystem::path& path);

// save_results for a session's node, to a path the write guard allows (its refusals unchanged).
Status ra_save_results(regex_analysis::SessionRegistry& sessions, const prefs::PrefsProvider& preferences,
                       const std::string& session_id, const std::string& node_id, const std::string& format,
                       const std::vector<ExportColumnSpec>& columns, const std::string& path);

}  // namespace qv::reports
