/*
 * Renders one report's template into an HTML page, a plain-text file or a PDF in the session's
 * report folder, then records the outcome on the report's generated node. The worker reads a const
 * tree and hands back a success or failure value; a separate recording step changes the tree, so a
 * slow generation can run on a copy. Output goes through streaming sinks into an atomic file that
 * replaces the old one only at commit. The ids are checked and the folder is created before any
 * output is opened, and the auto-save runs once the output exists.
 */
#include "reports/report_generation.h"

#include "fs/atomic_fs.h"
#include "fs/owned_folder.h"
#include "fs/path_display.h"
#include "fs/system_paths.h"
#include "reports/pdf_fallback.h"
#include "reports/pdf_split.h"
#include "reports/report_autosave.h"
#include "reports/report_page.h"
#include "reports/template_html.h"
#include "reports/text_sink.h"
#include "runtime/preferences.h"
#include "text/unicode.h"
#include "text/utf8.h"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <set>

namespace qv::reports {

namespace fs = std::filesystem;
using regex_analysis::SessionRegistry;
using regex_analysis::with_session;
using regex_analysis::model::NodeKind;
using regex_analysis::model::RegexNode;
using regex_analysis::model::RegexTree;
using regex_analysis::model::ReportGeneratedState;
using regex_analysis::model::ReportOutputFormat;

// Child ids that no longer resolve to a node are skipped. The result points into the tree, so it
// is valid only while that node stays in place.
const RegexNode* first_child_of_kind(const RegexTree& tree, const RegexNode& report, NodeKind kind) {
  for (const auto& id : report.children) {
    const RegexNode* child = tree.find_node(id);
    if (child && child->node_kind == kind) return child;
  }
  return nullptr;
}

// Without a line break, find gives npos and substr takes the whole summary. "  Weekly \nnotes"
// gives "Weekly", while "\nnotes" gives the id, because a blank first line does not fall through
// to the second.
std::string report_title(const RegexNode& report) {
  const std::string_view name =
      text::trim_unicode(std::string_view(report.summary).substr(0, report.summary.find('\n')));
  return name.empty() ? report.id : std::string(name);
}

// PDF leaves the switch and shares the final return, so the function also has an answer for a
// value outside the three cases.
std::string_view output_mime(ReportOutputFormat format) {
  switch (format) {
    case ReportOutputFormat::PlainText: return "text/plain";
    case ReportOutputFormat::Html: return "text/html";
    case ReportOutputFormat::Pdf: break;
  }
  return "application/pdf";
}

// The suffix is appended to the report node id: "n7" as HTML becomes "n7_generated.html". Each
// format has its own name, so generating one does not replace the file of another.
std::string_view output_suffix(ReportOutputFormat format) {
  switch (format) {
    case ReportOutputFormat::PlainText: return "_generated.txt";
    case ReportOutputFormat::Html: return "_generated.html";
    case ReportOutputFormat::Pdf: break;
  }
  return "_generated.pdf";
}

// The id is joined unchecked. In the worker, report_output_file has already refused ids that are
// not plain components before this path is used to create a folder.
fs::path report_output_dir(const std::string& session_id) {
  return qv::fs::process_temp_folder(qv::fs::kReportsTempFolderName) / session_id;
}

// The process folder comes first because the session folder lies inside it; if it fails, the
// session folder is not attempted.
Status create_report_output_dir(const std::string& session_id) {
  QV_TRY_STATUS(qv::fs::create_process_temp_folder(qv::fs::kReportsTempFolderName));
  return qv::fs::ensure_owner_only_folder(report_output_dir(session_id));
}

// Doubled braces are fmt's escape for literal ones. The nanoseconds are not padded: 1700000000 s
// and 5 ns give "SystemTime { tv_sec: 1700000000, tv_nsec: 5 }".
std::string generated_at_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return fmt::format("SystemTime {{ tv_sec: {}, tv_nsec: {} }}", now.tv_sec, now.tv_nsec);
}

