#pragma once
// Standard Base64 (with padding) of bytes: policy digests, screenshots, the WebSocket key and
// packed number lists sent to the page; strict decoding of what the page sends.
#include "base/result.h"

#include <string>
#include <string_view>

namespace qv {

std::string base64_encode(std::string_view bytes);

// The bytes of canonical standard Base64: padded to a multiple of four, no whitespace, and the
// unused bits of the last symbol zero. Anything else fails with a text naming the fault and its
// offset, so a damaged payload is never written half-decoded.
Result<std::string> base64_decode(std::string_view text);

}  // namespace qv
