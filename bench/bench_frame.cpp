// What one drawn frame costs, beside the least any renderer of this picture
// must pay for it: the field copied into the back buffer, the back buffer
// copied to the screen and one rotated sprite per player, timed together as
// one call in the same run, over the poses the timed frames drew. Runs on headless Allegro with a 24-bit 640 x 400
// memory bitmap as the screen; bench_window does the same in a real window.
//
// To add a case (for example a whole frame through the match loop), add a
// row to MATCHES or register another benchmark with benchmark::RegisterBenchmark
// on a BenchMatch from matchFor().
#include <benchmark/benchmark.h>

#include <allegro.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "match/Match.h"
#include "match/MatchSettings.h"
#include "render/Renderer.h"

#include "FrameFloor.h"
#include "../tests/AllegroHeadless.h"

namespace kickmere {
namespace {

using namespace bench;

struct MatchShape {
    const char* name;
    WorldPlan plan;
    int32_t computerPlayers; // beside the two key-set humans, for whole frames
    bool wholeFrameOnly;     // the crowds: only whole frames are timed
};

WorldPlan planOf(int32_t players, int32_t balls, FieldShape shape) {
    WorldPlan plan;
    plan.playerCount = players;
    plan.ballCount = balls;
    plan.continuousPlay = 1;
    plan.shape = shape;
    plan.freeSeats = 4;
    return plan;
}

const MatchShape MATCHES[] = {
    {"default", planOf(8, 2, Rectangular), 6, false},
    {"round4_16players_5balls", planOf(16, 5, RoundFourGoals), 14, false},
    {"crowd_400players_64balls", planOf(400, 64, Rectangular), 398, true},
    {"round4_200players_32balls", planOf(200, 32, RoundFourGoals), 198, true},
    {"round4_400players_64balls", planOf(400, 64, RoundFourGoals), 398, true},
};

struct BenchMatch {
    World world;
    std::vector<Controller> controllers;
};

DATAFILE* gameData = nullptr;

void startAllegro() {
    startHeadlessAllegro();
    if (!gameData) gameData = loadDataFile("kickmere.dat");
}

std::unique_ptr<BenchMatch> matchFor(const MatchShape& shape) {
    startAllegro();
    auto match = std::make_unique<BenchMatch>();
    match->world = World(shape.plan);
    match->controllers.assign(match->world.playerCount() + REMOTE_TAIL, Controller::ofKind(Chaser));
    // Players in motion and turned every way, so that poses and angles vary.
    for (int32_t i = 0; i < match->world.playerCount(); ++i) {
        match->world.players[i].facing = 37.0 * i + 11.0;
        match->world.players[i].thrustTime = 3.0 * i;
    }
    return match;
}

// Prepares the display for this match's field, as its first frame would.
void prepareFor(BenchMatch& match) {
    prepareDisplay(match.world, gameData);
}

// Allegro's own patterned circle fill of the round field, for comparison.
void patternedCircle() {
    const DisplayState& s = displayState();
    BITMAP* buffer = floorBuffer();
    drawing_mode(DRAW_MODE_COPY_PATTERN, s.fieldPicture, buffer->w / 2, buffer->h / 2);
    circlefill(buffer, s.circleCentreX, s.circleCentreY, s.circleRadius, 0);
    solid_mode();
}

std::size_t copiedBytes() {
    const DisplayState& s = displayState();
    return 2u * s.fieldPicture->w * s.fieldPicture->h * ((bitmap_color_depth(screen) + 7) / 8);
}

void BM_Preparation(benchmark::State& state, const MatchShape* shape) {
    auto match = matchFor(*shape);
    for (auto _ : state) prepareFor(*match);
    state.SetLabel(shape->name);
}

// Measures one frame beside the floor of the pictures it draws (the display
// prepared for them) and beside a memcpy of the bytes the floor copies.
void reportAgainstFloor(benchmark::State& state, const std::function<void()>& frame,
                        const std::function<void()>& floor, const std::function<void()>& wholeFieldFloor) {
    double frameNs = nanosPerCall(frame);
    double floorNs = nanosPerCall(floor);
    double wholeFieldNs = nanosPerCall(wholeFieldFloor);
    std::vector<uint8_t> from(copiedBytes(), 1), to(copiedBytes());
    double memcpyNs = nanosPerCall([&] {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    });
    reportFrameAndFloor(state, frameNs, floorNs, wholeFieldNs);
    state.counters["memcpy_us"] = memcpyNs / 1000;
    state.counters["frame_per_memcpy"] = frameNs / memcpyNs;
}

void BM_DrawFrame(benchmark::State& state, const MatchShape* shape) {
    auto match = matchFor(*shape);
    prepareFor(*match);
    auto frame = [&] { drawFrame(match->world, match->controllers, Alone, gameData); };
    for (auto _ : state) frame();
    std::vector<Restored> rects;
    noteRestored(rects); // the same every frame: nothing moves
    const World& w = match->world;
    reportAgainstFloor(
        state, frame, [&] { leastFloor(rects.data(), rects.size(), w.players.data(), w.players.size(), w.field.length); },
        [&] { drawingFloor(w); });
    if (!match->world.field.isRectangular()) state.counters["allegro_pattern_circle_us"] = nanosPerCall(patternedCircle) / 1000;
    state.SetLabel(shape->name);
}

// One whole frame through the match loop: every decision, the ball steps,
// drawFrame and the separation passes, against the floor of the frames it
// drew; with extras as the game runs by
// default (markers, goal banners), else the classic picture.
void BM_WholeFrame(benchmark::State& state, const MatchShape* shape, bool extras) {
    startAllegro();
    bench::WholeFrameMatch whole(shape->plan.shape, shape->plan.ballCount, shape->computerPlayers, gameData, extras);
    auto frame = [&] { whole.frame(); };
    for (auto _ : state) frame();
    reportAgainstFloor(state, [&] { whole.recordedFrame(); }, [&] { whole.floorOfRecordedFrames(); },
                       [&] { whole.wholeFieldFloorOfRecordedFrames(); });
    // The same frames without a screen draw nothing: the game's own work alone,
    // and again after a copy as large as the frame's to the screen, which
    // pushes the game's data and code out of the nearer caches as a drawn
    // frame does (the copy's own time taken off).
    std::vector<uint8_t> from(copiedBytes() / 2, 1), to(from.size());
    auto copy = [&] {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    };
    BITMAP* kept = screen;
    screen = nullptr;
    state.counters["logic_us"] = nanosPerCall(frame) / 1000;
    const double afterCopyNs = nanosPerCall([&] {
        frame();
        copy();
    });
    state.counters["logic_after_copy_us"] = (afterCopyNs - nanosPerCall(copy)) / 1000;
    screen = kept;
    state.SetLabel(std::string(shape->name) + (extras ? "" : ", classic picture"));
}

// The window at scale times the picture: drawFrame draws the picture as at
// scale 1 and enlarges what changed onto the screen. Its floor at that size
// is the rectangles put back (the whole-field floor: the field copy) and the
// sprites, as at scale 1, and one copy of a whole window's pixels to the
// screen.
// It runs at 24 bits, as the other cases, and at 32, the depth of most
// desktops, where the enlargement copies whole words.
void BM_ScaledFrame(benchmark::State& state, const MatchShape* shape, int32_t scale, int depth) {
    auto match = matchFor(*shape);
    BITMAP* classic = screen;
    set_color_depth(depth);
    screen = create_bitmap(640 * scale, 400 * scale);
    clear_bitmap(screen);
    BITMAP* window = create_bitmap(screen->w, screen->h);
    clear_bitmap(window);
    setWindowScale(scale);
    prepareFor(*match);
    auto frame = [&] { drawFrame(match->world, match->controllers, Alone, gameData); };
    for (auto _ : state) frame();
    const double frameNs = nanosPerCall(frame);
    std::vector<Restored> rects;
    noteRestored(rects);
    const double spritesAndCopyNs = nanosPerCall([&] { rotatePlayerSprites(match->world); }) +
                                    nanosPerCall([&] { blit(window, screen, 0, 0, 0, 0, window->w, window->h); });
    const double floorNs = nanosPerCall([&] { restoreRectangles(rects.data(), rects.size()); }) + spritesAndCopyNs;
    const double wholeFieldNs = nanosPerCall(copyFieldIntoBackBuffer) + spritesAndCopyNs;
    const double enlargeNs = nanosPerCall(presentCanvas);
    reportFrameAndFloor(state, frameNs, floorNs, wholeFieldNs);
    state.counters["enlarge_us"] = enlargeNs / 1000;
    state.SetLabel(std::string(shape->name) + " at " + std::to_string(scale) + "x, " + std::to_string(depth) + " bits");
    setWindowScale(1);
    discardDisplayState();
    destroy_bitmap(window);
    destroy_bitmap(screen);
    screen = classic;
    set_color_depth(bitmap_color_depth(classic));
}

void BM_FloorFieldCopy(benchmark::State& state, const MatchShape* shape) {
    auto match = matchFor(*shape);
    prepareFor(*match);
    for (auto _ : state) copyFieldIntoBackBuffer();
}

void BM_FloorScreenCopy(benchmark::State& state, const MatchShape* shape) {
    auto match = matchFor(*shape);
    prepareFor(*match);
    for (auto _ : state) copyBackBufferToScreen();
}

void BM_FloorPlayerSprites(benchmark::State& state, const MatchShape* shape) {
    auto match = matchFor(*shape);
    prepareFor(*match);
    for (auto _ : state) rotatePlayerSprites(match->world);
}

void BM_MemcpyOfCopiedBytes(benchmark::State& state, const MatchShape* shape) {
    auto match = matchFor(*shape);
    prepareFor(*match);
    std::vector<uint8_t> from(copiedBytes(), 1), to(copiedBytes());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(from.size()));
}

void registerAll() {
    for (const MatchShape& shape : MATCHES) {
        std::string suffix = std::string("/") + shape.name;
        if (shape.wholeFrameOnly) {
            benchmark::RegisterBenchmark(("WholeFrame" + suffix).c_str(), BM_WholeFrame, &shape, true)
                ->Unit(benchmark::kMillisecond);
            continue;
        }
        benchmark::RegisterBenchmark(("Preparation" + suffix).c_str(), BM_Preparation, &shape)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DrawFrame" + suffix).c_str(), BM_DrawFrame, &shape)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("WholeFrame" + suffix).c_str(), BM_WholeFrame, &shape, true)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("WholeFrame" + suffix + "/classic").c_str(), BM_WholeFrame, &shape, false)
            ->Unit(benchmark::kMicrosecond);
        for (int depth : {24, 32})
            for (int32_t scale : {2, 3})
                benchmark::RegisterBenchmark(
                    ("ScaledFrame" + suffix + "/" + std::to_string(scale) + "x/" + std::to_string(depth)).c_str(),
                    BM_ScaledFrame, &shape, scale, depth)
                    ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("FloorFieldCopy" + suffix).c_str(), BM_FloorFieldCopy, &shape)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("FloorScreenCopy" + suffix).c_str(), BM_FloorScreenCopy, &shape)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("FloorPlayerSprites" + suffix).c_str(), BM_FloorPlayerSprites, &shape)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("MemcpyOfCopiedBytes" + suffix).c_str(), BM_MemcpyOfCopiedBytes, &shape)
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace
} // namespace kickmere

int main(int argc, char** argv) {
    kickmere::registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
