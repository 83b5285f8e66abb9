/*
 * Builds a tool server state around its own registry, files and sink, and lets a test call tools
 * on it and read back the answers, the tree and the recorded events. Replies pass from call()
 * through text() to answer(), which peel off the result and then the JSON inside it.
 */
#pragma once
// One analysis session behind a tool server state that is not serving: tool calls go straight to
// the dispatcher, the window's events are recorded and the LLM history is off.
#include "file_model/in_memory_buffer_manager.h"
#include "mcp/tools/dispatcher.h"
#include "recording_sink.h"
#include "support/memory_prefs.h"
#include "test_runtime.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace qv::mcp::testing {

struct ToolSession {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  SharedSessions sessions = std::make_shared<regex_analysis::SessionRegistry>();
  qv::file_model::SessionHandle files = qv::file_model::make_session();
  // Built from the sink, sessions and files, so it has to be declared after them.
  McpState state =
      McpState::create(sessions, files, std::make_shared<Guarded<regex_analysis::run_control::RunControlState>>(),
                       std::make_shared<qv::testing::MemoryPrefsProvider>(), test_runtime(), sink, 7447, "tok", false);
  std::string session_id = sessions->lock_ignoring_poison()->create_session("file_1");

  ToolSession() { state.set_llm_history_enabled(false); }

  // The fixture's session unless the arguments name one.
  Result<nlohmann::json> call(std::string_view tool, nlohmann::json args = nlohmann::json::object()) {
    // Arguments that aren't an object go through unchanged, so a test can send malformed ones.
    if (args.is_object() && !args.contains("session_id")) args["session_id"] = session_id;
    return tools::call_tool_by_name(state, tool, args);
  }
  static std::string text(const Result<nlohmann::json>& outcome) {
    EXPECT_TRUE(outcome.ok()) << outcome.error();
    return outcome.ok() ? outcome.value()["content"][0]["text"].get<std::string>() : "";
  }
  static nlohmann::json answer(const Result<nlohmann::json>& outcome) {
    // A failed call gives "" here, which parses to a discarded value and doesn't throw.
    return nlohmann::json::parse(text(outcome), nullptr, false);
  }

  template <typename Read>
  auto tree(Read read) {
    auto registry = sessions->lock_ignoring_poison();
    // The registry stays locked while read runs; the auto return type makes the result a copy.
    return read(registry->get_session_mut(session_id)->tree);
  }
  void open_file(const std::string& file_id, const std::string& label, std::string_view text) {
    (*files->lock())->insert(file_id, qv::file_model::InMemoryBufferManager::from_text(file_id, label, text));
  }
  size_t events_named(std::string_view name) {
    size_t count = 0;
    for (const auto& [event, payload] : sink->events()) count += event == name ? 1 : 0;
    return count;
  }
};

}  // namespace qv::mcp::testing
