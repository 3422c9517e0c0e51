#include "render/Scaling.h"

#include <allegro.h>

#include <algorithm>
#include <cstring>

namespace kickmere {

namespace {

// One source row, each pixel repeated factor times, for pixels of one
// machine word (8, 16 and 32 bits).
template <typename Pixel>
void widenRow(const uint8_t* from, int32_t pixels, int32_t factor, uint8_t* to) {
    const Pixel* in = reinterpret_cast<const Pixel*>(from);
    Pixel* out = reinterpret_cast<Pixel*>(to);
    if (factor == 2) {
        for (int32_t x = 0; x < pixels; ++x) out[2 * x] = out[2 * x + 1] = in[x];
        return;
    }
    for (int32_t x = 0; x < pixels; ++x)
        for (int32_t j = 0; j < factor; ++j) *out++ = in[x];
}

// The same for 24-bit pixels, three bytes each.
void widenRow24(const uint8_t* in, int32_t pixels, int32_t factor, uint8_t* out) {
    for (int32_t x = 0; x < pixels; ++x, in += 3)
        for (int32_t j = 0; j < factor; ++j, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
}

void widen(const uint8_t* from, int32_t pixels, int32_t bytesPerPixel, int32_t factor, uint8_t* to) {
    switch (bytesPerPixel) {
    case 1: widenRow<uint8_t>(from, pixels, factor, to); break;
    case 2: widenRow<uint16_t>(from, pixels, factor, to); break;
    case 3: widenRow24(from, pixels, factor, to); break;
    default: widenRow<uint32_t>(from, pixels, factor, to); break;
    }
}

} // namespace

int32_t windowScaleFor(int32_t desktopWidth, int32_t desktopHeight, int32_t most) {
    int32_t scale = 1;
    while (scale < most && PICTURE_WIDTH * (scale + 1) <= desktopWidth - WINDOW_FRAME_ROOM_X &&
           PICTURE_HEIGHT * (scale + 1) <= desktopHeight - WINDOW_FRAME_ROOM_Y)
        ++scale;
    return scale;
}

// Each source row is widened once into row, then written to its factor
// rows of the target through Allegro's line access, which is how blit
// itself reaches the screen.
void copyScaled(BITMAP* from, BITMAP* to, int32_t factor, std::vector<uint8_t>& row) {
    if (factor < 1) return;
    const int32_t bytesPerPixel = (bitmap_color_depth(from) + 7) / 8;
    const int32_t pixels = std::min(from->w, to->w / factor);
    const int32_t rows = std::min(from->h, to->h / factor);
    if (pixels <= 0 || rows <= 0) return;
    const std::size_t bytes = static_cast<std::size_t>(pixels) * factor * bytesPerPixel;
    row.resize(bytes);
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* source = reinterpret_cast<const uint8_t*>(bmp_read_line(from, y));
        widen(source, pixels, bytesPerPixel, factor, row.data());
        bmp_unwrite_line(from);
        for (int32_t j = 0; j < factor; ++j) {
            uint8_t* target = reinterpret_cast<uint8_t*>(bmp_write_line(to, y * factor + j));
            std::memcpy(target, row.data(), bytes);
            bmp_unwrite_line(to);
        }
    }
}

} // namespace kickmere
