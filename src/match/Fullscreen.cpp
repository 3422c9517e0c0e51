#include "match/Fullscreen.h"

#include <allegro.h>

#include "match/Input.h"
#include "match/Match.h"
#include "render/Fullscreen.h"
#include "render/GameWindow.h"
#include "render/Renderer.h"

namespace kickmere {

namespace {
// While the screen is made anew, Allegro's input thread must not draw on it
// (the display-switch hook runs whenever the window gets the focus, which a
// window manager hands around as the window changes) nor the mouse sampler
// move the cursor in it.
void screenGoing() {
    screenClosing();
    holdMouseSampling();
}

// The renderer prepares everything again for the new screen; the cursor's
// jump to it is no motion of the player's.
void drawAfresh() {
    discardDisplayState();
    screenWasCleared();
    screenOpened();
    resumeMouseSampling();
}
} // namespace

bool FullscreenSwitch::enter() {
    if (on || !screen) return on;
    int width = 0, height = 0;
    if (get_desktop_resolution(&width, &height) != 0) return false;
    windowScale = chosenWindowMultiple();
    screenGoing();
    set_color_depth(bitmap_color_depth(screen));
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, width, height, 0, 0) != 0) {
        // The window as it was; should even that fail there is no screen.
        setGraphicsMode(windowScale);
        drawAfresh();
        return false;
    }
    const CentredPlace place = centredPlace(SCREEN_W, SCREEN_H);
    setCentredPicture(place.scale, place.x, place.y);
    drawAfresh();
    setGameWindowIcon();
    askWindowManagerFullscreen(true);
    on = true;
    settledAt = Clock::now() + WINDOW_STATE_SETTLE_TIME;
    keyQuietUntil = Clock::now() + FULLSCREEN_KEY_QUIET_TIME;
    return true;
}

bool FullscreenSwitch::leave() {
    if (!on) return true;
    askWindowManagerFullscreen(false);
    setCentredPicture(0, 0, 0);
    screenGoing();
    const bool opened = setGraphicsMode(windowScale) || (windowScale > 1 && setGraphicsMode(windowScale = 1));
    setWindowScale(windowScale);
    drawAfresh();
    setGameWindowIcon();
    on = false;
    settledAt = Clock::now() + WINDOW_STATE_SETTLE_TIME;
    keyQuietUntil = Clock::now() + FULLSCREEN_KEY_QUIET_TIME;
    return opened;
}

void FullscreenSwitch::follow(const FrameInput& input, Clock::time_point now) {
    const bool held = input.held(KeyF11);
    if (held && !keyHeld && now >= keyQuietUntil) {
        if (on)
            leave();
        else
            enter();
    }
    keyHeld = held;
    if (now < nextLook) return;
    nextLook = now + WINDOW_STATE_LOOK_PERIOD;
    const bool said = windowManagerShowsFullscreen();
    // Only a change is a request; while the game's own switch settles, the
    // state is taken as it is.
    if (said != managerSaid && now >= settledAt && said != on) {
        if (said)
            enter();
        else
            leave();
    }
    managerSaid = said;
}

} // namespace kickmere
