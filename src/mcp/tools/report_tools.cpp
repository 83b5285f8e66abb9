/*
 * Builds reports in a session's tree and moves whole trees to and from session files. Each handler
 * reads its arguments, works on the tree inside a with_session or with_registry callback, and
 * takes out copies, so no pointer into the tree outlives the callback. Events and the JSON answer
 * follow only after success. A report needs add_report, then set_template_doc, then
 * generate_report, tied together by the report's node id. Session files are read and written
 * outside the callbacks, and every handler but save_session announces a changed tree.
 */
#include "mcp/tools/report_tools.h"

#include "file_model/payload_cap.h"
#include "file_model/write_path.h"
#include "fs/atomic_fs.h"
#include "fs/text_file.h"
#include "mcp/protocol.h"
#include "mcp/tools/arguments.h"
#include "regex_analysis/commands/session_files.h"
#include "regex_analysis/model/session_access.h"
#include "regex_analysis/model/session_format.h"
#include "regex_analysis/model/value_lists.h"
#include "reports/report_generation.h"
#include "text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qv::mcp::tools::stage2 {
namespace {

namespace commands = regex_analysis::commands;
namespace model = regex_analysis::model;
using model::NodeKind;

// An absent value becomes JSON null, so the key stays in the answer; an empty string stays an
// empty string.
nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

ToolOutcome add_report(const McpState& state, const std::string& session_id, const nlohmann::json& arguments) {
  const std::string name = argument::text(arguments, "name").value_or("Report");
  // The report always goes under the root; the caller chooses its name but not its parent.
  QV_TRY_ASSIGN(const std::string report_id,
                regex_analysis::with_session(*state.sessions(), session_id, [&](auto& entry) {
                  return entry.tree.add_report(entry.tree.root_id, name);
                }));
  // Reached only when the node was added, since the macro above returns early on an error, and
  // sent once the callback has ended.
  state.emit_tree_changed(session_id);
  nlohmann::json answer = nlohmann::json::object();
  answer["session_id"] = session_id;
  answer["node_id"] = report_id;
  answer["message"] = fmt::format(
      "Report node '{}' created. Next: call set_template_doc to install the body, then generate_report to produce the "
      "artifact.",
      report_id);
  return protocol::json_content(answer);
}

ToolOutcome set_template_doc(const McpState& state, const std::string& session_id, const nlohmann::json& arguments) {
  const std::optional<std::string> report_id = argument::text(arguments, "report_node_id");
  if (!report_id) return error("Missing report_node_id (the ID returned by add_report)");
  std::optional<std::string> doc = argument::text(arguments, "doc");
  if (!doc) return error("Missing doc (template body: HTML or Lexical EditorState JSON)");
  // Counts bytes, not characters: 4194304 bytes pass and 4194305 are refused. It runs before the
  // tree is looked at, so a refused document changes nothing.
  if (doc->size() > kMaxTemplateDocBytes) {
    return errorf("Template doc too large: {} bytes (cap {} bytes / 4 MiB).", doc->size(), kMaxTemplateDocBytes);
  }
  // Turns the given id into the id of the node that holds the document. The id of a report leads
  // to its first ReportTemplate child, while the id of a template node is taken as it is.
  QV_TRY_ASSIGN(const std::string target_id,
                regex_analysis::with_session(*state.sessions(), session_id, [&](auto& entry) -> Result<std::string> {
                  const model::RegexNode* node = entry.tree.find_node(*report_id);
                  if (!node) return errorf("Report node '{}' not found", *report_id);
                  if (node->node_kind == NodeKind::ReportTemplate) return node->id;
                  const model::RegexNode* doc_node =
                      reports::first_child_of_kind(entry.tree, *node, NodeKind::ReportTemplate);
                  if (!doc_node) {
                    return errorf(
                        "Report node '{}' has no ReportTemplate child. Was it created via add_report? (Use get_tree "
                        "to inspect.)",
                        *report_id);
                  }
                  return doc_node->id;
                }));
  // The document is moved into the tree here, so doc must not be read after this point.
  QV_TRY_STATUS(regex_analysis::with_session(*state.sessions(), session_id, [&](auto& entry) {
    return entry.tree.set_template_doc(target_id, std::move(*doc));
  }));
  state.emit_tree_changed(session_id);
  nlohmann::json answer = nlohmann::json::object();
  answer["session_id"] = session_id;
  answer["report_node_id"] = *report_id;
  answer["template_node_id"] = target_id;
  answer["message"] = fmt::format(
      "Template installed (target node '{}'). Next: call generate_report with report_node_id='{}' to render. "
      "Supported pragmas inside the doc: {{{{report:graph nodeId=\"…\"}}}}, {{{{report:searchResults "
      "nodeId=\"…\"}}}}, {{{{report:marker markerId=\"…\"}}}}, {{{{report:globalVar name=\"NAME\"}}}} (shorthand "
      "{{{{var:NAME}}}}).",
      target_id, *report_id);
  return protocol::json_content(answer);
}

ToolOutcome generate_report(const McpState& state, const std::string& session_id, const nlohmann::json& arguments) {
  QV_TRY_ASSIGN(const std::string report_id, argument::required_text(arguments, "report_node_id"));
  std::optional<std::string> autosave_dir = argument::text(arguments, "autosave_dir");
  if (autosave_dir) {
    // An agent's folder is held to the places the user lets the application write.
    QV_TRY_ASSIGN(const std::filesystem::path checked,
                  file_commands::validate_writable_path(*autosave_dir, state.preferences()));
    // Generation gets the path the guard returned, not the caller's own text. Without autosave_dir
    // the guard is skipped and an empty optional is passed on.
    autosave_dir = checked.string();
  }
  // A warning comes with a successful run and ends up in the answer; a failure returns here,
  // before any event is sent.
  QV_TRY_ASSIGN(const std::optional<std::string> warning,
                reports::ra_generate_report(*state.sessions(), *state.file_state(), state.preferences(), session_id,
                                            report_id, autosave_dir));
  // The run itself returns only the warning, so path, MIME type and format are read back from the
  // report's ReportGenerated child. The report is looked up afresh because this is a separate
  // visit to the tree.
  QV_TRY_ASSIGN(const model::ReportGeneratedState generated,
                regex_analysis::with_session(
                    *state.sessions(), session_id, [&](auto& entry) -> Result<model::ReportGeneratedState> {
                      const model::RegexNode* report = entry.tree.find_node(report_id);
                      if (!report) return errorf("Report node '{}' missing", report_id);
                      const model::RegexNode* output =
                          reports::first_child_of_kind(entry.tree, *report, NodeKind::ReportGenerated);
                      // No generated output gives a default state instead of an error, so the call
                      // still answers.
                      if (!output || !output->report_generated) return model::ReportGeneratedState{};
                      return *output->report_generated;
                    }));
  state.emit_tree_changed(session_id);
  nlohmann::json answer = nlohmann::json::object();
  answer["session_id"] = session_id;
  answer["report_node_id"] = report_id;
  answer["autosave_warning"] = text_or_null(warning);
  answer["output_path"] = text_or_null(generated.output_path);
  answer["output_mime"] = text_or_null(generated.output_mime);
  answer["output_format"] =
      generated.output_format ? nlohmann::json(model::enum_name(*generated.output_format)) : nlohmann::json(nullptr);
  answer["message"] =
      "Report generated. Check `output_path` for the artifact; `autosave_warning` is non-null only if the autosave "
      "copy succeeded but with a warning (e.g. fallback dir used).";
  return protocol::json_content(answer);
}

// Differs from ra_save on purpose: an agent's path goes through the write guard; the file is
// written after the registry's lock is released, so a slow disk holds up no other call; and the
// session is not marked saved, since an agent's copy is not the user's save of it.
ToolOutcome save_session(const McpState& state, const std::string& session_id, const nlohmann::json& arguments) {
  const std::optional<std::string> file_path = argument::text(arguments, "file_path");
  if (!file_path) return error("Missing file_path (must end in .qvsession)");
  const bool strip = argument::flag(arguments, "strip_ai_nodes");
  // The extension and the write guard are both checked before the session is touched, so a refused
  // path never becomes the session's file name.
  if (!commands::is_session_file_path(*file_path)) {
    return errorf("save_session target must end in .qvfilter (got {})", text::debug_quote(*file_path));
  }
  QV_TRY_ASSIGN(const std::filesystem::path target,
                file_commands::validate_writable_path(*file_path, state.preferences()));
  // The callback only turns the tree into text; the bytes it returns are a full copy, so later
  // edits to the tree cannot mix into the file being written.
  QV_TRY_ASSIGN(const std::string bytes,
                regex_analysis::with_session(*state.sessions(), session_id, [&](auto& entry) -> Result<std::string> {
                  // The session names the file before it is written, and keeps the name when the
                  // write fails: the next save goes where the agent asked for this one.
                  entry.tree.session_file_path = *file_path;
                  return commands::session_file_text(entry.tree.to_session_data(), strip);
                }));
  // The guard's path is the one written to, while the session and the answer keep the path as the
  // caller gave it.
  QV_TRY_STATUS(atomic_fs::write_atomic(target, bytes));
  nlohmann::json answer = nlohmann::json::object();
  answer["session_id"] = session_id;
  answer["file_path"] = *file_path;
  answer["message"] = "Session saved. Call load_session to round-trip.";
  return protocol::json_content(answer);
}

// Differs from ra_load on purpose: the path is an agent's, so links and control characters are
// refused and the read is capped; the file is read and parsed before the registry is locked, and
// a bad file is reported even for a session that does not exist.
ToolOutcome load_session(const McpState& state, const std::string& session_id, const nlohmann::json& arguments) {
  QV_TRY_ASSIGN(const std::string file_path, argument::required_text(arguments, "file_path"));
  // Comes before the file is opened, so a refused path is never read.
  QV_TRY_STATUS(file_commands::refuse_links_and_control_characters(file_path, "read"));
  Result<std::string> text = fs::read_utf8_file(file_path, file_commands::kPayloadCap);
  if (!text) return errorf("Read error on {}: {}", file_path, text.error());
  Result<model::SessionData> data = model::read_session_file(*text);
  if (!data) return errorf("Failed to parse session file: {}", data.error());
  // Uses the registry instead of with_session because marking the session saved is a call on the
  // registry; loading, naming and marking thus happen in one callback.
  QV_TRY_STATUS(
      regex_analysis::with_registry(*state.sessions(), [&](regex_analysis::session::RegexAnalysisSessions& sessions) {
        regex_analysis::session::SessionEntry* entry = sessions.get_session_mut(session_id);
        if (!entry) return Status(regex_analysis::session_not_found(session_id));
        // The tree refuses ids no tree could have written, and is then left as it was.
        if (Status loaded = entry->tree.load_from_session_data(std::move(*data)); !loaded) {
          return Status(errorf("Failed to parse session file: {}", loaded.error()));
        }
        // Set only after the load succeeded, so a refused file leaves both the session's file name
        // and its saved mark alone.
        entry->tree.session_file_path = file_path;
        // The tree is the file's now, as after a load in the window: nothing is left to save.
        sessions.mark_saved(session_id);
        return success();
      }));
  // Both events wait until the new tree is in place and the callback is over; the load is
  // announced before the tree change.
  state.emit_session_loaded(session_id);
  state.emit_tree_changed(session_id);
  nlohmann::json answer = nlohmann::json::object();
  answer["session_id"] = session_id;
  answer["file_path"] = file_path;
  answer["message"] = "Session loaded. Tree replaced with on-disk contents.";
  return protocol::json_content(answer);
}

}  // namespace qv::mcp::tools::stage2