// Starts from an empty state, so an error or PDF path of an earlier run does not survive. The
// auto-save settings and warning are carried over from the node, but the auto-saved path is the
// one of this run, empty when nothing was saved.
ReportGeneratedState success_state(const RegexNode& generated, const fs::path& output, ReportOutputFormat format,
                                   std::string source_hash, std::optional<std::string> autosave_path) {
  const ReportGeneratedState previous = generated.report_generated.value_or(ReportGeneratedState{});
  ReportGeneratedState state;
  state.output_path = path_display::display(output);
  state.output_mime = std::string(output_mime(format));
  state.output_format = format;
  if (format == ReportOutputFormat::Pdf) state.pdf_path = state.output_path;
  state.autosave_path = std::move(autosave_path);
  state.generated_at = generated_at_now();
  state.source_hash = std::move(source_hash);
  state.status = "generated";
  state.auto_save_enabled = previous.auto_save_enabled;
  state.auto_save_path_pattern = previous.auto_save_path_pattern;
  state.autosave_warn = previous.autosave_warn;
  return state;
}

// Collects the needed line numbers first, so the log is read at most once and no further than the
// highest of them. With no path, a blank path or a file that cannot be opened, the markers keep
// the text they have.
void enrich_root_marker_text(MarkerMap& markers, const std::optional<std::string>& log_path) {
  if (!log_path || text::trim_unicode(*log_path).empty()) return;
  std::set<size_t> wanted;
  for (const auto& [id, marker] : markers) {
    if (marker.node_id == "root") wanted.insert(marker.line_index);
  }
  // Also guards the loop below, which dereferences the last element of the set; that is undefined
  // for an empty set.
  if (wanted.empty()) return;
  std::ifstream in(*log_path, std::ios::binary);
  if (!in) return;
  std::map<size_t, std::string> texts;
  std::string line;
  for (size_t index = 0; index <= *wanted.rbegin() && std::getline(in, line); ++index) {
    if (!wanted.count(index)) continue;
    // getline splits at the line feed only, so a CRLF file leaves a carriage return at the end of
    // each line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    texts[index] = text::lossy_utf8(line);
  }
  for (auto& [id, marker] : markers) {
    if (marker.node_id != "root") continue;
    if (const auto it = texts.find(marker.line_index); it != texts.end()) marker.line_text = it->second;
  }
}

// Works on copies, so the refreshed text does not reach the tree. If two markers share an id, the
// later one wins.
MarkerMap report_markers(const RegexTree& tree, const std::optional<std::string>& log_path) {
  MarkerMap markers;
  for (const auto& marker : tree.markers) markers[marker.id] = marker;
  enrich_root_marker_text(markers, log_path);
  return markers;
}

