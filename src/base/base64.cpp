#include "base/base64.h"

#include <openssl/evp.h>

namespace qv {

std::string base64_encode(std::string_view bytes) {
  // Whole groups of three bytes per call, so that the chunks' texts simply concatenate.
  constexpr std::size_t kChunk = 3 * (1u << 20);
  std::string out;
  out.reserve(4 * ((bytes.size() + 2) / 3));
  std::string block(4 * (kChunk / 3) + 1, '\0');
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, bytes.size() - at);
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(block.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data() + at), static_cast<int>(n));
    out.append(block.data(), static_cast<std::size_t>(written));
  }
  return out;
}

}  // namespace qv
