#pragma once
// Standard Base64 (with padding) of bytes: policy digests, screenshots, the WebSocket key and
// packed number lists sent to the page.
#include <string>
#include <string_view>

namespace qv {

std::string base64_encode(std::string_view bytes);

}  // namespace qv