// Failures found before the generated node is known carry no node id, so they cannot be recorded
// in the tree; later ones go through `fail`, which adds it. The output path and folder are settled
// before rendering, and a PDF that cannot be made or written falls back to a simpler one instead
// of failing at once.
ReportGenWorkerResult generate_report_worker(const RegexTree& tree, const std::string& session_id,
                                             const std::string& report_node_id,
                                             const std::optional<std::string>& log_path,
                                             const std::optional<std::string>& autosave_base_dir,
                                             std::string_view body_font) {
  const RegexNode* report = tree.find_node(report_node_id);
  if (!report) return ReportGenFailure{fmt::format("Report node '{}' not found", report_node_id), std::nullopt};
  if (report->node_kind != NodeKind::Report) return ReportGenFailure{"Target node is not a report node", std::nullopt};
  // Both children are looked up before either is checked, so a missing template can still be
  // reported on the generated node.
  const RegexNode* templ = first_child_of_kind(tree, *report, NodeKind::ReportTemplate);
  const RegexNode* generated = first_child_of_kind(tree, *report, NodeKind::ReportGenerated);
  if (!templ) {
    return ReportGenFailure{"Report template node missing",
                            generated ? std::optional<std::string>(generated->id) : std::nullopt};
  }
  if (!generated) return ReportGenFailure{"Report generated node missing", std::nullopt};
  const auto fail = [&](std::string text) { return ReportGenFailure{std::move(text), generated->id}; };

  const std::string template_html =
      hgt_lexical_html::template_doc_to_html(templ->report_template_doc.value_or("<p></p>"));
  const MarkerMap markers = report_markers(tree, log_path);
  const ReportTokenContext context = build_report_token_context(tree, log_path);
  // The page is produced piece by piece wherever it goes (digest, file, fallback), never held
  // whole unless the fallback needs it.
  const auto write_page = [&](TextSink& out) {
    // The page writer's callback has no way to return a status here, so the body's status is
    // carried out through this local. It is separate from the `read` declared further down.
    Status read = success();
    write_report_page_html(out, report_title(*report), false, body_font, [&](TextSink& body) {
      read = write_report_body_html(template_html, tree, markers, context, ChartTokens::AsText, body);
    });
    return read;
  };

  const ReportOutputFormat format = report->report_output_format.value_or(ReportOutputFormat::Pdf);
  // Runs before the folder is created, so a refused id leaves nothing on disk.
  auto output_file = report_output_file(session_id, report_node_id, format);
  if (!output_file) return fail(output_file.error());
  if (auto made = create_report_output_dir(session_id); !made) {
    return fail(fmt::format("Failed creating report output dir: {}", made.error()));
  }
  const fs::path output = *output_file;
  // The digest covers the HTML page whatever the output format is, so the source hash describes
  // the rendered content and not the bytes of the PDF or text file.
  Md5Digest digest;
  std::optional<std::string> fallback_note;
  // Rows that cannot be read fail the report; the file is then not replaced.
  Status read = success();
  if (format == ReportOutputFormat::Html) {
    // One rendering feeds both the digest and the file, so the hash matches the HTML that is
    // written.
    const auto hashed_into_file = [&](TextSink& file) {
      ChunkedSink page([&](std::string_view chunk) {
        digest.update(chunk);
        file << chunk;
      });
      read = write_page(page);
      // Without this flush, the last partly filled chunk would be missing from both the digest and
      // the file.
      page.flush();
      return read;
    };
    if (auto written = write_report_file_streamed(output, hashed_into_file); !written) {
      // The write also fails when the producer does, so `read` tells the two apart: a rendering
      // error is passed on as it is, and only a true file error gets the prefix.
      return fail(read.ok() ? fmt::format("Failed writing HTML report: {}", written.error()) : read.error());
    }
  } else {
    // For text and PDF the page is rendered just to be hashed; its bytes are not kept. A body that
    // cannot be read therefore fails here, before the output file is touched.
    ChunkedSink page([&](std::string_view chunk) { digest.update(chunk); });
    if (read = write_page(page); !read.ok()) return fail(read.error());
    page.flush();
  }
  if (format == ReportOutputFormat::PlainText) {
    const auto plain_text = [&](TextSink& file) {
      read = write_report_plain(template_html, tree, markers, context, file);
      return read;
    };
    if (auto written = write_report_file_streamed(output, plain_text); !written) {
      return fail(read.ok() ? fmt::format("Failed writing plain-text report: {}", written.error()) : read.error());
    }
  } else if (format == ReportOutputFormat::Pdf) {
    Status produced = success();
    // `produced` keeps the PDF generator's own status, since `written` fails for a generator error
    // as well as for a file error. It is tested first below so that the note names the right
    // cause.
    const Status written = write_report_file_streamed(output, [&](TextSink& file) {
      produced = write_pdf_split(template_html, tree, markers, context, [&file](std::string_view bytes) {
        file << bytes;
        // Success is reported even after a failed write: the sink remembers the first failure and
        // returns it when it is finished, so it shows up in `written`.
        return success();
      });
      return produced;
    });
    if (!produced.ok()) {
      fallback_note = fmt::format("PDF generation failed ({}); used plain-text fallback", produced.error());
    } else if (!written.ok()) {
      fallback_note = fmt::format("PDF write error ({}); plain-text fallback", written.error());
    }
    if (fallback_note) {
      // The fallback takes the page as one string, so it is rendered again into memory. Only a
      // failure of this rendering or of the fallback itself fails the report.
      StringSink page;
      if (read = write_page(page); !read.ok()) return fail(read.error());
      auto fallback = write_simple_pdf_fallback(std::move(page).take(), output, *fallback_note);
      if (!fallback) return fail(fallback.error());
    }
  }
  const std::string source_hash = digest.hex();
  // Runs after the output file is in place. Its warning travels with the success result, so a
  // failed auto-save does not turn the report into a failure.
  const AutosaveOutcome autosave = try_report_autosave(tree, generated->id, log_path, autosave_base_dir, output);
  ReportGeneratedState state = success_state(*generated, output, format, source_hash, autosave.saved_path);
  // A fallback PDF still has the status "generated"; this note is what sets it apart from a normal
  // one.
  state.error = std::move(fallback_note);
  return ReportGenSuccess{generated->id, std::move(state), autosave.warning};
}

