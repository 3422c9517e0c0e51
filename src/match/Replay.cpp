// Plays a recording back in the match window at the speed it was played.
#include <chrono>
#include <cstdio>
#include <string>

#include <allegro.h>

#include "match/Match.h"
#include "render/Renderer.h"

namespace kickmere {

namespace {
using Clock = std::chrono::steady_clock;

constexpr int REPLAY_REST_MS = 2;

struct Playback {
    const Replay& replay;
    DATAFILE* data = nullptr;
    World world;
    std::vector<Controller> controllers;
    size_t shown = 0;
    size_t applied = SIZE_MAX;
    bool paused = false;
    double elapsedMs = 0; // playback time since the first frame, pauses left out
    bool atEnd = false;
    Clock::time_point endSince;

    explicit Playback(const Replay& r) : replay(r) {}

    uint32_t msOf(size_t i) const { return replay.frames[i].ms - replay.frames[0].ms; }
    void stepTo(size_t i) {
        shown = i;
        elapsedMs = msOf(i);
        atEnd = false;
    }
};

void buildPlayback(Playback& p) {
    const JoinTerms& t = p.replay.terms;
    p.world = buildMatchWorld(t, Client);
    p.controllers = buildControllers(0, 0, 0, t.minComputerPlayers, p.world.field.goalCount);
    coverEveryPlayer(p.controllers, p.world);
    currentWorld = &p.world;
}

void takeKeys(Playback& p) {
    while (keypressed()) {
        const int code = readkey() >> 8;
        const size_t last = p.replay.frames.size() - 1;
        if (code == KEY_SPACE) {
            p.paused = !p.paused;
        } else if (code == KEY_RIGHT) {
            p.paused = true;
            p.stepTo(p.shown < last ? p.shown + 1 : last);
        } else if (code == KEY_LEFT) {
            p.paused = true;
            p.stepTo(p.shown > 0 ? p.shown - 1 : 0);
        }
    }
}

void advance(Playback& p, double realMs) {
    if (p.paused) return;
    p.elapsedMs += realMs;
    const size_t last = p.replay.frames.size() - 1;
    while (p.shown < last && p.msOf(p.shown + 1) <= p.elapsedMs) ++p.shown;
    if (p.shown == last && !p.atEnd) {
        p.atEnd = true;
        p.endSince = Clock::now();
    }
}

void applyShown(Playback& p) {
    if (p.applied == p.shown) return;
    std::atomic<double> ticks{tickCount.load()};
    const FrameInput noInput;
    takeSnapshot(MoveScene{p.world, p.controllers, 1.0, ticks, noInput}, p.replay.snapshot(p.shown));
    p.applied = p.shown;
}

std::vector<std::string> bannerOf(const Playback& p) {
    if (p.paused) return {"Replay paused", "Space plays, Left and Right step, Escape ends"};
    if (!p.atEnd) return {};
    if (!p.replay.problem.empty()) return {"The replay ends early:", p.replay.problem};
    if (!p.replay.result.empty()) return resultLines(p.replay.result);
    return {"End of the replay"};
}

void showOverlay(const Playback& p) {
    MatchOverlay& overlay = matchOverlay();
    const MatchLimits& limits = p.replay.limits;
    overlay.secondsLeft = limits.minutes > 0 ? limits.secondsLeft(p.msOf(p.shown) / 1000.0) : NO_CLOCK;
    overlay.banner = bannerOf(p);
}

bool endShownLongEnough(const Playback& p) {
    return p.atEnd && !p.paused &&
           Clock::now() - p.endSince >= std::chrono::duration<double>(RESULT_SHOW_SECONDS);
}

void play(Playback& p) {
    Clock::time_point last = Clock::now();
    while (!key[KEY_ESC] && !closeRequested.load() && !endShownLongEnough(p)) {
        takeKeys(p);
        const Clock::time_point now = Clock::now();
        advance(p, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        applyShown(p);
        showOverlay(p);
        drawFrame(p.world, p.controllers, Client, p.data);
        rest(REPLAY_REST_MS);
    }
}

void closeButtonPressed() { closeRequested = true; }

void printTallies(const World& world) {
    std::printf("replay: score: %d %d %d %d\n", world.goalTallies[0], world.goalTallies[1], world.goalTallies[2],
                world.goalTallies[3]);
    std::fflush(stdout);
}
} // namespace

int runReplay(const char* path) {
    Replay replay;
    if (!readReplayFile(path, &replay)) {
        std::fprintf(stderr, "kickmere: %s cannot be replayed: %s\n", path, replay.problem.c_str());
        return 1;
    }
    if (replay.frames.empty()) {
        const std::string why = replay.problem.empty() ? "it holds no frames" : replay.problem;
        std::fprintf(stderr, "kickmere: %s cannot be replayed: %s\n", path, why.c_str());
        return 1;
    }
    if (!startAllegro() || !setGraphicsMode()) {
        std::fprintf(stderr, "kickmere: no graphics mode for the replay\n");
        return 1;
    }
    set_close_button_callback(closeButtonPressed);
    Playback playback(replay);
    playback.data = loadGameData();
    buildPlayback(playback);
    play(playback);
    printTallies(playback.world);
    currentWorld = nullptr;
    matchOverlay() = MatchOverlay();
    shutDownAllegro();
    if (replay.problem.empty()) return 0;
    std::fprintf(stderr, "kickmere: %s: the replay ends early after %zu frames: %s\n", path, replay.frames.size(),
                 replay.problem.c_str());
    return 1;
}

} // namespace kickmere
