// What the frame benchmarks share: the best-of-batches timer, the drawing
// floor and a whole match run frame by frame.
#pragma once

#include <benchmark/benchmark.h>

#include <allegro.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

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

// The counters every frame-against-floor case reports.
inline void reportFrameAndFloor(benchmark::State& state, double frameNs, double floorNs) {
    state.counters["frame_us"] = frameNs / 1000;
    state.counters["floor_us"] = floorNs / 1000;
    state.counters["frame_per_floor"] = frameNs / floorNs;
}

// The floor draws into a back buffer of its own, of the game's size and
// depth: the game's back buffer keeps what its last frame drew, and the next
// frame counts on that.
inline BITMAP* floorBuffer() {
    static BITMAP* buffer = nullptr;
    const BITMAP* game = displayState().backBuffer;
    if (buffer && (buffer->w != game->w || buffer->h != game->h ||
                   bitmap_color_depth(buffer) != bitmap_color_depth(const_cast<BITMAP*>(game)))) {
        destroy_bitmap(buffer);
        buffer = nullptr;
    }
    if (!buffer) {
        buffer = create_bitmap_ex(bitmap_color_depth(const_cast<BITMAP*>(game)), game->w, game->h);
        clear_bitmap(buffer);
    }
    return buffer;
}

// The floor's three parts, each alone.
inline void copyFieldIntoBackBuffer() {
    const DisplayState& s = displayState();
    blit(s.fieldPicture, floorBuffer(), 0, 0, 50, 50, s.fieldPicture->w, s.fieldPicture->h);
}

inline void copyBackBufferToScreen() {
    BITMAP* buffer = floorBuffer();
    blit(buffer, screen, 50, 50, 10, 0, buffer->w - 101, buffer->h - 101);
}

// What the floor's sprites take from a player: Player itself, or a Pose.
template <typename Posed>
inline void rotatePlayerSprites(const Posed* players, std::size_t count, double length) {
    const DisplayState& s = displayState();
    BITMAP* buffer = floorBuffer();
    for (std::size_t i = 0; i < count; ++i) {
        const Posed& p = players[i];
        double steps = rotationSteps(p.facing);
        int32_t index = rotationIndex(steps);
        int32_t side = (p.side >= 0 && p.side < SIDE_COUNT) ? p.side : 0;
        rotate_sprite(buffer, s.playerPictures[side * 3 + poseFor(p.thrustTime)],
                      int(s.displayScale * (length - p.y) - s.pivotX[index] + 50),
                      int(s.displayScale * p.x - s.pivotY[index] + 50), rotationAngle(steps));
    }
}

inline void rotatePlayerSprites(const World& world) {
    rotatePlayerSprites(world.players.data(), world.players.size(), world.field.length);
}

// The floor as one call: what any renderer of this picture pays per frame.
template <typename Posed>
inline void drawingFloor(const Posed* players, std::size_t count, double length) {
    copyFieldIntoBackBuffer();
    rotatePlayerSprites(players, count, length);
    acquire_screen();
    copyBackBufferToScreen();
    release_screen();
}

inline void drawingFloor(const World& world) {
    drawingFloor(world.players.data(), world.players.size(), world.field.length);
}

// Where a frame drew one player.
struct Pose {
    double x, y, facing, thrustTime;
    int32_t side;
};

// The poses of the last frames that ran, so that the floor is timed over the
// very pictures those frames drew: a rotated sprite costs more at some angles
// than at others, and the poses of one frame are no fair sample of many.
struct PoseRing {
    // As many frames as a timing runs, for the usual matches; fewer for the crowds.
    static constexpr std::size_t MOST_FRAMES = 4096, MOST_POSES = std::size_t(1) << 18;
    std::size_t frames = 0, players = 0, taken = 0, shown = 0;
    std::vector<Pose> poses;

    void record(const World& world) {
        if (poses.empty()) {
            players = std::max<std::size_t>(world.players.size(), 1);
            frames = std::clamp<std::size_t>(MOST_POSES / players, 1, MOST_FRAMES);
            poses.resize(players * frames);
        }
        Pose* to = &poses[(taken++ % frames) * players];
        for (std::size_t i = 0; i < players && i < world.players.size(); ++i) {
            const Player& p = world.players[i];
            to[i] = Pose{p.x, p.y, p.facing, p.thrustTime, p.side};
        }
    }

    // The recorded frames in turn, over and over.
    const Pose* nextFrame() { return &poses[(shown++ % std::min(taken, frames)) * players]; }
};

// A standalone match with the window's default settings but for the field,
// balls and computer players, its display prepared; frame() runs one whole
// frame through the match loop. Ticks advance with the frames so that the
// motion scale stays that of a 400 frames-per-second match. With extras the
// humans' discs are marked and goals show their banner, as the game does by
// default; without, the frame is the classic picture.
struct WholeFrameMatch {
    MatchSettings settings = MatchSettings::dialogDefaults();
    MatchState match;

    PoseRing drawn;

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

    // A frame whose poses the floor is then timed over.
    void recordedFrame() {
        frame();
        drawn.record(match.world);
    }

    // The floor of the frames recordedFrame() ran last, in turn.
    void floorOfRecordedFrames() {
        drawingFloor(drawn.nextFrame(), drawn.players, match.world.field.length);
    }

    // Frame and floor, best of batches each, in this run. Both copy one
    // frame's poses, the frame to record them and the floor to draw them.
    void reportAgainstFloor(benchmark::State& state) {
        // In this order: the floor draws the poses the frames recorded.
        const double frameNs = nanosPerCall([&] { recordedFrame(); });
        const double floorNs = nanosPerCall([&] { floorOfRecordedFrames(); });
        reportFrameAndFloor(state, frameNs, floorNs);
    }
};

} // namespace kickmere::bench
