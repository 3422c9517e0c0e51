// Headless Allegro for the display tests: no graphics driver, a memory bitmap
// standing in for the screen, 24 bits deep unless asked otherwise (the game's
// window takes the desktop's depth, 32 bits on most).
#pragma once

#include <cstddef>
#include <cstring>

#include "AllegroHeadless.h"
#include "render/Artwork.h"

namespace kickmere {

inline void startAllegroOnMemoryScreen(int width, int height, int depth = 24) {
    installHeadlessAllegroOnce();
    set_color_depth(depth);
    if (screen) destroy_bitmap(screen);
    screen = create_bitmap(width, height);
    clear_to_color(screen, makecol(0, 0, 0));
}

inline Rgb colourAt(BITMAP* bitmap, int x, int y) {
    int depth = bitmap_color_depth(bitmap);
    int c = getpixel(bitmap, x, y);
    return Rgb{uint8_t(getr_depth(depth, c)), uint8_t(getg_depth(depth, c)), uint8_t(getb_depth(depth, c))};
}

// Whether two memory bitmaps of one size and depth hold the same bytes.
inline bool sameScreens(BITMAP* a, BITMAP* b) {
    const std::size_t row = static_cast<std::size_t>(a->w) * ((bitmap_color_depth(a) + 7) / 8);
    for (int y = 0; y < a->h; ++y)
        if (std::memcmp(a->line[y], b->line[y], row) != 0) return false;
    return true;
}

} // namespace kickmere

#include <ostream>

namespace kickmere {
inline std::ostream& operator<<(std::ostream& out, Rgb c) {
    return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}
} // namespace kickmere
