#pragma once
// A registry with memory buffers opened under chosen ids, for the commands that name a file id.
#include "file_model/in_memory_buffer_manager.h"
#include "file_model/session.h"

#include <string>

namespace qv::file_model::testing {

inline void open_text(const SessionHandle& session, const std::string& id, const std::string& text) {
  session->lock().value()->insert(id, InMemoryBufferManager::from_text(id, "label", text));
}

inline TextBuffer& source(const SessionHandle& session, const std::string& id) {
  return *session->lock().value()->get_mut(id);
}

}  // namespace qv::file_model::testing
