// A small PNG writer for the icons the build draws: 8-bit RGBA, deflated by
// zlib (which FLTK's PNG support already brings onto every machine).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kickmere {

// The PNG bytes of a width x height picture of 0xAARRGGBB pixels, row by row;
// empty when the picture cannot be compressed.
std::vector<uint8_t> encodePng(int32_t width, int32_t height, const std::vector<uint32_t>& argb);

} // namespace kickmere
