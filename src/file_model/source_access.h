#pragma once
// How the file commands reach an open text source: the registry stays locked for the whole
// operation (disk reads, full-file searches and clipboard writes included).
#include "base/result.h"
#include "file_model/session.h"

#include <string>
#include <utility>

namespace qv::file_commands {

// The not-found text a command answers for an id that names no open source.
enum class NotFoundText {
  file_not_found,  // "File not found: {}"
  not_in_session,  // "File not found in session: {}"
};

// Runs `work(TextBuffer&)`, which returns a qv::Result, on the source of `file_id` under the
// registry lock. Errors: "Lock error: ...", the not-found text, or work's own.
template <typename Work>
auto with_open_source(const file_model::SessionHandle& session, const std::string& file_id, NotFoundText not_found,
                      Work&& work) -> decltype(work(std::declval<file_model::TextBuffer&>())) {
  auto registry = session->lock();
  if (!registry) return std::move(registry).take_error();
  file_model::TextBuffer* source = registry.value()->get_mut(file_id);
  if (!source) {
    return not_found == NotFoundText::file_not_found ? qv::errorf("File not found: {}", file_id)
                                                     : qv::errorf("File not found in session: {}", file_id);
  }
  return std::forward<Work>(work)(*source);
}

}  // namespace qv::file_commands
