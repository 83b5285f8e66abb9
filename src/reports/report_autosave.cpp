/*
 * Works out where the extra copy of a generated report goes and writes it there.
 * try_report_autosave expands the tags of the node's path pattern, resolves the result against the
 * report folder, refuses a target outside it, settles the extension and copies the finished
 * output. The path checks come before the first change on disk, so a refused path leaves no folder
 * behind. The outcome holds a saved path, a warning, or neither when auto-save is off.
 */
#include "reports/report_autosave.h"

#include "base/system_error.h"
#include "fs/atomic_fs.h"
#include "fs/path_display.h"
#include "fs/system_paths.h"
#include "fs/write_guard.h"
#include "reports/report_tokens.h"
#include "text/unicode.h"
#include "text/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <system_error>

namespace qv::reports {

namespace fs = std::filesystem;
using regex_analysis::model::RegexNode;
using regex_analysis::model::ReportOutputFormat;

namespace {

constexpr std::string_view kGlobalVarTag = R"re(\{\{report_autosave:globalVar\s+name="([^"]+)"\s*\}\})re";

std::string wrapped(std::string_view message) { return fmt::format("Report auto-save: {}", message); }

AutosaveOutcome warn(std::string text) { return AutosaveOutcome{std::nullopt, std::move(text)}; }

// localtime_r fills a struct of this call's own, so threads do not share the static one of
// localtime. strftime returns the length it wrote, which sizes the string.
std::string local_clock(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[64];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, format, &local));
}

// The format belongs to the report node, the parent of the generated one. With no parent or no
// format set, the answer is pdf.
std::string_view wanted_extension(const regex_analysis::model::RegexTree& tree, const RegexNode& generated) {
  const RegexNode* report = generated.parent_id ? tree.find_node(*generated.parent_id) : nullptr;
  const auto format = report ? report->report_output_format.value_or(ReportOutputFormat::Pdf) : ReportOutputFormat::Pdf;
  switch (format) {
    case ReportOutputFormat::PlainText: return "txt";
    case ReportOutputFormat::Html: return "html";
    case ReportOutputFormat::Pdf: break;
  }
  return "pdf";
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Whether `path` begins with every component of `folder`.
bool starts_with_components(const fs::path& path, const fs::path& folder) {
  // Whole components are compared, not characters, so /data/reports2 does not lie under
  // /data/reports. Empty components, such as the one a trailing slash yields, are skipped on both
  // sides.
  auto p = path.begin();
  for (const auto& component : folder) {
    if (component.empty()) continue;
    while (p != path.end() && p->empty()) ++p;
    if (p == path.end() || *p != component) return false;
    ++p;
  }
  return true;
}

std::string error_text(const std::error_code& ec) { return system_error_text(ec.value()); }

}  // namespace