Result<fs::path> report_output_file(const std::string& session_id, const std::string& report_node_id,
                                    ReportOutputFormat format) {
  // Ids name files: each must stay one plain component of the report folder.
  const auto plain_component = [](const std::string& id) {
    // The explicit length 3 keeps the NUL in the searched set; a plain C string would end before
    // it. "a/b" and ".." are refused, while "a..b" passes because it is still one name.
    return !id.empty() && id != "." && id != ".." &&
           id.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
  };
  if (!plain_component(session_id))
    return errorf("Invalid session id for a report file: {}", text::debug_quote(session_id));
  if (!plain_component(report_node_id)) {
    return errorf("Invalid report node id for a report file: {}", text::debug_quote(report_node_id));
  }
  return report_output_dir(session_id) / (report_node_id + std::string(output_suffix(format)));
}

// Parents are not created, so a missing folder is an error here instead of being made without the
// owner-only check of create_report_output_dir.
Status write_report_file(const fs::path& path, std::string_view bytes) {
  return atomic_fs::write_atomic(path, bytes, atomic_fs::WriteOptions{.create_parents = false});
}

namespace {

// The bytes of a report file on their way to its temporary, written in chunks; the first failure
// is kept and later bytes are dropped.
class ReportFileSink final : public TextSink {
 public:
  // The lambda captures this object's address, so the sink must stay where it was built. It reads
  // `failure_` only when a chunk is delivered, which is why that member may be declared after
  // `chunks_`.
  explicit ReportFileSink(atomic_fs::AtomicFile& file)
      : file_(file), chunks_([this](std::string_view chunk) {
          if (failure_.ok()) failure_ = file_.write(chunk);
        }) {}
  void append(std::string_view bytes) override {
    if (failure_.ok()) chunks_.append(bytes);
  }
  // Must be called after the last append: the remaining bytes are written only by this flush, and
  // a write error in them is seen only because the status is read afterwards.
  Status finish() {
    chunks_.flush();
    return failure_;
  }

 private:
  // Borrowed, so the file must outlive the sink.
  atomic_fs::AtomicFile& file_;
  ChunkedSink chunks_;
  Status failure_ = success();
};

}  // namespace

// Each early return leaves before the commit, which is the only step that puts the new file in
// place. An error from `produce` is returned ahead of a write failure that the sink has kept.
Status write_report_file_streamed(const fs::path& path, const std::function<Status(TextSink& file)>& produce) {
  QV_TRY_ASSIGN(atomic_fs::AtomicFile file,
                atomic_fs::AtomicFile::create(path, atomic_fs::WriteOptions{.create_parents = false}));
  ReportFileSink sink(file);
  QV_TRY_STATUS(produce(sink));
  QV_TRY_STATUS(sink.finish());
  return file.commit();
}

// Builds a fresh state, so the format and PDF path of an earlier success are dropped, while the
// earlier auto-saved path is kept. The status is "error" even if an output path is passed. An
// unknown node id is ignored.
void update_report_generated_state(RegexTree& tree, const std::string& generated_node_id,
                                   const std::optional<std::string>& output_path,
                                   const std::optional<std::string>& mime,
                                   const std::optional<std::string>& source_hash,
                                   const std::optional<std::string>& error) {
  RegexNode* node = tree.find_node(generated_node_id);
  if (!node) return;
  const ReportGeneratedState previous = node->report_generated.value_or(ReportGeneratedState{});
  ReportGeneratedState state;
  state.output_path = output_path;
  state.output_mime = mime;
  state.source_hash = source_hash;
  state.status = "error";
  state.error = error;
  state.generated_at = generated_at_now();
  state.auto_save_enabled = previous.auto_save_enabled;
  state.auto_save_path_pattern = previous.auto_save_path_pattern;
  state.autosave_path = previous.autosave_path;
  state.autosave_warn = previous.autosave_warn;
  node->report_generated = std::move(state);
}

