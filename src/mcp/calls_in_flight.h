#pragma once
// The event-stream calls that have been accepted and not yet answered, by client and request id,
// so that the client's "notifications/cancelled" reaches the call it names.
#include "mcp/call_stop.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace qv::mcp::server {

class CallsInFlight {
 public:
  // Registers the call; a second call with the same client and id replaces the first's entry.
  void add(const std::string& client_id, const nlohmann::json& id, const CallStop& stop);
  // Forgets the call once it was answered (or dropped).
  void remove(const std::string& client_id, const nlohmann::json& id);
  // Cancels the call the client names; nothing for an id that names none.
  void cancel(const std::string& client_id, const nlohmann::json& id);

 private:
  using Key = std::pair<std::string, std::string>;  // client id, compact request id
  static Key key_of(const std::string& client_id, const nlohmann::json& id) { return {client_id, id.dump()}; }

  std::mutex mutex_;
  std::map<Key, CallStop> calls_;
};

}  // namespace qv::mcp::server
