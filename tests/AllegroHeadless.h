// Starts Allegro without a display, once per test or benchmark program, with
// a memory bitmap standing in for the screen.
#pragma once

#include <cerrno>
#include <cstdlib>

#include <allegro.h>

namespace kickmere {

inline void installHeadlessAllegroOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    install_allegro(SYSTEM_NONE, &errno, std::atexit);
}

inline void startHeadlessAllegro(int depth = 24) {
    installHeadlessAllegroOnce();
    if (screen) return;
    set_color_depth(depth);
    screen = create_bitmap(640, 400);
}

inline void releaseAllKeys() {
    for (int k = 0; k < KEY_MAX; ++k) key[k] = 0;
}

} // namespace kickmere
