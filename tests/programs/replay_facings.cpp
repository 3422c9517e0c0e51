// Prints a recording's players as the end-to-end tests read them: one line
// per recorded frame, its milliseconds and then each player's facing in
// degrees. Exit status 1 when the file cannot be read as a replay.
//
//   replay_facings FILE
#include <cstdio>

#include "net/GameMessages.h"
#include "replay/ReplayFile.h"
#include "world/World.h"

using namespace kickmere;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: replay_facings FILE\n");
        return 2;
    }
    Replay replay;
    if (!readReplayFile(argv[1], &replay)) {
        std::fprintf(stderr, "replay_facings: %s\n", replay.problem.c_str());
        return 1;
    }
    for (size_t i = 0; i < replay.frames.size(); ++i) {
        const GameMessage message = replay.snapshot(i);
        SnapshotView view;
        if (!readSnapshot(message, &view)) continue;
        World world(WorldPlan{int32_t(view.players), int32_t(view.balls), 0, Rectangular, 0});
        applySnapshot(world, view);
        std::printf("%u", replay.frames[i].ms);
        for (size_t k = 0; k < view.players && k < world.players.size(); ++k)
            std::printf(" %.0f", world.players[k].facing);
        std::printf("\n");
    }
    return replay.problem.empty() ? 0 : 1;
}
