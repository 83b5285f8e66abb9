/*
 * Decodes the compiled-in PNG through a GdkPixbuf loader and copies its pixels into a vector the
 * caller owns. A failed decode, another size or a missing alpha channel ends in an exception, so a
 * result has 32 * 32 * 4 = 4,096 bytes.
 */
#include "window/window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>
#include <span>
#include <stdexcept>

namespace qv::window {

// The bytes of icons/32x32.png, written into the build folder by CMake.
std::span<const std::uint8_t> window_icon_png();

std::vector<std::uint8_t> window_icon_rgba() {
  const auto png = window_icon_png();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  const bool decoded = loader != nullptr && gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
                       gdk_pixbuf_loader_close(loader, nullptr);
  // The loader owns the pixbuf. It must therefore stay alive until the pixels are copied, and the
  // pixbuf gets no unref of its own.
  GdkPixbuf* pixbuf = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  if (pixbuf == nullptr || gdk_pixbuf_get_width(pixbuf) != kWindowIconSize ||
      gdk_pixbuf_get_height(pixbuf) != kWindowIconSize || !gdk_pixbuf_get_has_alpha(pixbuf)) {
    if (loader != nullptr) g_object_unref(loader);
    throw std::runtime_error("The compiled-in window icon is not a 32 x 32 RGBA PNG: run scripts/icons.sh");
  }
  constexpr std::size_t row_bytes = kWindowIconSize * 4;
  std::vector<std::uint8_t> rgba(row_bytes * kWindowIconSize);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int row = 0; row < kWindowIconSize; ++row) {
    // Rows in the pixbuf may be padded, so its stride can exceed 128 bytes and one copy of the
    // whole block would shift the rows. Row 2 is read at 2 * stride and written at byte 256.
    std::memcpy(rgba.data() + row * row_bytes, pixels + static_cast<std::ptrdiff_t>(row) * stride, row_bytes);
  }
  g_object_unref(loader);
  return rgba;
}

}  // namespace qv::window
