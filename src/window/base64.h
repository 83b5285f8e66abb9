#pragma once
// Standard Base64 (with padding) of bytes, for policy digests, screenshots and the WebSocket key.
#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace qv::window {

inline std::string base64_encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(written));
  return out;
}

}  // namespace qv::window
