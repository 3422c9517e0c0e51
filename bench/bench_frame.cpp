// What one drawn frame costs, beside the least any renderer of this picture
// must pay for it: the field copied into the back buffer, the back buffer
// copied to the screen and one rotated sprite per player. Runs on headless
// Allegro with a 24-bit 640 x 400 memory bitmap as the screen.
//
// To add a case (for example a whole frame through the match loop), add a
// row to MATCHES or register another benchmark with benchmark::RegisterBenchmark
// on a BenchMatch from matchFor().
#include <benchmark/benchmark.h>

#include <allegro.h>

#include <algorithm>
#include <cerrno>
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

namespace kickmere {
namespace {

struct MatchShape {
    const char* name;
    WorldPlan plan;
    int32_t computerPlayers; // beside the two key-set humans, for whole frames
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
    {"default", planOf(8, 2, Rectangular), 6},
    {"round4_16players_5balls", planOf(16, 5, RoundFourGoals), 14},
};

struct BenchMatch {
    World world;
    std::vector<Controller> controllers;
};

DATAFILE* gameData = nullptr;

void startAllegro() {
    static bool started = false;
    if (started) return;
    started = true;
    install_allegro(SYSTEM_NONE, &errno, std::atexit);
    set_color_depth(24);
    screen = create_bitmap(640, 400);
    gameData = loadDataFile("kickmere.dat");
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
    currentWorld = &match.world;
    prepareDisplay(match.world, gameData);
}

// The least time one call of f takes: the best of several batches of 20 ms.
double nanosPerCall(const std::function<void()>& f) {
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
void copyFieldIntoBackBuffer() {
    const DisplayState& s = displayState();
    blit(s.fieldPicture, s.backBuffer, 0, 0, 50, 50, s.fieldPicture->w, s.fieldPicture->h);
}

void copyBackBufferToScreen() {
    const DisplayState& s = displayState();
    blit(s.backBuffer, screen, 50, 50, 10, 0, s.backBuffer->w - 101, s.backBuffer->h - 101);
}

void rotatePlayerSprites(const World& world) {
    const DisplayState& s = displayState();
    double length = world.field.length;
    for (const Player& p : world.players) {
        double steps = rotationSteps(p.facing);
        int32_t index = rotationIndex(steps);
        rotate_sprite(s.backBuffer, s.playerPictures[p.side * 3 + poseFor(p.thrustTime)],
                      int(s.displayScale * (length - p.y) - s.pivotX[index] + 50),
                      int(s.displayScale * p.x - s.pivotY[index] + 50), rotationAngle(steps));
    }
}

// Allegro's own patterned circle fill of the round field, for comparison.
void patternedCircle() {
    const DisplayState& s = displayState();
    drawing_mode(DRAW_MODE_COPY_PATTERN, s.fieldPicture, s.backBuffer->w / 2, s.backBuffer->h / 2);
    circlefill(s.backBuffer, s.circleCentreX, s.circleCentreY, s.circleRadius, 0);
    solid_mode();
}

std::size_t copiedBytes() {
    const DisplayState& s = displayState();
    return 2u * s.fieldPicture->w * s.fieldPicture->h * 3u;
}

void BM_Preparation(benchmark::State& state, const MatchShape* shape) {
    auto match = matchFor(*shape);
    for (auto _ : state) prepareFor(*match);
    state.SetLabel(shape->name);
}

// Measures one frame beside the floor of the picture world shows (the display
// prepared for it) and beside a memcpy of the bytes the floor copies.
void reportAgainstFloor(benchmark::State& state, const std::function<void()>& frame, const World& world) {
    double frameNs = nanosPerCall(frame);
    double floorNs = nanosPerCall(copyFieldIntoBackBuffer) + nanosPerCall(copyBackBufferToScreen) +
                     nanosPerCall([&] { rotatePlayerSprites(world); });
    std::vector<uint8_t> from(copiedBytes(), 1), to(copiedBytes());
    double memcpyNs = nanosPerCall([&] {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    });
    state.counters["frame_us"] = frameNs / 1000;
    state.counters["floor_us"] = floorNs / 1000;
    state.counters["memcpy_us"] = memcpyNs / 1000;
    state.counters["frame_per_floor"] = frameNs / floorNs;
    state.counters["frame_per_memcpy"] = frameNs / memcpyNs;
}

void BM_DrawFrame(benchmark::State& state, const MatchShape* shape) {
    auto match = matchFor(*shape);
    prepareFor(*match);
    auto frame = [&] { drawFrame(match->world, match->controllers, Alone, gameData); };
    for (auto _ : state) frame();
    reportAgainstFloor(state, frame, match->world);
    if (!match->world.field.isRectangular()) state.counters["allegro_pattern_circle_us"] = nanosPerCall(patternedCircle) / 1000;
    state.SetLabel(shape->name);
}

// One whole frame through the match loop: every decision, the ball steps,
// drawFrame and the separation passes. Ticks advance with the frames so that
// the motion scale stays that of a 400 frames-per-second match.
void BM_WholeFrame(benchmark::State& state, const MatchShape* shape) {
    startAllegro();
    MatchSettings settings = MatchSettings::dialogDefaults();
    settings.networked = false;
    settings.ballCount = shape->plan.ballCount;
    settings.minComputerPlayers = shape->computerPlayers;
    settings.fieldShape = shape->plan.shape;
    MatchState match;
    match.installTickHook = [] {};
    match.data = gameData;
    setUpMatch(match, settings, nullptr);
    prepareDisplay(match.world, gameData);
    auto frame = [&] {
        tickCount = match.frameCount / 10.0;
        playFrame(match, settings);
    };
    for (auto _ : state) frame();
    reportAgainstFloor(state, frame, match.world);
    state.SetLabel(shape->name);
    currentWorld = nullptr;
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
        benchmark::RegisterBenchmark(("Preparation" + suffix).c_str(), BM_Preparation, &shape)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("DrawFrame" + suffix).c_str(), BM_DrawFrame, &shape)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("WholeFrame" + suffix).c_str(), BM_WholeFrame, &shape)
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
