/*
 * Maps a client and its request id to the stop handle of the call, so that one thread can cancel
 * what another is running. add stores a copy of the handle that shares its flag with the caller's
 * copy, cancel raises that flag, and the entry stays until remove erases it. One mutex covers all
 * three operations.
 */
#include "mcp/calls_in_flight.h"

namespace qv::mcp::server {

void CallsInFlight::add(const std::string& client_id, const nlohmann::json& id, const CallStop& stop) {
  std::lock_guard lock(mutex_);
  // The id is keyed by its JSON text, so the number 7 and the string "7" stay two different calls:
  // the string keeps its quotes. Assigning over an existing key makes a later cancel reach the
  // newer handle, where a plain insert would have kept the older one.
  calls_.insert_or_assign(key_of(client_id, id), stop);
}

void CallsInFlight::remove(const std::string& client_id, const nlohmann::json& id) {
  std::lock_guard lock(mutex_);
  // Erasing by key does nothing when the key is absent, so a repeated removal is harmless.
  calls_.erase(key_of(client_id, id));
}

void CallsInFlight::cancel(const std::string& client_id, const nlohmann::json& id) {
  std::lock_guard lock(mutex_);
  // Raises the shared flag and does not wait: the running call has to notice it by asking its own
  // copy of the handle. The lock is held meanwhile, so the entry cannot be erased between the
  // lookup and the call. A default-made handle has no flag, and cancelling it has no effect.
  if (const auto found = calls_.find(key_of(client_id, id)); found != calls_.end()) found->second.cancel();
}

}  // namespace qv::mcp::server
