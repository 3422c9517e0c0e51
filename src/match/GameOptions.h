// Choices made on the command line, beside the dialog's MatchSettings. With
// --scale 1, --no-markers and --mute and no frame limit the match looks and
// runs as the classic game: a 640 x 400 window, nothing drawn over the discs
// or the field (no markers, pause line or goal banner), no sound.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "net/GameMessages.h"
#include "world/MatchLimits.h"

namespace kickmere {

// The most frames per second a limit may ask for; beyond it no machine keeps up.
constexpr int32_t MAX_FRAME_LIMIT = 10000;
// The largest window multiple one may ask for.
constexpr int32_t MAX_WINDOW_SCALE = 8;
// The most seats a hosted match may open to joining machines: the controller
// list's tail of remote seats.
constexpr int32_t MAX_OPENED_SEATS = 30;

struct GameOptions {
    int32_t maxFps = 0;      // 0: frames follow each other flat out
    MatchLimits limits;      // for a match this machine owns; a client takes the server's
    std::string recordPath;  // "" records nothing
    std::string replayPath;  // play this recording instead of a match
    bool server = false;     // host with no screen
    std::string sessionName; // the session the server hosts; "" for the computer's name
    bool headless = false;   // no window, no keys, no drawing: set for the server's match
    int32_t scale = 0;       // the window as a multiple of the picture; 0: the largest that fits
    bool markers = true;     // mark the discs this machine's humans drive
    bool banners = true;     // the pause line and the goal banner
    bool muted = false;
    bool showFps = false;    // the measured frame rate in a corner of the field
    bool fullscreen = false; // the match starts fullscreen (F11 switches)
    int32_t seats = 0;       // seats a hosted match opens to joining machines; 0: INITIAL_FREE_SEATS
    std::string directory;   // HOST[:PORT] of the session directory hosted sessions announce to; "": KICKMERE_DIRECTORY
    // Snapshots a hosted match sends a second, and the moves its joiners
    // send as often (the host's rate holds); 0: the classic exchange.
    int32_t netRate = DEFAULT_NET_RATE;
};

// The process-wide record; the program entry fills it before the match starts.
extern GameOptions gameOptions;

// Holds a match to at most maxFps frames per second. Game speed does not
// depend on it: motion is scaled by the measured frame rate at any rate.
struct FramePacer {
    using Clock = std::chrono::steady_clock;
    int32_t maxFps = 0;
    bool started = false;
    Clock::time_point due{};

    bool limited() const { return maxFps > 0; }
    Clock::duration period() const;
    // When the frame that begins at now may start (now itself when it is
    // due); a frame that starts late moves the schedule on, so a stall is
    // never made up by a burst of frames.
    Clock::time_point startOfFrame(Clock::time_point now);
    // Sleeps until the next frame is due; returns at once without a limit.
    void waitForNextFrame();
    // Forgets the schedule, after a pause.
    void restart() { started = false; }
};

} // namespace kickmere