// Works on whole characters, so one control or reserved character becomes one "_" and other text
// is kept: "a/b:c" gives "a_b_c". An empty text stays empty.
std::string sanitize_path_component(std::string_view text) {
  std::string out;
  for (const std::string_view ch : text::split_characters(text)) {
    const char32_t cp = text::character_code_point(ch);
    const bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    const bool reserved =
        cp < 0x80 && std::string_view("\"*/:<>?\\|").find(static_cast<char>(cp)) != std::string_view::npos;
    if (control || reserved)
      out += '_';
    else
      out += ch;
  }
  // Windows reserves device names whatever their case or extension, so only the part before the
  // first dot is compared: "Con.txt" has the stem "con" and becomes "_Con.txt".
  const std::string stem = ascii_lower(std::string_view(out).substr(0, out.find('.')));
  static constexpr std::array<std::string_view, 22> kReserved = {
      "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
      "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
  if (!stem.empty() && std::find(kReserved.begin(), kReserved.end(), stem) != kReserved.end()) return "_" + out;
  return out;
}

AutosaveOutcome try_report_autosave(const regex_analysis::model::RegexTree& tree, const std::string& generated_node_id,
                                    const std::optional<std::string>& log_path,
                                    const std::optional<std::string>& base_dir, const fs::path& output_path) {
  const RegexNode* generated = tree.find_node(generated_node_id);
  if (!generated) return warn(fmt::format("Auto-save skipped: generated node '{}' missing", generated_node_id));
  const auto& state = generated->report_generated;
  // Auto-save that is off or has a blank pattern is no problem to report, so the outcome has
  // neither path nor warning.
  if (!state || !state->auto_save_enabled || text::trim_unicode(state->auto_save_path_pattern).empty()) return {};

  std::string base(text::trim_unicode(base_dir.value_or("")));
  const auto default_dir = qv::fs::default_report_directory();
  // The window passes the report folder it adopted from the default on a fresh start: that folder
  // is created like the default one rather than refused as missing.
  const bool uses_default = base.empty() || (default_dir && write_guard::lexical_normalize(fs::path(base)) ==
                                                                write_guard::lexical_normalize(*default_dir));
  if (base.empty() && default_dir) base = text::lossy_utf8(default_dir->string());

  const ReportTokenContext context = build_report_token_context(tree, log_path);
  std::string report_dir = base;
  while (!report_dir.empty() && (report_dir.back() == '/' || report_dir.back() == '\\')) report_dir.pop_back();
  std::string expanded = state->auto_save_path_pattern;
  // The folder goes in as it is because its separators count. The other values are sanitised, so
  // they add no folder level, and since ":" becomes "_", a log name that spells out a tag is not
  // expanded in a later round.
  const std::pair<std::string_view, std::string> tags[] = {
      {"{{report_autosave:reportDir}}", report_dir},
      {"{{report_autosave:logFilename}}", sanitize_path_component(context.log_filename)},
      {"{{report_autosave:sessionFilename}}", sanitize_path_component(context.session_filename)},
      {"{{report_autosave:date}}", sanitize_path_component(local_clock("%Y_%m_%d"))},
      {"{{report_autosave:time}}", sanitize_path_component(local_clock("%H_%M"))},
      {"{{report_autosave:username}}", sanitize_path_component(context.username)}};
  for (const auto& [tag, value] : tags) expanded = replace_all(expanded, tag, value);
  expanded = replace_matches(expanded, fixed_regex(kGlobalVarTag), [&](const text::Captures& c) {
    return sanitize_path_component(global_var_value(context, c.text_or_empty(1)));
  });

  const std::string trimmed(text::trim_unicode(expanded));
  if (trimmed.empty()) return warn(wrapped("Auto-save path is empty after expanding tags."));
  fs::path target(trimmed);
  if (trimmed.front() != '/') {
    if (base.empty()) {
      return warn(
          wrapped("Auto-save path is relative; set a report directory in Preferences or use an absolute path "
                  "(e.g. include {{report_autosave:reportDir}}/…))."));
    }
    target = fs::path(base) / target;
  }
  target = write_guard::lexical_normalize(target);
  // An absolute pattern gets this far without a base, but there is no folder to hold it to, so it
  // is refused.
  if (base.empty()) {
    return warn(wrapped("Cannot determine a safe report directory. Set one in Preferences before enabling auto-save."));
  }
  // The folder passes through the same normalisation as the target, so the two are compared in the
  // same form.
  const fs::path folder = write_guard::lexical_normalize(fs::path(base));
  if (!starts_with_components(target, folder)) {
    return warn(
        wrapped(fmt::format("Auto-save path escapes the configured report directory.\n  Resolved: {}\n  Report "
                            "dir: {}\nUse a path under the report directory, or change the report directory "
                            "in Preferences.",
                            path_display::display(target), path_display::display(folder))));
  }
  const fs::path parent = target.parent_path();
  std::error_code ec;
  // A folder the user chose must already exist; only the default one is created below. exists
  // gives false on an error, so a folder that cannot be examined leads to the same warning.
  if (!uses_default && !parent.empty() && !fs::exists(parent, ec)) {
    return warn(wrapped(fmt::format("Auto-save folder does not exist: {}", path_display::display(parent))));
  }

  const std::string wanted(wanted_extension(tree, *generated));
  const std::string extension = target.extension().string();
  // Case is ignored: for a PDF report "Run.PDF" keeps its name, "run.txt" becomes "run.pdf" and
  // "run" gains the extension. The empty test comes first because substr(1) throws on an empty
  // string.
  if (extension.empty() || !text::is_valid_utf8(extension) || ascii_lower(extension.substr(1)) != wanted) {
    target.replace_extension(wanted);
  }

  if (uses_default && !parent.empty()) {
    fs::create_directories(parent, ec);
    if (ec) {
      return warn(fmt::format("Report auto-save failed: could not create folder {}: {}", path_display::display(parent),
                              error_text(ec)));
    }
  }
  // The copy replaces the old one whole: a kill or a full disk leaves the old copy as it was.
  if (auto copied = atomic_fs::copy_atomic(output_path, target, atomic_fs::WriteOptions{.create_parents = false});
      !copied) {
    return warn(fmt::format("Report auto-save failed: {} (destination: {}){}", copied.error(),
                            path_display::display(target),
                            uses_default ? " (saved to OS default; choose a custom folder in Preferences → "
                                           "Presentation → Report output directory to avoid this)"
                                         : ""));
  }
  return AutosaveOutcome{path_display::display(target), std::nullopt};
}

}  // namespace qv::reports
