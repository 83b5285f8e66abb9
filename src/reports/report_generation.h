#pragma once
// Generation of one report: the template rendered to HTML, its tokens filled in, the page (or its
// plain-text form) written into the session's report folder, the generated state recorded and the
// auto-saved copy made.
#include "base/result.h"
#include "file_model/session.h"
#include "regex_analysis/model/records.h"
#include "regex_analysis/model/regex_tree.h"
#include "regex_analysis/model/session_access.h"
#include "reports/content_tokens.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qv::prefs {
class PrefsProvider;
}

namespace qv::reports {

struct ReportGenSuccess {
  std::string generated_node_id;
  regex_analysis::model::ReportGeneratedState state;
  std::optional<std::string> autosave_message;
};

struct ReportGenFailure {
  std::string error;
  std::optional<std::string> generated_node_id;  // when the report's generated node is known
};

using ReportGenWorkerResult = std::variant<ReportGenSuccess, ReportGenFailure>;

// Reads the tree only; writes the output file and the auto-saved copy. `body_font` is the page's
// CSS font-family list (html_body_font_family).
ReportGenWorkerResult generate_report_worker(const regex_analysis::model::RegexTree& tree,
                                             const std::string& session_id, const std::string& report_node_id,
                                             const std::optional<std::string>& log_path,
                                             const std::optional<std::string>& autosave_base_dir,
                                             std::string_view body_font);

// Runs the worker and stores its outcome on the generated node; the auto-save message or the
// failure text.
// Stores a worker's result in the tree: the new state on the generated node, or the failure.
// Answers the auto-save message or the failure text.
Result<std::optional<std::string>> record_generated_report(regex_analysis::model::RegexTree& tree,
                                                           const ReportGenWorkerResult& result);
Result<std::optional<std::string>> generate_report_internal(regex_analysis::model::RegexTree& tree,
                                                            const std::string& session_id,
                                                            const std::string& report_node_id,
                                                            const std::optional<std::string>& log_path,
                                                            const std::optional<std::string>& autosave_base_dir,
                                                            std::string_view body_font);

// Stores a worker's outcome; `print` writes the auto-save message to standard error.
void apply_report_gen_result(regex_analysis::model::RegexTree& tree, const ReportGenWorkerResult& result, bool print);

// Records a failed generation on the generated node, keeping its auto-save fields.
void update_report_generated_state(regex_analysis::model::RegexTree& tree, const std::string& generated_node_id,
                                   const std::optional<std::string>& output_path,
                                   const std::optional<std::string>& mime,
                                   const std::optional<std::string>& source_hash,
                                   const std::optional<std::string>& error);

// The path of the log file the session is bound to, when it is open.
Result<std::optional<std::string>> resolve_session_log_path(const std::string& session_id,
                                                            regex_analysis::SessionRegistry& sessions,
                                                            file_model::Session& open_files);

// Refreshes the line text of the root's markers from the log file.
void enrich_root_marker_text(MarkerMap& markers, const std::optional<std::string>& log_path);

// Every marker of the tree by id, root markers refreshed from the log file.
MarkerMap report_markers(const regex_analysis::model::RegexTree& tree, const std::optional<std::string>& log_path);

// The report's name, the title of its pages: the first line of its summary, else its id.
std::string report_title(const regex_analysis::model::RegexNode& report);

// The first child of `report`, in child order, of the given kind.
const regex_analysis::model::RegexNode* first_child_of_kind(const regex_analysis::model::RegexTree& tree,
                                                            const regex_analysis::model::RegexNode& report,
                                                            regex_analysis::model::NodeKind kind);

// The session's folder in this process's report folder, "quorvane-reports-<uid>/<process tag>/
// <session id>" in the system temporary folder, so no other process or user writes, plants or
// removes files there (the path only).
std::filesystem::path report_output_dir(const std::string& session_id);

// Creates the session's report folder and those above it, each owner-only; the error text when a
// folder cannot be made or is not this user's own.
Status create_report_output_dir(const std::string& session_id);

// The current time as generated states record it.
std::string generated_at_now();

// The state of a successful generation; the auto-save fields come from the node's previous state.
regex_analysis::model::ReportGeneratedState success_state(const regex_analysis::model::RegexNode& generated,
                                                          const std::filesystem::path& output,
                                                          regex_analysis::model::ReportOutputFormat format,
                                                          std::string source_hash,
                                                          std::optional<std::string> autosave_path);

std::string_view output_mime(regex_analysis::model::ReportOutputFormat format);
std::string_view output_suffix(regex_analysis::model::ReportOutputFormat format);

// Replaces the file atomically (its folder must exist); the failing step's error text.
Status write_report_file(const std::filesystem::path& path, std::string_view bytes);

class TextSink;

// The same for bytes that `produce` writes into the sink as it makes them: the old file stays in
// place until every byte is written, and a failure of `produce` leaves it there.
Status write_report_file_streamed(const std::filesystem::path& path,
                                  const std::function<Status(TextSink& file)>& produce);

// The report's file in the session's report folder; ids that are not one plain file-name
// component are refused, so no id can place a file elsewhere.
Result<std::filesystem::path> report_output_file(const std::string& session_id, const std::string& report_node_id,
                                                 regex_analysis::model::ReportOutputFormat format);

Result<std::optional<std::string>> ra_generate_report(regex_analysis::SessionRegistry& sessions,
                                                      file_model::Session& open_files,
                                                      const prefs::PrefsProvider& preferences,
                                                      const std::string& session_id, const std::string& report_node_id,
                                                      const std::optional<std::string>& autosave_base_dir);

}  // namespace qv::reports
