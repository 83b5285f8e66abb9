#pragma once
// The assistant's routes on the tool server: GET /ollama/models, POST /ollama/chat and POST
// /ollama/stream, behind the server's token check and cross-origin rules. Included only by the
// server's own sources (it pulls in httplib).
#include "mcp/http_connection.h"
#include "mcp/state.h"

namespace qv::mcp::ollama {

void mount_routes(server::ToolHttpServer& http, const McpState& state);

}  // namespace qv::mcp::ollama
