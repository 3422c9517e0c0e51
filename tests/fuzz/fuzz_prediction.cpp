// The client's view fed what a hostile server could send: each input is a
// run of messages (a length word, then that many words). Timed snapshots go
// to the view as they would arrive, then each frame rebases the world,
// replays the own frames and draws the shown world; numbered moves go to a
// server's exchange at a rate. Nothing may read past a message, index past
// the world, or leave a body outside the field's box and its margin.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "net/ClientView.h"
#include "net/Exchange.h"
#include "net/TimedSnapshot.h"

using namespace kickmere;

namespace {
constexpr int MAX_MESSAGES = 8;
constexpr double FUZZ_MOTION_SCALE = 40.0;

bool inBox(const World& w, const Body& b) {
    const double m = SNAPSHOT_POSITION_MARGIN;
    return std::isfinite(b.x) && std::isfinite(b.y) && b.x >= -m && b.y >= -m && b.x <= w.field.width + m &&
           b.y <= w.field.length + m;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    auto word = [&](uint16_t* w) {
        if (at + 2 > size) return false;
        *w = uint16_t(data[at] | data[at + 1] << 8);
        at += 2;
        return true;
    };
    WorldPlan plan;
    plan.playerCount = 8;
    plan.ballCount = 2;
    plan.continuousPlay = 1;
    World world(plan);
    const std::vector<int32_t> own = {world.addPlayer(), world.addPlayer()};
    std::vector<Controller> controllers(world.players.size() + 4, Controller::ofKind(Remote));
    ClientView view;
    ServerExchange server;
    server.netRate = DEFAULT_NET_RATE;
    server.holders = {{own[0], 5}, {own[1], 5}};
    MachineHeard heard;
    heard.machine = 5;
    server.machines.push_back(heard);
    std::atomic<double> ticks{1.0};
    const FrameInput input;
    MoveScene scene{world, controllers, FUZZ_MOTION_SCALE, ticks, input};
    const ViewClock::time_point start = ViewClock::now();
    for (int k = 0; k < MAX_MESSAGES; ++k) {
        uint16_t length = 0, w = 0;
        if (!word(&length)) break;
        GameMessage m;
        for (uint16_t i = 0; i < length && word(&w); ++i) m.push_back(w);
        const auto now = start + std::chrono::milliseconds(17 * k);
        TimedSnapshot t;
        if (readTimedSnapshot(m, &t)) {
            if (m.size() != timedSnapshotLength(t.seats.size(), t.players.size(), t.balls.size(), t.tallies.size()))
                __builtin_trap();
            takeTimedSnapshot(view, t, now);
        }
        int32_t seat = 0;
        PlayerMove move;
        uint32_t number = 0;
        if (readNumberedMove(m, &seat, &move, &number)) {
            handleNumberedMove(server, scene, 5, seat, move, number);
            recordOwnFrame(view, number, FUZZ_MOTION_SCALE, {move, move});
        }
        rebaseWorld(view, world, own);
        const World& shown = shownWorld(view, world, own, now);
        for (const Player& p : shown.players)
            if (!inBox(world, p)) __builtin_trap();
        for (const Ball& b : shown.balls)
            if (!inBox(world, b)) __builtin_trap();
    }
    return 0;
}
