// The game in a real window, as runGame opens it, under an Xvfb of its own at
// 24-bit depth: whole frames against the drawing floor in that window, at the
// depth the game picks and at 24 bits as the ladder's first row gives, and the
// CPU share a standalone match takes with and without a frame limit. Without
// Xvfb every case reports that it was skipped.
#include <benchmark/benchmark.h>

#include <allegro.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "match/GameOptions.h"
#include "match/Match.h"
#include "match/MatchSettings.h"
#include "render/Renderer.h"

#include "FrameFloor.h"
#include "ProcessCpu.h"

using namespace kickmere;
using namespace kickmere::bench;

namespace {

constexpr int XVFB_START_SECONDS = 20;
constexpr double CPU_WARM_UP_SECONDS = 1.0;
constexpr double CPU_MEASURE_SECONDS = 5.0;

constexpr int FIRST_DISPLAY = 100, DISPLAY_SPAN = 400, DISPLAY_TRIES = 8;

// No X server holds display number n: neither its lock file nor its socket is there.
bool displayIsFree(int n) {
    const std::string number = std::to_string(n);
    return access(("/tmp/.X" + number + "-lock").c_str(), F_OK) != 0 &&
           access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) != 0;
}

// A private X server on a display it has checked is free, away from the low
// numbers tests and desktops take; ended when the program ends.
struct PrivateDisplay {
    pid_t pid = -1;
    bool tried = false;
    bool running = false;

    bool start() {
        if (tried) return running;
        tried = true;
        for (int i = 0; i < DISPLAY_TRIES && !running; ++i) {
            const int n = FIRST_DISPLAY + (getpid() + 37 * i) % DISPLAY_SPAN;
            if (displayIsFree(n)) running = startOn(n);
        }
        return running;
    }

    // Xvfb on :n, waited for until it says it is ready.
    bool startOn(int n) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            const std::string display = ":" + std::to_string(n), fd = std::to_string(fds[1]);
            // Room for the window at three times the picture.
            execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "2048x1280x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        char c = 0;
        while (pid > 0 && poll(&wait, 1, XVFB_START_SECONDS * 1000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number != std::to_string(n)) {
            stop();
            return false;
        }
        setenv("DISPLAY", (":" + number).c_str(), 1);
        std::fprintf(stderr, "bench_window: its own Xvfb on display :%s, checked free\n", number.c_str());
        return true;
    }

    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
        running = false;
    }
};

PrivateDisplay display;

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// A standalone match with the window's defaults, run by runGame in a child
// process; its CPU share is measured after a warm-up. Must run before this
// process starts Allegro.
void BM_StandaloneCpuShare(benchmark::State& state) {
    const int maxFps = static_cast<int>(state.range(0));
    const int32_t scale = static_cast<int32_t>(state.range(1));
    if (!display.start()) {
        state.SkipWithError("Xvfb is not installed or did not start");
        return;
    }
    double share = 0;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            gameOptions.maxFps = maxFps;
            gameOptions.scale = scale;
            matchSettings = MatchSettings::dialogDefaults();
            matchSettings.networked = false;
            runGame(nullptr);
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(CPU_WARM_UP_SECONDS));
        const double before = cpuSeconds(child);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(CPU_MEASURE_SECONDS));
        const double after = cpuSeconds(child);
        const double wall = secondsSince(start);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        if (before < 0 || after < 0) {
            state.SkipWithError("the match ended before it was measured");
            return;
        }
        share = (after - before) / wall;
    }
    state.counters["cpu_share"] = share;
    state.SetLabel((maxFps > 0 ? "--max-fps " + std::to_string(maxFps) : std::string("flat out")) + ", " +
                   (scale > 0 ? "--scale " + std::to_string(scale) : std::string("the largest scale that fits (2)")));
}

DATAFILE* gameData = nullptr;
bool windowOpen = false;
double defaultFrameAtGameDepth = 0;

