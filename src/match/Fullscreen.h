// Fullscreen during a match: F11 and --fullscreen switch between the window
// and a screen the desktop's size with the picture centred on it at the
// largest multiple that fits; the window manager's own fullscreen request
// (its _NET_WM_STATE changing) does the same.
#pragma once

#include <chrono>
#include <cstdint>

#include "players/FrameInput.h"

namespace kickmere {

// How often the match looks at the window manager's state: a look is a
// round trip to the X server.
constexpr auto WINDOW_STATE_LOOK_PERIOD = std::chrono::milliseconds(250);
// After the game switches by itself, the window manager's state settles
// this long before the game follows it again.
constexpr auto WINDOW_STATE_SETTLE_TIME = std::chrono::seconds(1);
// A new screen starts with every key up, and the key still held then repeats
// as a fresh press: F11 is not taken again this soon after a switch.
constexpr auto FULLSCREEN_KEY_QUIET_TIME = std::chrono::milliseconds(500);

struct FullscreenSwitch {
    using Clock = std::chrono::steady_clock;
    bool on = false;
    int32_t windowScale = 1; // the window's multiple, to go back to
    bool keyHeld = false;    // F11 at the last frame
    bool managerSaid = false; // the window manager's state at the last look
    Clock::time_point nextLook{};
    Clock::time_point settledAt{};
    Clock::time_point keyQuietUntil{};

    // Switches; false (and the window as it was) when the mode cannot be set.
    bool enter();
    bool leave();
    // A press of F11 switches; so does a change in the window manager's state.
    void follow(const FrameInput& input, Clock::time_point now);
};

} // namespace kickmere
