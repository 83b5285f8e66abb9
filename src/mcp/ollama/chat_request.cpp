/*
 * Turns the parsed JSON body of a chat route into a ChatRequest. `read_chat_request` opens the
 * body as a record and reads its members one by one, going through `read_message` for each
 * conversation entry. The first member that fails ends the read, so a caller gets a complete
 * request or one error text.
 */
#include "mcp/ollama/chat_request.h"

#include "json/read.h"

namespace qv::mcp::ollama {
namespace {

using json::RecordReader;
using json::Value;

// Wraps the two-argument list reader into the one-argument form that `nullable` takes.
Result<std::vector<std::string>> read_strings(const Value& value) {
  return json::read_list<std::string>(value, json::read_string);
}

Result<ChatMessage> read_message(const Value& value) {
  QV_TRY_ASSIGN(RecordReader record, RecordReader::open(value, "ChatMessage", {"role", "content"}));
  ChatMessage message;
  QV_TRY_STATUS(record.required("role", message.role, json::read_string));
  // A message may come without content; `build_initial_messages` then sends an empty string for
  // it.
  QV_TRY_STATUS(record.nullable("content", message.content, json::read_string));
  return message;
}

}  // namespace

Result<ChatRequest> read_chat_request(const Value& body) {
  // The list names every member read below, so a new member needs an entry here as well as a read.
  QV_TRY_ASSIGN(RecordReader record, RecordReader::open(body, "ChatRequest",
                                                        {"messages", "model", "system", "session_id", "allowed_tools",
                                                         "ollama_url", "max_iterations", "system_append"}));
  ChatRequest request;
  QV_TRY_STATUS(record.required("messages", request.messages,
                                [](const Value& v) { return json::read_list<ChatMessage>(v, read_message); }));
  QV_TRY_STATUS(record.required("model", request.model, json::read_string));
  QV_TRY_STATUS(record.nullable("system", request.system, json::read_string));
  QV_TRY_STATUS(record.nullable("session_id", request.session_id, json::read_string));
  // An empty list stays distinct from an absent one.
  QV_TRY_STATUS(record.nullable("allowed_tools", request.allowed_tools, read_strings));
  QV_TRY_STATUS(record.nullable("ollama_url", request.ollama_url, json::read_string));
  // Left unset, this becomes kDefaultTurnLimit (15) in `Conversation::start`; a given 0 stays 0.
  QV_TRY_STATUS(record.nullable("max_iterations", request.max_iterations, json::read_u64));
  QV_TRY_STATUS(record.nullable("system_append", request.system_append, json::read_string));
  return request;
}

}  // namespace qv::mcp::ollama
