#pragma once
// The commands through which the page creates a report and reads and changes its settings: the
// report node (output format, page settings), its template node (document) and its generated
// node (last output, auto-save settings).
#include "base/result.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/session_access.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qv::reports {

using regex_analysis::SessionRegistry;

// A new report under the root; its id. An absent name is "Report".
Result<std::string> ra_add_report(SessionRegistry& state, const std::string& session_id,
                                  const std::optional<std::string>& name);
Result<std::string> ra_get_template_doc(SessionRegistry& state, const std::string& session_id,
                                        const std::string& node_id);
Status ra_set_template_doc(SessionRegistry& state, const std::string& session_id, const std::string& node_id,
                           const std::string& doc);
Status ra_set_report_output_format(SessionRegistry& state, const std::string& session_id,
                                   const std::string& report_node_id,
                                   regex_analysis::model::ReportOutputFormat output_format);
// Replaces all six page settings at once: an absent value clears its setting.
Status ra_set_report_pdf_settings(SessionRegistry& state, const std::string& session_id,
                                  const std::string& report_node_id, const std::optional<std::string>& page_size,
                                  std::optional<uint8_t> margin_top_mm, std::optional<uint8_t> margin_right_mm,
                                  std::optional<uint8_t> margin_bottom_mm, std::optional<uint8_t> margin_left_mm,
                                  std::optional<double> line_spacing);
// The node's generated state, null when it has none (any kind of node).
Result<nlohmann::ordered_json> ra_get_generated_report(SessionRegistry& state, const std::string& session_id,
                                                       const std::string& node_id);
// The file a generated node's last generation wrote (its output, else its PDF) and the file's
// type ("application/pdf" when unrecorded); "No generated output yet" when there is none.
struct GeneratedOutput {
  std::string path;
  std::string mime;
};
Result<GeneratedOutput> generated_output(SessionRegistry& state, const std::string& session_id,
                                         const std::string& node_id);
Status ra_set_generated_auto_save(SessionRegistry& state, const std::string& session_id,
                                  const std::string& generated_node_id, bool enabled, const std::string& path_pattern);

}  // namespace qv::reports
