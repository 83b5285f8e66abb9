#pragma once
// The window's icon: icons/32x32.png, compiled into the program and decoded to 32 x 32 pixels of
// RGBA, row after row without padding (4,096 bytes).
#include <cstdint>
#include <vector>

namespace qv::window {

inline constexpr int kWindowIconSize = 32;

std::vector<std::uint8_t> window_icon_rgba();

}  // namespace qv::window
