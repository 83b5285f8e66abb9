#pragma once
// Who may call the tool server: the access-token check, the accepted cross-origin page origins,
// and the query decoding both rely on.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::mcp::server {

// One query component: "+" is a space, valid "%XX" escapes are bytes, anything else is copied;
// invalid UTF-8 becomes U+FFFD.
std::string percent_decode(std::string_view component);
// One query component with every byte outside A-Z, a-z, 0-9 and "-._~" written as "%XX".
std::string percent_encode(std::string_view component);
// The (key, value) pairs of a query string in order, duplicates kept, empty pieces skipped.
std::vector<std::pair<std::string, std::string>> url_form_decoded(std::string_view query);

// The application's own web-view origin, "null", and plain-HTTP loopback origins with a port.
bool is_allowed_origin(std::string_view origin);
// A Host header that names this server: "localhost" (any letter case) or "127.0.0.1" with the
// server's port, the port left out only when it is 80. Anything else may be a name that a
// rebinding page pointed at the loopback address.
bool is_loopback_host(std::string_view host, uint16_t port);

// The token presented by a request: the first `authorization` header when it reads
// "Bearer <token>", else the first `token` query pair. `query` is the text after the first "?"
// when the target has one.
std::optional<std::string> presented_token(std::optional<std::string_view> authorization,
                                           std::optional<std::string_view> query);
// Whether `query` (the text after the first "?") holds a `token` pair.
bool query_has_token(std::string_view query);
// Lengths first, then every byte without stopping early.
bool token_matches(const std::optional<std::string>& presented, std::string_view server_token);

}  // namespace qv::mcp::server
