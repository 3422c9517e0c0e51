/*
 * Plays a recorded match in the match window and ends with the final tallies on standard output.
 * Each pass of the loop takes the keys, moves playback time on, puts the shown frame's snapshot
 * into the world and draws it. The keys and the clock only choose the index of the shown frame;
 * the world changes when that index differs from the one applied last. The exit code is 0 only for
 * a recording read and replayed without a problem.
 */
#include "match/Replay.h"

#include <chrono>
#include <cstdio>
#include <string>

#include <allegro.h>

#include "match/Match.h"
#include "render/Renderer.h"
#include "session/TestTime.h"

namespace kickmere {

namespace {
using Clock = std::chrono::steady_clock;

constexpr int REPLAY_REST_MS = 2;
} // namespace

Playback::Playback(const Replay& recording) : replay(recording) {
    const JoinTerms& t = replay.terms;
    world = buildMatchWorld(t, Client);
    controllers = buildControllers(0, 0, 0, t.minComputerPlayers, world.field.goalCount);
    coverEveryPlayer(controllers, world);
}

// Playback time moves to the frame's own time, so that playing on continues from here. Clearing
// atEnd lets the end be reached again, with a fresh time for the closing banner.
void Playback::stepTo(size_t frame) {
    paused = true;
    shown = frame;
    elapsedMs = msOf(frame);
    atEnd = false;
}

// Searches from the shown frame, so forward must match the direction of ms. With frames at 0, 400,
// 900 and 1500 ms, a second on from 400 looks for 1400 and finds 1500; a second back from 1500
// looks for 500 and finds 400. A negative ms ends at frame 0.
size_t Playback::frameAt(double ms, bool forward) const {
    const size_t last = replay.frames.size() - 1;
    size_t i = shown;
    if (forward)
        while (i < last && msOf(i) < ms) ++i;
    else
        while (i > 0 && msOf(i) > ms) --i;
    return i;
}

void Playback::press(int allegroKey) {
    const size_t last = replay.frames.size() - 1;
    switch (allegroKey) {
    case KEY_SPACE:
        paused = !paused;
        break;
    case KEY_RIGHT:
        stepTo(shown < last ? shown + 1 : last);
        break;
    case KEY_LEFT:
        stepTo(shown > 0 ? shown - 1 : 0);
        break;
    case KEY_UP:
        stepTo(frameAt(msOf(shown) + REPLAY_JUMP_MS, true));
        break;
    case KEY_DOWN:
        stepTo(frameAt(msOf(shown) - REPLAY_JUMP_MS, false));
        break;
    default:
        break;
    }
}

void Playback::advance(double realMs) {
    if (paused) return;
    elapsedMs += realMs;
    const size_t last = replay.frames.size() - 1;
    while (shown < last && msOf(shown + 1) <= elapsedMs) ++shown;
    // Runs once per arrival at the last frame, so endSince is not pushed on by later passes. A
    // recording of one frame gets here on its first advance.
    if (shown == last && !atEnd) {
        atEnd = true;
        endSince = Clock::now();
    }
}

void Playback::applyShown() {
    // Since applied starts at SIZE_MAX, frame 0 counts as not yet applied.
    if (applied == shown) return;
    std::atomic<double> ticks{tickCount.load()};
    const FrameInput noInput;
    takeSnapshot(MoveScene{world, controllers, 1.0, ticks, noInput}, replay.snapshot(shown));
    applied = shown;
}

std::vector<std::string> Playback::banner() const {
    if (paused) return {"Replay paused", "Space plays, the cursor keys step, Escape ends"};
    if (!atEnd) return {};
    if (!replay.problem.empty()) return {"The replay ends early:", replay.problem};
    if (!replay.result.empty()) return resultLines(replay.result);
    return {"End of the replay"};
}

bool Playback::finished() const {
    return atEnd && !paused && Clock::now() - endSince >= std::chrono::duration<double>(RESULT_SHOW_SECONDS);
}

namespace {
void showOverlay(Playback& p) {
    MatchOverlay& overlay = p.overlay;
    const MatchLimits& limits = p.replay.limits;
    // The clock follows the shown frame's time, not elapsedMs, so it agrees with the picture
    // between two frames too.
    overlay.secondsLeft = limits.minutes > 0 ? limits.secondsLeft(p.msOf(p.shown) / 1000.0) : NO_CLOCK;
    overlay.banner = p.banner();
}

void play(Playback& p) {
    Clock::time_point last = Clock::now();
    // Allegro's readkey holds the scan code above the low eight bits; the shift leaves the number
    // that the KEY_ constants use.
    while (!key[KEY_ESC] && !closeRequested.load() && !p.finished()) {
        while (keypressed()) p.press(readkey() >> 8);
        const Clock::time_point now = Clock::now();
        // A test may play the recording faster than it was played (session/TestTime.h).
        p.advance(std::chrono::duration<double, std::milli>(now - last).count() * testTimeScale());
        last = now;
        p.applyShown();
        showOverlay(p);
        drawFrame(FrameView{p.world, p.controllers, p.overlay}, p.data);
        rest(REPLAY_REST_MS);
    }
}

// Only raises the flag; the play loop sees it on its next pass and leaves in the normal way.
void closeButtonPressed() { closeRequested = true; }

void printTallies(const World& world) {
    std::printf("replay: score: %d %d %d %d\n", world.goalTallies[0], world.goalTallies[1], world.goalTallies[2],
                world.goalTallies[3]);
    std::fflush(stdout);
}
} // namespace

int runReplay(const char* path) {
    Replay replay;
    // A file that cannot be read at all always says why.
    if (!readReplayFile(path, &replay) || replay.frames.empty()) {
        const std::string why = replay.problem.empty() ? "it holds no frames" : replay.problem;
        std::fprintf(stderr, "kickmere: %s cannot be replayed: %s\n", path, why.c_str());
        return 1;
    }
    if (!startAllegro() || openMatchWindow() == 0) {
        std::fprintf(stderr, "kickmere: no graphics mode for the replay\n");
        return 1;
    }
    set_close_button_callback(closeButtonPressed);
    // Playback keeps a reference to replay, which must outlive it. The check for empty frames
    // above must come first: the last index is size() - 1, which would wrap round at zero.
    Playback playback(replay);
    playback.data = loadGameData();
    play(playback);
    printTallies(playback.world);
    shutDownAllegro();
    if (replay.problem.empty()) return 0;
    std::fprintf(stderr, "kickmere: %s: the replay ends early after %zu frames: %s\n", path, replay.frames.size(),
                 replay.problem.c_str());
    return 1;
}

} // namespace kickmere
