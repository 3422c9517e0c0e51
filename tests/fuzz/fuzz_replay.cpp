// Feeds arbitrary bytes to the replay reader, then plays every frame it kept
// into a world built from the header's terms: nothing may read past the file
// or index past the world.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "replay/ReplayFile.h"

using namespace kickmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Replay replay;
    if (!readReplay(data, size, &replay)) return 0;
    const JoinTerms& t = replay.terms;
    // Small worlds only: the counts are the fuzzer's, and the game bounds them too.
    const int32_t players = std::clamp(t.hostHumans + t.minComputerPlayers + t.remoteHumans, 0, 40);
    WorldPlan plan;
    plan.playerCount = players;
    plan.ballCount = std::clamp(t.ballCount, 0, 8);
    plan.continuousPlay = t.continuousPlay;
    plan.shape = t.shape;
    plan.freeSeats = t.freeSeats;
    World world(plan);
    for (size_t i = 0; i < replay.frames.size(); ++i) {
        const GameMessage m = replay.snapshot(i);
        SnapshotView view;
        // The reader keeps only frames that hold whole snapshots.
        if (m.size() != replay.frames[i].words || !readSnapshot(m, &view)) __builtin_trap();
        applySnapshot(world, view);
    }
    if (replay.closed && !replay.problem.empty()) __builtin_trap();
    return 0;
}
