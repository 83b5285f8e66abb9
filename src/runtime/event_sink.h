#pragma once
// Where the core sends named events for the page ("file://index-ready", ...). The window host
// implements it by posting to the GTK main loop; tests record. `emit` may be called from any
// thread, with locks held, and never waits for the page.
#include <string>

namespace qv::runtime {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload_json` is the payload as JSON text (an object, a string literal, or "null").
  virtual void emit(const std::string& event, const std::string& payload_json) = 0;
};

}  // namespace qv::runtime
