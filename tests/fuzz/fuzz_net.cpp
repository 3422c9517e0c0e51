// Feeds arbitrary words to the three message readers and to a world's snapshot
// applier: none may read past the message or index past the world.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "net/GameMessages.h"

using namespace kickmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameMessage message(size / 2);
    if (!message.empty()) std::memcpy(message.data(), data, message.size() * 2);
    static World world(8, 2, 1, SHAPE_RECTANGULAR, 4);
    int32_t seat = 0, wanted = 0, players = 0, balls = 0;
    PlayerMove move;
    JoinAccept accept;
    readMove(message, &seat, &move);
    readJoinRequest(message, &wanted);
    readJoinAccept(message, &accept);
    if (readSnapshotCounts(message, &players, &balls) && message.size() != snapshotLength(players, balls))
        __builtin_trap();
    if (!message.empty()) applySnapshot(world, GameMessage(message.begin() + 1, message.end()));
    applySnapshot(world, message);
    return 0;
}
