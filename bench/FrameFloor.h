// What the frame benchmarks share: the best-of-batches timer, the two
// drawing floors and a whole match run frame by frame.
//
// The floor is the least a frame must do: put the background back in the
// rectangles the frame put it back in, one rotate_sprite per player and the
// copy to the screen (for a scaled window, of the whole enlarged picture).
// The whole-field floor, kept beside it, copies the whole field instead of
// the rectangles, as a renderer that paints everything every frame does.
#pragma once

#include <benchmark/benchmark.h>

#include <allegro.h>

#include <algorithm>
#include <array>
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

// The counters every frame-against-floor case reports: the floor, and the
// whole-field floor where there is one.
inline void reportFrameAndFloor(benchmark::State& state, double frameNs, double floorNs, double wholeFieldNs = 0) {
    state.counters["frame_us"] = frameNs / 1000;
    state.counters["floor_us"] = floorNs / 1000;
    state.counters["frame_per_floor"] = frameNs / floorNs;
    if (wholeFieldNs <= 0) return;
    state.counters["whole_field_floor_us"] = wholeFieldNs / 1000;
    state.counters["frame_per_whole_field_floor"] = frameNs / wholeFieldNs;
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

// A rectangle of the back buffer that a frame put the background back in.
using Restored = std::array<int32_t, 4>;

// The rectangles the next frame puts the background back in: those this
// frame drew over, or the whole field.
inline void noteRestored(std::vector<Restored>& into) {
    const DisplayState& s = displayState();
    into.clear();
    if (s.wholeBackgroundDue)
        into.push_back({FIELD_MARGIN, FIELD_MARGIN, s.fieldPicture->w, s.fieldPicture->h});
    else
        into.insert(into.end(), s.drawnOver.begin(), s.drawnOver.end());
}

// The background into those rectangles, from the picture the game keeps.
inline void restoreRectangles(const Restored* rects, std::size_t count) {
    const DisplayState& s = displayState();
    BITMAP* from = s.roundBackground && s.roundBackgroundReady ? s.roundBackground : s.fieldPicture;
    BITMAP* buffer = floorBuffer();
    for (std::size_t i = 0; i < count; ++i) {
        const Restored& r = rects[i];
        blit(from, buffer, r[0] - FIELD_MARGIN, r[1] - FIELD_MARGIN, r[0], r[1], r[2], r[3]);
    }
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

// The floor as one call: the rectangles, the sprites and the copy to the
// screen; a scaled window's floor copies the whole window instead (window
// is a memory picture of its size).
template <typename Posed>
inline void leastFloor(const Restored* rects, std::size_t rectCount, const Posed* players, std::size_t count,
                       double length, BITMAP* window = nullptr) {
    restoreRectangles(rects, rectCount);
    rotatePlayerSprites(players, count, length);
    acquire_screen();
    if (window)
        blit(window, screen, 0, 0, 0, 0, window->w, window->h);
    else
        copyBackBufferToScreen();
    release_screen();
}

// The whole-field floor of a scaled window.
template <typename Posed>
inline void wholeFieldWindowFloor(const Posed* players, std::size_t count, double length, BITMAP* window) {
    copyFieldIntoBackBuffer();
    rotatePlayerSprites(players, count, length);
    acquire_screen();
    blit(window, screen, 0, 0, 0, 0, window->w, window->h);
    release_screen();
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
    std::vector<std::vector<Restored>> restored; // per frame: the rectangles it put the background back in
    std::vector<Restored> toRestore;             // what the next frame puts back

    void record(const World& world) {
        if (poses.empty()) {
            players = std::max<std::size_t>(world.players.size(), 1);
            frames = std::clamp<std::size_t>(MOST_POSES / players, 1, MOST_FRAMES);
            poses.resize(players * frames);
            restored.resize(frames);
        }
        const std::size_t slot = taken++ % frames;
        Pose* to = &poses[slot * players];
        for (std::size_t i = 0; i < players && i < world.players.size(); ++i) {
            const Player& p = world.players[i];
            to[i] = Pose{p.x, p.y, p.facing, p.thrustTime, p.side};
        }
        // This frame put back what the one before drew over.
        restored[slot] = toRestore;
        noteRestored(toRestore);
    }

    // The recorded frames in turn, over and over.
    std::size_t nextSlot() { return shown++ % std::min(taken, frames); }
    const Pose* nextFrame() { return &poses[nextSlot() * players]; }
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

    void frame() {
        tickCount = match.frameCount / 10.0;
        playFrame(match, settings);
    }

    // A frame whose poses the floor is then timed over.
    void recordedFrame() {
        frame();
        drawn.record(match.world);
    }

    // The whole-field floor of the frames recordedFrame() ran last, in turn;
    // a scaled window's copies window whole.
    void wholeFieldFloorOfRecordedFrames(BITMAP* window = nullptr) {
        if (window)
            wholeFieldWindowFloor(drawn.nextFrame(), drawn.players, match.world.field.length, window);
        else
            drawingFloor(drawn.nextFrame(), drawn.players, match.world.field.length);
    }

    // The floor of the same frames: their rectangles, their poses.
    void floorOfRecordedFrames(BITMAP* window = nullptr) {
        const std::size_t slot = drawn.nextSlot();
        const std::vector<Restored>& rects = drawn.restored[slot];
        leastFloor(rects.data(), rects.size(), &drawn.poses[slot * drawn.players], drawn.players,
                   match.world.field.length, window);
    }

    // Frame and both floors, best of batches each, in this run. All copy one
    // frame's poses, the frame to record them and the floors to draw them.
    void reportAgainstFloor(benchmark::State& state, BITMAP* window = nullptr) {
        // In this order: the floors draw the poses the frames recorded.
        const double frameNs = nanosPerCall([&] { recordedFrame(); });
        const double floorNs = nanosPerCall([&] { floorOfRecordedFrames(window); });
        const double wholeFieldNs = nanosPerCall([&] { wholeFieldFloorOfRecordedFrames(window); });
        reportFrameAndFloor(state, frameNs, floorNs, wholeFieldNs);
    }
};

} // namespace kickmere::bench
