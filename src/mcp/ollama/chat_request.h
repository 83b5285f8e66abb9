#pragma once
// The body of the assistant's chat routes: the conversation so far and how to run it.
#include "base/result.h"
#include "json/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::mcp::ollama {

inline constexpr uint64_t kDefaultTurnLimit = 15;

struct ChatMessage {
  std::string role;  // passed on unchecked
  std::optional<std::string> content;
};

struct ChatRequest {
  std::vector<ChatMessage> messages;  // oldest first
  std::string model;
  std::optional<std::string> system;  // replaces the built-in prompt, even when empty
  std::optional<std::string> session_id;
  std::optional<std::vector<std::string>> allowed_tools;
  std::optional<std::string> ollama_url;
  std::optional<uint64_t> max_iterations;    // most requests to the model server
  std::optional<std::string> system_append;  // the stream route's extra guidelines
};

// Unknown keys are ignored; a repeated key, a missing `messages` or `model` or a value of the
// wrong type fail with the reader's text ("missing field `model` at line 1 column 2").
Result<ChatRequest> read_chat_request(const json::Value& body);

}  // namespace qv::mcp::ollama
