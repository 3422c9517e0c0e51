// A minimal PNG writer for the icons the build draws: 8-bit RGBA, stored
// without compression (the icons are small), so that no library is needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kickmere {

// The PNG bytes of a width x height picture of 0xAARRGGBB pixels, row by row.
std::vector<uint8_t> encodePng(int32_t width, int32_t height, const std::vector<uint32_t>& argb);

} // namespace kickmere
