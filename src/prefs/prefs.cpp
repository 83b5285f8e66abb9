/*
 * Converts the preferences record to and from JSON and keeps it in one file. A field table per
 * record drives both reading and writing, so a key added there is handled in both directions.
 * Loading goes from the path through the file's text and the parser to a record, and falls back to
 * defaults when any step fails. Saving builds the text first, moves an unreadable file out of the
 * way, then replaces the file atomically. Nothing is cached, so each call works on what the disk
 * holds at that moment.
 */
#include "prefs/prefs.h"

#include "base/system_error.h"
#include "fs/atomic_fs.h"
#include "fs/path_display.h"
#include "fs/system_paths.h"
#include "fs/text_file.h"
#include "json/parse.h"
#include "json/record_fields.h"
#include "json/write.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace qv::prefs {

using qv::json::Value;
using qv::json::fields::field;
using qv::json::fields::Presence;

namespace {

// Entry order matters twice in these tables: keys are written in it, and a record given as an
// array of values is matched by position. Inserting or moving an entry changes how such an array
// is read.
const auto kMcpPrefsFields = std::tuple{
    field<Presence::OrNull>("token", &McpPrefs::token),
    field("regenerate_token_each_start", &McpPrefs::regenerate_token_each_start),
    field("allow_non_local_ollama", &McpPrefs::allow_non_local_ollama),
};

const auto kWorkspacePrefsFields = std::tuple{
    field("trusted_qvbatch_hashes", &WorkspacePrefs::trusted_qvbatch_hashes),
};

// `data` is the user interface's: its keys are written in byte order at every level.
const auto kPreferencesFields = std::tuple{
    field("schema_version", &Preferences::schema_version),
    field("data", &Preferences::data),
    field("mcp", &Preferences::mcp),
    field("workspace", &Preferences::workspace),
};

}  // namespace

// The nested records' writers and readers, where the field table looks for them.
static nlohmann::ordered_json to_json(const McpPrefs& mcp) {
  return qv::json::fields::write_record(mcp, kMcpPrefsFields);
}
static nlohmann::ordered_json to_json(const WorkspacePrefs& workspace) {
  return qv::json::fields::write_record(workspace, kWorkspacePrefsFields);
}
static qv::Status read_record(const Value& value, McpPrefs& out) {
  return qv::json::fields::read_record_fields(value, "McpPrefs", out, kMcpPrefsFields);
}
static qv::Status read_record(const Value& value, WorkspacePrefs& out) {
  return qv::json::fields::read_record_fields(value, "WorkspacePrefs", out, kWorkspacePrefsFields);
}

qv::Result<Preferences> read(const Value& value) {
  Preferences out;
  out.data = nullptr;  // a stored document without `data` reads as null
  // The first field that breaks the rules returns its error here, so a caller gets a complete
  // record or none.
  QV_TRY_STATUS(qv::json::fields::read_record_fields(value, "Preferences", out, kPreferencesFields));
  return out;
}

