/*
 * Turns the Base64 text of a PNG screenshot into pixels and reads single colours from them as
 * text. Pixels are stored row by row, four bytes each, and a failed decode ends as an image of
 * width 0.
 */
#include "support/screenshot_image.h"

#include <openssl/evp.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <cstdio>

namespace qv::testing {

std::string Image::hex_at(int x, int y) const {
  const unsigned char* p = at(x, y);
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", p[0], p[1], p[2]);
  return text;
}

std::vector<unsigned char> decode_base64(const std::string& base64) {
  // Every four characters give up to three bytes. "TWFuTQ==" has eight characters and decodes to 6
  // bytes, of which the two for padding are cut, leaving 4.
  std::vector<unsigned char> bytes(base64.size() / 4 * 3 + 3);
  const int size = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                                   static_cast<int>(base64.size()));
  // EVP_DecodeBlock counts the padding as zero bytes.
  size_t padding = 0;
  for (size_t k = base64.size(); k > 0 && base64[k - 1] == '=' && padding < 2; --k) ++padding;
  bytes.resize(size < 0 ? 0 : static_cast<size_t>(size) - padding);
  return bytes;
}

Image decode_png(const std::string& base64) {
  const std::vector<unsigned char> bytes = decode_base64(base64);
  Image image;
  int channels = 0;
  // The final 4 forces RGBA whatever the PNG holds, which the four-byte step in at() relies on.
  unsigned char* pixels =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &image.width, &image.height, &channels, 4);
  if (!pixels) return Image{};
  image.rgba.assign(pixels, pixels + static_cast<size_t>(image.width) * image.height * 4);
  stbi_image_free(pixels);
  return image;
}

}  // namespace qv::testing
