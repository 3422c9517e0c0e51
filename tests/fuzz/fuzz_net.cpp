// Feeds arbitrary words to the message readers and to a world's snapshot
// applier: none may read past the message or index past the world.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../WorldFixtures.h"
#include "net/GameMessages.h"
#include "net/TimedSnapshot.h"

using namespace kickmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameMessage message(size / 2);
    if (!message.empty()) std::memcpy(message.data(), data, message.size() * 2);
    static World world = fixtures::defaultMatchWorld();
    int32_t seat = 0, wanted = 0;
    PlayerMove move;
    JoinAccept accept;
    JoinRefusal refusal;
    readMove(message, &seat, &move);
    readJoinRequest(message, &wanted);
    readJoinAccept(message, &accept);
    // A refusal tells its numbers only when all of them arrived.
    if (readJoinRefuse(message, &refusal) && refusal.reason == REFUSED_NO_ROOM && message.size() < JOIN_REFUSE_NO_ROOM_WORDS)
        __builtin_trap();
    uint32_t number = 0;
    if (readNumberedMove(message, &seat, &move, &number) && message.size() != NUMBERED_MOVE_WORDS) __builtin_trap();
    TimedSnapshot timed;
    if (readTimedSnapshot(message, &timed) &&
        message.size() != timedSnapshotLength(timed.seats.size(), timed.players.size(), timed.balls.size(),
                                              timed.tallies.size()))
        __builtin_trap();
    SnapshotView snapshot;
    if (readSnapshot(message, &snapshot)) {
        if (message.size() != snapshotLength(snapshot.players, snapshot.balls)) __builtin_trap();
        applySnapshot(world, snapshot);
    }
    return 0;
}