namespace {

void diagnostic(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// The stored file as found: missing, a document, or unreadable with its diagnostic line.
struct Stored {
  // `document` has meaning only for Readable and `diagnostic` only for Unreadable; the
  // default-constructed value means Missing.
  enum class Kind { Missing, Readable, Unreadable } kind = Kind::Missing;
  Preferences document;
  std::string diagnostic;
};

Stored read_stored(const std::filesystem::path& file) {
  struct stat info {};
  // Only ENOENT counts as missing. Another failure, such as a folder that may not be searched,
  // goes on to the read, whose error then makes the file Unreadable instead of absent.
  if (::stat(file.c_str(), &info) != 0 && errno == ENOENT) return {};
  const auto unreadable = [&](const std::string& line) { return Stored{Stored::Kind::Unreadable, {}, line}; };
  auto text = qv::fs::read_utf8_file(file);
  if (!text) return unreadable(fmt::format("[prefs] read failed ({}): {}", path_display::display(file), text.error()));
  // This is prefs::parse, so well-formed JSON with a field of the wrong type is Unreadable too,
  // not only broken syntax.
  auto parsed = parse(*text);
  if (!parsed) {
    return unreadable(
        fmt::format("[prefs] parse failed ({}): {}; using defaults", path_display::display(file), parsed.error()));
  }
  return {Stored::Kind::Readable, std::move(parsed).value(), {}};
}

// "preferences.qvpref.bad-20261215T105900Z", with a counter when that name is taken.
std::filesystem::path aside_name(const std::filesystem::path& file) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::filesystem::path candidate = file.string() + ".bad-" + stamp;
  // A rename would silently replace an existing file, so a free name is searched for. The stamp is
  // only exact to the second: a second file set aside within it gets "-1" appended, the next "-2".
  // symlink_status does not follow links, so a dangling link also counts as taken.
  for (int n = 1; std::filesystem::symlink_status(candidate).type() != std::filesystem::file_type::not_found; ++n) {
    candidate = fmt::format("{}.bad-{}-{}", file.string(), stamp, n);
  }
  return candidate;
}

// An unreadable file is the user's: it moves aside before a save replaces it, or the save fails.
qv::Status keep_unreadable_file(const std::filesystem::path& file) {
  // The file is read again here because it may have changed since the last load. Missing and
  // readable files need no copy and let the save go on.
  if (read_stored(file).kind != Stored::Kind::Unreadable) return qv::success();
  const std::filesystem::path aside = aside_name(file);
  if (std::rename(file.c_str(), aside.c_str()) != 0) {
    return qv::errorf("the preferences file {} cannot be read and could not be kept aside ({}); not overwriting it",
                      path_display::display(file), qv::last_system_error());
  }
  diagnostic(fmt::format("[prefs] kept the unreadable preferences file as {}; saving fresh preferences",
                         path_display::display(aside)));
  return qv::success();
}

}  // namespace

qv::Result<Preferences> parse(std::string_view text) {
  QV_TRY_ASSIGN(Value document, qv::json::parse(text));
  return read(document);
}

nlohmann::json to_json(const Preferences& document) {
  // The conversion to nlohmann::json sorts the members by key; serialize dumps the ordered record
  // directly and so keeps the table's order.
  return nlohmann::json(qv::json::fields::write_record(document, kPreferencesFields));
}

std::string serialize(const Preferences& document) {
  return qv::json::dump_pretty(qv::json::fields::write_record(document, kPreferencesFields));
}

qv::Result<std::filesystem::path> prefs_file() {
  QV_TRY_ASSIGN(std::filesystem::path dir, qv::fs::preferences_folder());
  return dir / kPrefsFileName;
}

Preferences load() {
  auto file = prefs_file();
  if (!file) {
    diagnostic("[prefs] cannot resolve path: " + file.error());
    return Preferences{};
  }
  Stored stored = read_stored(*file);
  switch (stored.kind) {
    case Stored::Kind::Missing: return Preferences{};
    case Stored::Kind::Unreadable: diagnostic(stored.diagnostic); return Preferences{};
    case Stored::Kind::Readable: break;
  }
  // Version 0 is taken as version 1. Only the returned record changes; the file keeps its number
  // until that record is saved.
  if (stored.document.schema_version == 0) stored.document.schema_version = 1;
  return std::move(stored.document);
}

qv::Status save(const Preferences& document) {
  QV_TRY_ASSIGN(std::filesystem::path file, prefs_file());
  const std::string bytes = serialize(document);
  // Must come before the write, which replaces whatever is at the path. If the write then fails,
  // the user's unreadable file still exists under its aside name.
  QV_TRY_STATUS(keep_unreadable_file(file));
  QV_TRY_STATUS(atomic_fs::write_atomic_private(file, bytes));
  ::chmod(file.c_str(), 0600);  // already owner-only; a failure here does not undo the save
  return qv::success();
}

qv::Result<std::filesystem::path> FilePrefsProvider::folder() const { return qv::fs::preferences_folder(); }

}  // namespace qv::prefs
