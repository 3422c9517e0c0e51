// What the frame benchmarks share: the best-of-batches timer, the drawing
// floor and a whole match run frame by frame.
#pragma once

#include <benchmark/benchmark.h>

#include <allegro.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "match/Match.h"
#include "match/MatchSettings.h"
#include "render/Renderer.h"

namespace kickmere::bench {

// The least time one call of f takes: the best of several batches of 20 ms.
inline double nanosPerCall(const std::function<void()>& f) {
    using Clock = std::chrono::steady_clock;
    double best = 1e300;
    for (int batch = 0; batch < 7; ++batch) {
        long calls = 0;
        Clock::time_point start = Clock::now(), now;
        do {
            f();
            ++calls;
            now = Clock::now();
        } while (now - start < std::chrono::milliseconds(20));
        best = std::min(best, std::chrono::duration<double, std::nano>(now - start).count() / calls);
    }
    return best;
}

// The floor's three parts, each alone.
inline void copyFieldIntoBackBuffer() {
    const DisplayState& s = displayState();
    blit(s.fieldPicture, s.backBuffer, 0, 0, 50, 50, s.fieldPicture->w, s.fieldPicture->h);
}

inline void copyBackBufferToScreen() {
    const DisplayState& s = displayState();
    blit(s.backBuffer, screen, 50, 50, 10, 0, s.backBuffer->w - 101, s.backBuffer->h - 101);
}

inline void rotatePlayerSprites(const World& world) {
    const DisplayState& s = displayState();
    double length = world.field.length;
    for (const Player& p : world.players) {
        double steps = rotationSteps(p.facing);
        int32_t index = rotationIndex(steps);
        int32_t side = (p.side >= 0 && p.side < SIDE_COUNT) ? p.side : 0;
        rotate_sprite(s.backBuffer, s.playerPictures[side * 3 + poseFor(p.thrustTime)],
                      int(s.displayScale * (length - p.y) - s.pivotX[index] + 50),
                      int(s.displayScale * p.x - s.pivotY[index] + 50), rotationAngle(steps));
    }
}

// The floor as one call: what any renderer of this picture pays per frame.
inline void drawingFloor(const World& world) {
    copyFieldIntoBackBuffer();
    rotatePlayerSprites(world);
    acquire_screen();
    copyBackBufferToScreen();
    release_screen();
}

// A standalone match with the window's default settings but for the field,
// balls and computer players, its display prepared; frame() runs one whole
// frame through the match loop. Ticks advance with the frames so that the
// motion scale stays that of a 400 frames-per-second match. With extras the
// humans' discs are marked and goals show their banner, as the game does by
// default; without, the frame is the classic picture.
struct WholeFrameMatch {
    MatchSettings settings = MatchSettings::dialogDefaults();
    MatchState match;

    WholeFrameMatch(FieldShape shape, int32_t balls, int32_t computerPlayers, DATAFILE* data, bool extras = true) {
        settings.networked = false;
        settings.ballCount = balls;
        settings.minComputerPlayers = computerPlayers;
        settings.fieldShape = shape;
        match.options.markers = extras;
        match.options.banners = extras;
        match.installTickHook = [] {};
        match.data = data;
        setUpMatch(match, settings, nullptr);
        prepareDisplay(match.world, data);
    }
    ~WholeFrameMatch() { currentWorld = nullptr; }

    void frame() {
        tickCount = match.frameCount / 10.0;
        playFrame(match, settings);
    }

    // Frame and floor, best of batches each, in this run.
    void reportAgainstFloor(benchmark::State& state) {
        const double frameNs = nanosPerCall([&] { frame(); });
        const double floorNs = nanosPerCall([&] { drawingFloor(match.world); });
        state.counters["frame_us"] = frameNs / 1000;
        state.counters["floor_us"] = floorNs / 1000;
        state.counters["frame_per_floor"] = frameNs / floorNs;
    }
};

} // namespace kickmere::bench
