/*
 * Finds an open source by its file id, runs one read on it while the session's registry lock is
 * held, and turns the answer into JSON. Most of the commands go through with_source, which does
 * the locking, the lookup and the not-open error. encoded_line_lengths and close_file take the
 * lock themselves, since one answers raw bytes and the other removes the source. The two index
 * cache commands at the end touch no session.
 */
#include "file_model/file_read_commands.h"

#include "file_model/index_cache.h"
#include "file_model/line_lengths_encoding.h"
#include "file_model/source_json.h"

#include <nlohmann/json.hpp>

namespace qv::file_commands {
namespace {

using file_model::TextBuffer;
using Json = nlohmann::ordered_json;

// Runs `operation` on the source under the registry's lock.
template <typename Operation>
qv::Result<Json> with_source(const file_model::SessionHandle& session, const std::string& file_id,
                             const char* not_open_template, Operation operation) {
  // `registry` lives until the operation has returned, so close_file, which takes the same lock,
  // cannot remove the source while it is being read.
  QV_TRY_ASSIGN(auto registry, session->lock());
  TextBuffer* source = registry->get_mut(file_id);
  // The wording differs between commands, so the template arrives at run time and fmt cannot check
  // it while compiling: it must hold one placeholder, for the id.
  if (!source) return qv::errorf(fmt::runtime(not_open_template), file_id);
  return operation(*source);
}

constexpr const char* kNotInSession = "File not found in session: {}";

}  // namespace

qv::Result<Json> get_lines(const file_model::SessionHandle& session, const std::string& file_id, std::uint64_t start,
                           std::uint64_t end) {
  return with_source(session, file_id, kNotInSession, [&](TextBuffer& source) -> qv::Result<Json> {
    QV_TRY_ASSIGN(auto lines, source.get_lines(LineNumber(start), LineNumber(end)));
    return line_data_json(lines);
  });
}

qv::Result<Json> read_lines_direct(const file_model::SessionHandle& session, const std::string& file_id,
                                   std::uint64_t start, std::uint64_t end) {
  return with_source(session, file_id, kNotInSession, [&](TextBuffer& source) -> qv::Result<Json> {
    QV_TRY_ASSIGN(auto lines, source.read_lines_direct(LineNumber(start), LineNumber(end)));
    return line_data_json(lines);
  });
}

qv::Result<Json> get_file_range_text(const file_model::SessionHandle& session, const std::string& file_id,
                                     std::uint64_t start, std::uint64_t end) {
  return with_source(session, file_id, kNotInSession, [&](TextBuffer& source) -> qv::Result<Json> {
    // Uses the direct read because get_lines answers at most one page, which would cut a longer
    // range short.
    QV_TRY_ASSIGN(auto lines, source.read_lines_direct(LineNumber(start), LineNumber(end)));
    std::string joined;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The break goes between lines, not after the last: "a", "" and "b" give "a\n\nb", and an
      // empty range gives "".
      if (i > 0) joined.push_back('\n');
      joined += lines[i].text;
    }
    return Json(std::move(joined));
  });
}

qv::Result<Json> get_line_lengths(const file_model::SessionHandle& session, const std::string& file_id) {
  return with_source(session, file_id, kNotInSession,
                     [](TextBuffer& source) -> qv::Result<Json> { return Json(source.line_lengths()); });
}

qv::Result<std::string> encoded_line_lengths(const file_model::SessionHandle& session, const std::string& file_id,
                                             std::uint64_t start, std::uint64_t end) {
  QV_TRY_ASSIGN(auto registry, session->lock());
  TextBuffer* source = registry->get_mut(file_id);
  if (!source) return qv::errorf(fmt::runtime(kNotInSession), file_id);
  // `end` is cut first because `start` is then cut to it, which keeps start <= end. With 100
  // lines, [90, 250) becomes [90, 100), and [300, 400) becomes the empty [100, 100).
  end = std::min(end, source->metadata().lineCount);
  start = std::min(start, end);
  return file_model::encode_line_lengths(*source, LineNumber(start), LineNumber(end));
}

qv::Result<Json> get_file_metadata(const file_model::SessionHandle& session, const std::string& file_id) {
  return with_source(session, file_id, kNotInSession,
                     [](TextBuffer& source) -> qv::Result<Json> { return metadata_json(source.metadata()); });
}

qv::Result<Json> check_file_changed(const file_model::SessionHandle& session, const std::string& file_id) {
  return with_source(session, file_id, "File '{}' not in session", [](TextBuffer& source) -> qv::Result<Json> {
    // A check that fails is answered as an error, so null means that it ran and found no change.
    QV_TRY_ASSIGN(auto change, source.check_file_changed_on_disk());
    if (!change) return Json(nullptr);
    return Json(file_model::file_changed_message(*change));
  });
}

qv::Result<Json> close_file(const file_model::SessionHandle& session, const std::string& file_id) {
  QV_TRY_ASSIGN(auto registry, session->lock());
  file_model::TextBufferPtr closed = registry->remove(file_id);
  closed.reset();  // closes its file while the lock is held
  return Json(nullptr);
}

qv::Result<Json> index_cache_stats() {
  QV_TRY_ASSIGN(index_cache::IndexCacheStats stats, index_cache::index_cache_stats());
  // ordered_json keeps the keys in the order they are set here.
  Json out = Json::object();
  out["dir"] = stats.dir;
  out["fileCount"] = stats.fileCount;
  out["totalBytes"] = stats.totalBytes;
  out["maxTotalBytes"] = stats.maxTotalBytes;
  return out;
}

qv::Result<Json> clear_index_cache() {
  QV_TRY_ASSIGN(std::uint64_t deleted, index_cache::clear_index_cache());
  // Counts the sidecars really deleted: one that cannot be unlinked is left out, and a cache
  // folder that does not exist gives 0.
  return Json(deleted);
}

}  // namespace qv::file_commands
