/*
 * Checks the window icon in two forms: the raw RGBA pixels that the program supplies, and the PNG,
 * ICNS and ICO files in the icons directory. The files are not decoded; small helpers load the
 * bytes and read header fields at fixed offsets. Size assertions come before the unchecked
 * indexing, so a missing or short file fails the test instead of being read out of bounds.
 */
#include "window/window_icon.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qv::window {
namespace {

// A file that can't be opened yields an empty vector, which the callers' size assertions catch.
std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Puts the first byte highest: 00 00 01 00 gives 256.
std::uint32_t big_endian(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes.at(at)) << 24 | static_cast<std::uint32_t>(bytes.at(at + 1)) << 16 |
         static_cast<std::uint32_t>(bytes.at(at + 2)) << 8 | bytes.at(at + 3);
}

std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& rgba, int x, int y) {
  // Rows run from the top, four bytes per pixel; at a width of 32, pixel (16, 2) starts at (2 * 32
  // + 16) * 4 = 320.
  const std::size_t at = (static_cast<std::size_t>(y) * kWindowIconSize + static_cast<std::size_t>(x)) * 4;
  return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
}

TEST(WindowIcon, IsThirtyTwoSquareRgbaOfTheLogo) {
  const std::vector<std::uint8_t> rgba = window_icon_rgba();
  // 32 * 32 pixels * 4 channels = 4096 bytes.
  ASSERT_EQ(rgba.size(), 4096U);
  EXPECT_EQ(pixel(rgba, 0, 0)[3], 0) << "the corners are transparent";
  EXPECT_EQ(pixel(rgba, 16, 2), (std::array<std::uint8_t, 4>{0xe1, 0x1d, 0x48, 0xff})) << "the ring";
  EXPECT_EQ(pixel(rgba, 16, 16), (std::array<std::uint8_t, 4>{0xff, 0xff, 0xff, 0xff})) << "the face";
}

TEST(WindowIcon, EveryListedIconIsRenderedAtItsSize) {
  const std::filesystem::path icons = QV_ICONS_DIR;
  for (const auto& [name, size] : {std::pair{"32x32.png", 32U}, {"128x128.png", 128U}, {"128x128@2x.png", 256U}}) {
    const std::vector<std::uint8_t> png = file_bytes(icons / name);
    // A PNG opens with an 8-byte signature, then the chunk length at 8, its type at 12, the width
    // at 16 and the height at 20, ending at byte 24.
    ASSERT_GT(png.size(), 24U) << name;
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR") << name;
    EXPECT_EQ(big_endian(png, 16), size) << name;
    EXPECT_EQ(big_endian(png, 20), size) << name;
  }
  const std::vector<std::uint8_t> icns = file_bytes(icons / "icon.icns");
  ASSERT_GT(icns.size(), 8U);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  // The length field after the magic counts the whole file, its own 8-byte header included.
  EXPECT_EQ(big_endian(icns, 4), icns.size());
  const std::vector<std::uint8_t> ico = file_bytes(icons / "icon.ico");
  ASSERT_GT(ico.size(), 6U);
  // ICO fields are little-endian: reserved 0, then type 1 for icons; the image count begins at
  // byte 4.
  EXPECT_EQ(std::vector<std::uint8_t>(ico.begin(), ico.begin() + 4), (std::vector<std::uint8_t>{0, 0, 1, 0}));
  EXPECT_EQ(ico[4], 4) << "16, 32, 48 and 256 pixels";
}

}  // namespace
}  // namespace qv::window
