#pragma once
// The two-step road of reports whose charts the page draws: the partial HTML with every token but
// the chart tokens filled in, and the finalisation of the body the page sends back.
#include "base/result.h"
#include "file_model/session.h"
#include "regex_analysis/model/session_access.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace qv::prefs {
class PrefsProvider;
}

namespace qv::reports {

// {html, graphNodeIds, outputFormat}; changes nothing.
Result<nlohmann::ordered_json> ra_get_report_partial_html(regex_analysis::SessionRegistry& sessions,
                                                          file_model::Session& open_files,
                                                          const std::string& session_id,
                                                          const std::string& report_node_id);

// Writes the report page around `final_html` in the report's format; the auto-save message.
Result<std::optional<std::string>> ra_finalize_report(regex_analysis::SessionRegistry& sessions,
                                                      file_model::Session& open_files,
                                                      const prefs::PrefsProvider& preferences,
                                                      const std::string& session_id, const std::string& report_node_id,
                                                      const std::string& final_html,
                                                      const std::optional<std::string>& autosave_base_dir);

}  // namespace qv::reports