void apply_report_gen_result(RegexTree& tree, const ReportGenWorkerResult& result, bool print) {
  if (const auto* success = std::get_if<ReportGenSuccess>(&result)) {
    RegexNode* node = tree.find_node(success->generated_node_id);
    if (!node) return;
    node->report_generated = success->state;
    // Replaces the warning carried over from the previous state; a run without a message clears
    // it.
    node->report_generated->autosave_warn = success->autosave_message;
    if (print && success->autosave_message)
      std::fprintf(stderr, "[report-autosave] %s\n", success->autosave_message->c_str());
    return;
  }
  const auto& failure = std::get<ReportGenFailure>(result);
  // A failure without a node id leaves the tree unchanged.
  if (failure.generated_node_id) {
    update_report_generated_state(tree, *failure.generated_node_id, std::nullopt, std::nullopt, std::nullopt,
                                  failure.error);
  }
}

// If the generated node was removed in the meantime, the state is dropped but the auto-save
// message is still returned. A failure is first stored on its node, when that is known, and then
// returned as the error.
Result<std::optional<std::string>> record_generated_report(RegexTree& tree, const ReportGenWorkerResult& result) {
  if (const auto* success = std::get_if<ReportGenSuccess>(&result)) {
    if (RegexNode* node = tree.find_node(success->generated_node_id)) {
      // Auto-save settings changed while the report was made stay as they are now.
      const ReportGeneratedState now = node->report_generated.value_or(ReportGeneratedState{});
      node->report_generated = success->state;
      node->report_generated->auto_save_enabled = now.auto_save_enabled;
      node->report_generated->auto_save_path_pattern = now.auto_save_path_pattern;
    }
    return success->autosave_message;
  }
  apply_report_gen_result(tree, result, false);
  return error(std::get<ReportGenFailure>(result).error);
}

// Works directly on the caller's tree: the worker has finished reading it before the recording
// step changes it.
Result<std::optional<std::string>> generate_report_internal(RegexTree& tree, const std::string& session_id,
                                                            const std::string& report_node_id,
                                                            const std::optional<std::string>& log_path,
                                                            const std::optional<std::string>& autosave_base_dir,
                                                            std::string_view body_font) {
  return record_generated_report(
      tree, generate_report_worker(tree, session_id, report_node_id, log_path, autosave_base_dir, body_font));
}

// The file id is copied out of the session before the open files are locked. A file that is not
// open, or a buffer without a path, gives an empty value and not an error, so a report can still
// be made without a log.
Result<std::optional<std::string>> resolve_session_log_path(const std::string& session_id, SessionRegistry& sessions,
                                                            file_model::Session& open_files) {
  QV_TRY_ASSIGN(const std::string file_id,
                with_session(sessions, session_id, [](auto& entry) -> Result<std::string> { return entry.file_id; }));
  auto files = open_files.lock();
  if (!files) return std::move(files).take_error();
  file_model::TextBuffer* buffer = (**files).get_mut(file_id);
  if (!buffer) return std::optional<std::string>();
  std::string path = buffer->metadata().filePath;
  if (path.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(path));
}

// The worker runs on a copy of the tree, outside with_session, so the session is not held while
// files are rendered and written.
Result<std::optional<std::string>> ra_generate_report(SessionRegistry& sessions, file_model::Session& open_files,
                                                      const prefs::PrefsProvider& preferences,
                                                      const std::string& session_id, const std::string& report_node_id,
                                                      const std::optional<std::string>& autosave_base_dir) {
  QV_TRY_ASSIGN(const std::optional<std::string> log_path, resolve_session_log_path(session_id, sessions, open_files));
  const std::string body_font = html_body_font_family(preferences.current());
  QV_TRY_ASSIGN(const RegexTree tree, regex_analysis::copy_session_tree(sessions, session_id));
  const ReportGenWorkerResult result =
      generate_report_worker(tree, session_id, report_node_id, log_path, autosave_base_dir, body_font);
  // Stores the result in the live tree, not the copy. That tree may have changed since, so the
  // node is looked up again by id and its current auto-save settings are kept.
  return with_session(sessions, session_id, [&](auto& entry) { return record_generated_report(entry.tree, result); });
}

}  // namespace qv::reports
