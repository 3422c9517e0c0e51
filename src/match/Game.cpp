#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/prctl.h>

#include <allegro.h>

#include "match/Match.h"
#include "render/GameWindow.h"
#include "render/Renderer.h"
#include "render/Scaling.h"
#include "sound/Sound.h"

namespace kickmere {

namespace {
const char* const TRACE_FILE_NAME = "sdebug.txt";

struct GraphicsMode {
    int depth, width, height;
};

constexpr int LEAST_TRUE_COLOUR_DEPTH = 15;

// Tried in order; the small mode offers only 24 and 8 bits.
const GraphicsMode GRAPHICS_LADDER[] = {
    {24, 640, 400}, {16, 640, 400}, {15, 640, 400}, {8, 640, 400}, {24, 320, 200}, {8, 320, 200},
};

// How long to wait for Escape to be let go before shutting Allegro down, so
// that a window opened afterwards does not see it still held.
constexpr int ESCAPE_RELEASE_WAIT_MS = 2000;
constexpr int ESCAPE_RELEASE_POLL_MS = 10;

// The start-up trace; a trace file that cannot be created is simply not written.
struct Trace {
    FILE* file = nullptr;
    void open() { file = std::fopen(TRACE_FILE_NAME, "w"); }
    void line(const char* text) {
        if (!file) return;
        std::fputs(text, file);
        std::fflush(file);
    }
    void close() {
        if (file) std::fclose(file);
        file = nullptr;
    }
};

// A logout, kill or Ctrl+C ends the match as Escape does, so that the game
// shuts down calmly (and a networked machine says goodbye) instead of dying
// in Allegro's own handler. A signal that was ignored when the program
// started (as in a background job) stays ignored.
const int ENDING_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int ENDING_SIGNAL_COUNT = sizeof ENDING_SIGNALS / sizeof ENDING_SIGNALS[0];

std::atomic<bool> endedBySignal{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void endMatchOnSignal(int) {
    endedBySignal.store(true);
    closeRequested.store(true);
}

struct SignalDispositions {
    struct sigaction before[ENDING_SIGNAL_COUNT];

    void remember() {
        for (int i = 0; i < ENDING_SIGNAL_COUNT; ++i) sigaction(ENDING_SIGNALS[i], nullptr, &before[i]);
    }
    void endMatchOnEach() {
        for (int i = 0; i < ENDING_SIGNAL_COUNT; ++i) {
            struct sigaction action = {};
            action.sa_handler = before[i].sa_handler == SIG_IGN ? SIG_IGN : endMatchOnSignal;
            sigemptyset(&action.sa_mask);
            sigaction(ENDING_SIGNALS[i], &action, nullptr);
        }
    }
    void restore() {
        for (int i = 0; i < ENDING_SIGNAL_COUNT; ++i) sigaction(ENDING_SIGNALS[i], &before[i], nullptr);
    }
};

SignalDispositions endingSignals;

void waitForEscapeRelease() {
    for (int waited = 0; key[KEY_ESC] && waited < ESCAPE_RELEASE_WAIT_MS; waited += ESCAPE_RELEASE_POLL_MS)
        rest(ESCAPE_RELEASE_POLL_MS);
    while (keypressed()) readkey();
}
bool trySetGraphicsMode(const GraphicsMode& mode, int32_t scale) {
    set_color_depth(mode.depth);
    // Modern X servers offer no 640x400 full-screen mode: a window it is.
    return set_gfx_mode(GFX_AUTODETECT_WINDOWED, mode.width * scale, mode.height * scale, 0, 0) == 0;
}

// The multiple asked for, else the largest that fits the desktop. One asked
// for that does not fit is lowered to that largest, and the player told: a
// window larger than the desktop hides the score line.
int32_t chooseWindowScale() {
    const int32_t asked = gameOptions.scale;
    int width = 0, height = 0;
    if (get_desktop_resolution(&width, &height) != 0) return asked > 0 ? asked : 1;
    const int32_t fits = windowScaleFor(width, height, MAX_WINDOW_SCALE);
    if (asked <= 0) return fits;
    if (asked <= fits) return asked;
    std::fprintf(stderr, "kickmere: --scale %d does not fit the %dx%d desktop; the window opens at --scale %d\n",
                 static_cast<int>(asked), width, height, static_cast<int>(fits));
    return fits;
}
} // namespace

// A window drawn at the desktop's own depth is copied to it as it is; at any
// other depth every frame is converted on its way (at 24 bits on a 32-bit
// desktop that conversion costs more than the whole frame). Pictures and
// colours are the same at every true-colour depth; a desktop with a palette
// goes straight to the ladder.
bool setGraphicsMode(int32_t scale) {
    const GraphicsMode& first = GRAPHICS_LADDER[0];
    const int desktopDepth = desktop_color_depth();
    if (desktopDepth >= LEAST_TRUE_COLOUR_DEPTH && trySetGraphicsMode({desktopDepth, first.width, first.height}, scale))
        return true;
    for (const GraphicsMode& mode : GRAPHICS_LADDER)
        if (trySetGraphicsMode(mode, scale)) return true;
    return false;
}

namespace {
// Allegro's background thread wakes every millisecond but reads the
// window's events only once 10 ms have gathered: a thousand wake-ups a second
// that cost a frame-limited match more than its own frames. Started with a
// timer slack (which a thread takes from the one that creates it) its sleeps
// may last until its next read is due, and the kernel folds them into other
// wake-ups. Only that thread keeps the slack: the frames' own sleeps and the
// timer's ticks, made later, do not.
constexpr unsigned long ALLEGRO_THREAD_SLACK_NS = 9000000;

bool installAllegroWithSlack() {
    const auto slack = static_cast<unsigned long>(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
    prctl(PR_SET_TIMERSLACK, ALLEGRO_THREAD_SLACK_NS, 0, 0, 0);
    const bool started = install_allegro(SYSTEM_AUTODETECT, &errno, std::atexit) == 0;
    prctl(PR_SET_TIMERSLACK, slack, 0, 0, 0);
    return started;
}
} // namespace

bool startAllegro() {
    nameGameWindow();
    // Without any display Allegro has no system driver at all, and every later
    // call would crash on it: that machine simply has no working graphics.
    endingSignals.remember();
    const bool started = installAllegroWithSlack();
    if (started) {
        endingSignals.endMatchOnEach();
        // Ctrl+Alt+End would otherwise kill the whole process, chat window and all.
        three_finger_flag = FALSE;
        install_keyboard();
        install_timer();
        install_mouse();
        startSound(gameOptions.muted);
    }
    return started;
}

// A window manager hands the focus around while the window goes: from here
// on nothing of ours runs on Allegro's threads, and nothing draws.
void shutDownAllegro() {
    waitForEscapeRelease();
    screenClosing();
    removeAllegroHooks();
    allegro_exit();
    endingSignals.restore();
}

// A window too large for the display falls back to the classic size, so
// that a match always opens where one can.
int32_t openMatchWindow() {
    int32_t scale = chooseWindowScale();
    if (!setGraphicsMode(scale)) scale = scale > 1 && setGraphicsMode(1) ? 1 : 0;
    if (scale > 0) {
        setWindowScale(scale);
        setGameWindowIcon();
        screenOpened();
    }
    return scale;
}

MatchEnd runGame(ConnectionInfo* connection) {
    Trace trace;
    trace.open();
    trace.line("started up kickmere\n");
    trace.line("initialized winalleg\n");
    const bool started = startAllegro();
    trace.line("initialized alleg\n");
    const int32_t scale = started ? openMatchWindow() : 0;
    if (scale == 0) {
        // The trace is in the working folder; a user on a terminal sees this.
        std::fprintf(stderr, "kickmere: cannot open the game window: %s\n",
                     started ? allegro_error : "no display");
        trace.line("graphics don't work\n");
        trace.close();
        return EndedWithoutWindow;
    }
    trace.line("initialized graphics i think\n");
    MatchEnd end = runMatch(connection);
    shutDownAllegro();
    if (end == EndedByPlayer && endedBySignal.load()) end = EndedBySignal;
    trace.line("nice calm exit\n");
    trace.close();
    return end;
}

} // namespace kickmere
