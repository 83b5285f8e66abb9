/*
 * Keeps open sources in a map and lends them to runs by moving the pointer out. Detaching takes
 * the lock briefly, the run then works on the source without it, and commit takes the lock again
 * to give it back. The loan count and the closed mark decide whether a returning source is
 * registered again or dropped.
 */
#include "file_model/session.h"

#include <fmt/format.h>

namespace qv::file_model {

void SessionState::insert(std::string file_id, TextBufferPtr source) {
  closed_while_detached_.erase(file_id);
  buffers_.insert_or_assign(std::move(file_id), std::move(source));
}

TextBuffer* SessionState::get_mut(const std::string& file_id) {
  const auto found = buffers_.find(file_id);
  return found == buffers_.end() ? nullptr : found->second.get();
}

TextBufferPtr SessionState::remove(const std::string& file_id) {
  TextBufferPtr removed;
  if (auto found = buffers_.find(file_id); found != buffers_.end()) {
    removed = std::move(found->second);
    buffers_.erase(found);
  }
  // The mark is set just while a loan is counted, because a returning loan is what consumes it.
  if (detached_counts_.contains(file_id)) closed_while_detached_.insert(file_id);
  return removed;
}

TextBufferPtr SessionState::detach_for_run(const std::string& file_id) {
  const auto found = buffers_.find(file_id);
  if (found == buffers_.end()) return nullptr;
  TextBufferPtr lent = std::move(found->second);
  buffers_.erase(found);
  // A count, not a flag: an id lent once, registered anew and lent again has two loans out.
  ++detached_counts_[file_id];
  return lent;
}

TextBufferPtr SessionState::reinsert_after_run(std::string file_id, TextBufferPtr source) {
  if (auto count = detached_counts_.find(file_id); count != detached_counts_.end()) {
    if (count->second <= 1)
      detached_counts_.erase(count);
    else
      --count->second;
  }
  if (closed_while_detached_.erase(file_id) > 0) return source;
  if (buffers_.contains(file_id)) return source;  // the newer source stays
  buffers_.emplace(std::move(file_id), std::move(source));
  return nullptr;
}

void SessionState::for_each_other(const std::string& keep, const std::function<void(TextBuffer&)>& visit) {
  // `visit` must not add or remove sources, since that can invalidate this iteration.
  for (auto& [id, source] : buffers_) {
    if (id != keep) visit(*source);
  }
}

std::uint64_t SessionState::detached_count(const std::string& file_id) const {
  const auto found = detached_counts_.find(file_id);
  return found == detached_counts_.end() ? 0 : found->second;
}

SessionHandle make_session() { return std::make_shared<Session>(); }

qv::Result<DetachedBufferGuard> DetachedBufferGuard::detach(SessionHandle state, std::string file_id) {
  TextBufferPtr lent;
  {
    // The lock lasts for this block, so the run does not hold up other users of the registry.
    QV_TRY_ASSIGN(auto registry, state->lock());
    lent = registry->detach_for_run(file_id);
  }
  if (!lent) {
    return qv::error(
        qv::ErrorKind::SourceLentOut,
        fmt::format("File buffer not available for '{}' (another run may be active, or the file was closed).",
                    file_id));
  }
  return DetachedBufferGuard(std::move(state), std::move(file_id), std::move(lent));
}

void DetachedBufferGuard::commit() noexcept {
  // Null after an earlier commit or a move, when `state_` may be empty too, so this test precedes
  // the lock.
  if (!buffer_) return;
  auto registry = state_->lock_ignoring_poison();
  // A source handed back is dropped here, while the lock is held.
  TextBufferPtr handed_back = registry->reinsert_after_run(file_id_, std::move(buffer_));
}

}  // namespace qv::file_model