// Allegro started as runGame starts it, the window opened by the same ladder.
bool openGameWindow() {
    static bool tried = false;
    if (tried) return windowOpen;
    tried = true;
    if (!display.start()) return false;
    if (install_allegro(SYSTEM_AUTODETECT, &errno, std::atexit) != 0) return false;
    install_keyboard();
    install_timer();
    install_mouse();
    windowOpen = setGraphicsMode();
    gameData = loadDataFile("kickmere.dat");
    return windowOpen;
}

// At the depth given (0: the one runGame picks), whole frames and the floor.
void BM_WindowFrame(benchmark::State& state, FieldShape shape, int32_t balls, int32_t computers, int depth) {
    if (!openGameWindow()) {
        state.SkipWithError("no window: Xvfb is not installed or Allegro found no mode");
        return;
    }
    if (depth != 0) {
        set_color_depth(depth);
        if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 400, 0, 0) != 0) {
            state.SkipWithError("no window at that depth");
            return;
        }
    }
    discardDisplayState();
    {
        WholeFrameMatch whole(shape, balls, computers, gameData);
        for (auto _ : state) whole.frame();
        whole.reportAgainstFloor(state);
        const double frameUs = state.counters["frame_us"];
        if (shape == Rectangular && depth == 0) defaultFrameAtGameDepth = frameUs;
        if (depth != 0 && defaultFrameAtGameDepth > 0)
            state.counters["frame_per_game_depth_frame"] = frameUs / defaultFrameAtGameDepth;
    }
    discardDisplayState();
    state.counters["depth"] = bitmap_color_depth(screen);
}

// The window at scale times the picture, at the depth the game picks: whole
// frames, and the floors drawn at that size (the rectangles or the whole
// field, and the sprites, as at scale 1, and one copy of a whole window's
// pixels to the screen).
void BM_ScaledWindowFrame(benchmark::State& state, int32_t scale) {
    if (!openGameWindow()) {
        state.SkipWithError("no window: Xvfb is not installed or Allegro found no mode");
        return;
    }
    if (!setGraphicsMode(scale)) {
        state.SkipWithError("no window at that size");
        return;
    }
    setWindowScale(scale);
    discardDisplayState();
    {
        WholeFrameMatch whole(Rectangular, 2, 6, gameData);
        BITMAP* window = create_bitmap(screen->w, screen->h);
        clear_bitmap(window);
        for (auto _ : state) whole.frame();
        whole.reportAgainstFloor(state, window);
        destroy_bitmap(window);
    }
    setWindowScale(1);
    discardDisplayState();
    setGraphicsMode(1);
    state.counters["depth"] = bitmap_color_depth(screen);
}

void registerAll() {
    // The largest scale that fits this Xvfb's 2048x1280 screen is 2, as on a 1920x1080 desktop.
    benchmark::RegisterBenchmark("StandaloneCpuShare", BM_StandaloneCpuShare)
        ->Args({200, 1})
        ->Args({200, 0})
        ->Args({200, 3})
        ->Args({0, 0})
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kSecond);
    struct Case {
        const char* name;
        FieldShape shape;
        int32_t balls, computers;
        int depth;
    } cases[] = {
        {"WindowFrame/default/game_depth", Rectangular, 2, 6, 0},
        {"WindowFrame/round4_16players_5balls/game_depth", RoundFourGoals, 5, 14, 0},
        {"WindowFrame/default/24bit", Rectangular, 2, 6, 24},
    };
    for (const Case& c : cases)
        benchmark::RegisterBenchmark(c.name, BM_WindowFrame, c.shape, c.balls, c.computers, c.depth)
            ->Iterations(3000)
            ->Unit(benchmark::kMicrosecond);
    for (int32_t scale : {2, 3})
        benchmark::RegisterBenchmark(("WindowFrame/default/game_depth/" + std::to_string(scale) + "x").c_str(),
                                     BM_ScaledWindowFrame, scale)
            ->Iterations(1000)
            ->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Allegro lets go of the window before its display goes.
    if (windowOpen) allegro_exit();
    display.stop();
    return 0;
}
