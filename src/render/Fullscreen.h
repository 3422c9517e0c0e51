// The match window and the window manager's fullscreen state (EWMH's
// _NET_WM_STATE_FULLSCREEN): what it says, and asking it for a change.
#pragma once

#include <cstdint>

namespace kickmere {

// The largest whole multiple of the picture that fits a screen of the given
// size (1 at least) and where its top left lands so that it is centred.
struct CentredPlace {
    int32_t scale = 1;
    int32_t x = 0;
    int32_t y = 0;
};
CentredPlace centredPlace(int32_t screenWidth, int32_t screenHeight);

// Whether the window manager shows the match window fullscreen now; false
// without an X window.
bool windowManagerShowsFullscreen();

// Asks the window manager to show the match window fullscreen, or not.
void askWindowManagerFullscreen(bool fullscreen);

} // namespace kickmere
