#pragma once
// Screenshots of the test bridge (Base64 PNG) decoded for pixel checks.
#include <string>
#include <vector>

namespace qv::testing {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;

  const unsigned char* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  // The colour at (x, y) as "#rrggbb".
  std::string hex_at(int x, int y) const;
};

std::vector<unsigned char> decode_base64(const std::string& base64);
// An empty image (width 0) when the bytes are no PNG.
Image decode_png(const std::string& base64);

}  // namespace qv::testing
