#pragma once
#include "runtime/event_sink.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qv::mcp::testing {

// Keeps every event the server sends, as (name, payload JSON text).
class RecordingSink : public runtime::EventSink {
 public:
  void emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(event, payload_json);
  }
  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace qv::mcp::testing
