#pragma once
// The open-file registry: every open text source under its file id, behind one poison-aware
// mutex, and the loan through which a run reads a source outside that lock.
#include "base/guarded.h"
#include "base/result.h"
#include "file_model/text_buffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace qv::file_model {

// Every operation is called with the registry's mutex held.
class SessionState {
 public:
  // Registers `source` (dropping one registered under the same id) and forgets that the id was
  // closed during a loan, so that a returning loan of it puts its source back.
  void insert(std::string file_id, TextBufferPtr source);
  // None for an id never opened, closed, or lent to a run.
  TextBuffer* get_mut(const std::string& file_id);
  // The caller drops what is returned. An id lent to a run is marked so that its source is
  // dropped when the run hands it back.
  TextBufferPtr remove(const std::string& file_id);
  TextBufferPtr detach_for_run(const std::string& file_id);
  // Ends one loan. Hands the source back for dropping when the id was closed meanwhile, or when
  // a newer source was registered under the id during the loan (a memory-buffer update must not
  // be lost); otherwise registers it again.
  TextBufferPtr reinsert_after_run(std::string file_id, TextBufferPtr source);

  // Every registered source but `keep`, in no particular order.
  void for_each_other(const std::string& keep, const std::function<void(TextBuffer&)>& visit);

  bool is_closed_while_detached(const std::string& file_id) const { return closed_while_detached_.contains(file_id); }
  std::uint64_t detached_count(const std::string& file_id) const;

 private:
  std::unordered_map<std::string, TextBufferPtr> buffers_;
  std::unordered_set<std::string> closed_while_detached_;
  std::unordered_map<std::string, std::uint64_t> detached_counts_;
};

using Session = qv::Guarded<SessionState>;
// The reference-counted handle that every command and every loan holds.
using SessionHandle = std::shared_ptr<Session>;
SessionHandle make_session();

// One loan of one source. The holder is the only user of the source while the loan lasts; the
// source goes back exactly once, by commit() or by the destructor on any other way out.
class DetachedBufferGuard {
 public:
  // "Lock error: ..." or, of kind SourceLentOut, "File buffer not available for '{id}' (another
  // run may be active, or the file was closed)."
  static qv::Result<DetachedBufferGuard> detach(SessionHandle state, std::string file_id);

  DetachedBufferGuard(DetachedBufferGuard&&) noexcept = default;
  DetachedBufferGuard& operator=(DetachedBufferGuard&&) = delete;
  ~DetachedBufferGuard() { commit(); }

  // Returns the source to the registry, also when its mutex is poisoned; later calls do nothing.
  void commit() noexcept;

  TextBuffer& buffer() { return *buffer_; }
  TextBuffer* operator->() { return buffer_.get(); }
  const std::string& file_id() const { return file_id_; }

 private:
  DetachedBufferGuard(SessionHandle state, std::string file_id, TextBufferPtr buffer)
      : file_id_(std::move(file_id)), state_(std::move(state)), buffer_(std::move(buffer)) {}

  std::string file_id_;
  SessionHandle state_;
  TextBufferPtr buffer_;
};

}  // namespace qv::file_model
