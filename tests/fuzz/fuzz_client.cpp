// The joining machine's path with the server's words chosen by the fuzzer: an
// acceptance builds the world and the controllers as the match's set-up
// builds them, then each snapshot is taken, the balls are stepped, the discs
// separated and the frame drawn on a memory screen (built-in pictures).
// Nothing may read past a message, index past the world or the controller
// list, or walk a body back from far away.
//
// Input: words, low byte first. Word 0 is the acceptance's length n, then n
// words of acceptance; then, repeatedly, a snapshot's length m and m words.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <allegro.h>

#include "match/Match.h"
#include "net/Exchange.h"
#include "render/Renderer.h"

#include "../AllegroHeadless.h"

using namespace kickmere;

namespace {
constexpr double FUZZ_MOTION_SCALE = 40.0;
constexpr int MAX_SNAPSHOTS = 6;
// The fuzzer's own bound on the counts it may name, so that one input stays
// quick: the game's own bounds (hundreds of players) are slow, not unsafe.
constexpr int32_t MAX_FUZZ_PLAYERS = 40;
constexpr int32_t MAX_FUZZ_BALLS = 8;

struct WordStream {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool next(uint16_t* word) {
        if (at + 2 > size) return false;
        *word = uint16_t(data[at] | data[at + 1] << 8);
        at += 2;
        return true;
    }
    GameMessage message() {
        uint16_t length = 0;
        GameMessage m;
        if (!next(&length)) return m;
        uint16_t w = 0;
        for (uint16_t i = 0; i < length && next(&w); ++i) m.push_back(w);
        return m;
    }
};

JoinTerms bounded(JoinTerms t) {
    t.hostHumans = std::clamp(t.hostHumans, 0, MAX_FUZZ_PLAYERS);
    t.minComputerPlayers = std::clamp(t.minComputerPlayers, 0, MAX_FUZZ_PLAYERS - t.hostHumans);
    t.remoteHumans = std::clamp(t.remoteHumans, 0, MAX_FUZZ_PLAYERS - t.hostHumans - t.minComputerPlayers);
    t.ballCount = std::clamp(t.ballCount, 0, MAX_FUZZ_BALLS);
    return t;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    startHeadlessAllegro();
    WordStream in{data, size};
    JoinAccept accept;
    if (!readJoinAccept(in.message(), &accept)) return 0;
    const JoinTerms terms = bounded(accept.terms);
    MatchState state;
    state.role = Client;
    state.world = buildMatchWorld(terms, Client);
    World& world = state.world;
    std::vector<Controller>& controllers = state.controllers;
    controllers = buildControllers(1, 2, 0, terms.minComputerPlayers, world.field.goalCount);
    coverEveryPlayer(controllers, world);
    std::atomic<double> ticks{1.0};
    const FrameInput input;
    MoveScene scene{world, controllers, FUZZ_MOTION_SCALE, ticks, input};
    // The pictures depend on the field alone: prepared again only when it changes.
    static int lastShape = -1;
    if (lastShape != int(world.field.shape)) {
        prepareDisplay(world, nullptr);
        lastShape = int(world.field.shape);
    }
    for (int s = 0; s < MAX_SNAPSHOTS; ++s) {
        const GameMessage snapshot = in.message();
        if (snapshot.empty()) break;
        takeSnapshot(scene, snapshot);
        if (controllers.size() < world.players.size()) __builtin_trap();
        for (Ball& ball : world.balls) {
            const int32_t goal = stepBall(FUZZ_MOTION_SCALE, ball, world.field, false);
            if (goal < 0 || goal > int32_t(world.field.goals.size())) __builtin_trap();
        }
        separateDiscs(state);
        drawFrame(world, controllers, Client, nullptr);
    }
    return 0;
}
