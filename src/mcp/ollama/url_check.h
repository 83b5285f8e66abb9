#pragma once
// Which model servers the assistant may contact: by default only servers on this machine.
#include "base/result.h"

#include <string_view>

namespace qv::mcp::ollama {

// The model server on the loopback name at its usual port.
inline constexpr std::string_view kDefaultModelServerUrl = "http://localhost:11434";

// A host text (IPv6 without brackets, letters in any case) that names this machine: localhost,
// a name under ".localhost", 127.0.0.0/8, 0.0.0.0, ::, ::1 or ::ffff:127.x.y.z. Names are only
// compared, never looked up.
bool is_local_host(std::string_view host);

// Accepts any text while non-local servers are allowed; otherwise the URL's host must be local.
// The HTTP client checks again on its own parse of the URL (see model_client.h).
Status validate_ollama_url(bool allow_non_local, std::string_view url);

}  // namespace qv::mcp::ollama
