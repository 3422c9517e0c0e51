// Both sides of the match's exchange with the other machines chosen by the
// fuzzer, through a game channel bound to no session (nothing is sent): the
// server's handling of join requests, moves, leaving notices and departures,
// with its seat limits; or the client's handling of what the server and the
// other machines send, up to the take-over, after which the same machine
// goes on as the server. Seats must stay within the world and the controller
// list, and nobody may hold a seat twice.
//
// Input: byte 0 chooses the side (bit 0: client) and the number of computer
// players (bits 1-3); then records of a sender byte (0: the session itself),
// a kind byte and a word count, then the words, low byte first. An odd kind
// byte puts one of the game's kinds in front of the words; a system message's
// first word names the player it is about.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "match/Match.h"
#include "net/Exchange.h"

using namespace kickmere;

namespace {
constexpr double FUZZ_MOTION_SCALE = 40.0;
constexpr DPID FUZZ_MACHINES = 6;
const uint16_t KINDS[] = {SNAPSHOT, JOIN_REQUEST, MOVE, JOIN_ACCEPT, JOIN_REFUSE, MATCH_LIMITS, MATCH_RESULT,
                          LEAVING_MATCH, NET_RATE};

// A system message as the session queues it: a departure, a join or the
// session lost, by the kind byte.
GameMessage systemMessage(uint8_t kind, DPID about) {
    DPMSG_DESTROYPLAYERORGROUP destroyed{};
    destroyed.type = kind % 3 == 0 ? DPSYS_DESTROYPLAYERORGROUP : kind % 3 == 1 ? DPSYS_CREATEPLAYERORGROUP
                                                                                 : DPSYS_SESSIONLOST;
    destroyed.id = about;
    GameMessage m((sizeof destroyed + 1) / 2, 0);
    std::memcpy(m.data(), &destroyed, sizeof destroyed);
    return m;
}

void checkSeats(const ServerExchange& s, const World& world, const std::vector<Controller>& controllers) {
    for (size_t i = 0; i < s.holders.size(); ++i) {
        const int32_t seat = s.holders[i].seat;
        if (seat < 0 || size_t(seat) >= world.players.size() || size_t(seat) >= controllers.size())
            __builtin_trap();
        for (size_t j = i + 1; j < s.holders.size(); ++j)
            if (s.holders[j].seat == seat) __builtin_trap();
    }
    if (controllers.size() < world.players.size()) __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    MatchParameters terms;
    terms.hostHumans = 2;
    terms.minComputerPlayers = (data[0] >> 1) & 7;
    terms.freeSeats = INITIAL_FREE_SEATS;
    terms.ballCount = 2;
    bool client = data[0] & 1;
    if (client) terms.remoteHumans = 2;
    World world = buildMatchWorld(terms, client ? Client : Server);
    std::vector<Controller> controllers =
        buildControllers(1, 2, 0, terms.minComputerPlayers, world.field.goalCount);
    coverEveryPlayer(controllers, world);
    std::atomic<double> ticks{1.0};
    const FrameInput input;
    const MoveScene scene{world, controllers, FUZZ_MOTION_SCALE, ticks, input};
    GameChannel channel; // bound to nothing: every send fails quietly
    ServerExchange server;
    server.terms = terms;
    ClientExchange exchange;
    exchange.server = 1;
    exchange.firstAddedSeat = std::max(world.playerCount() - 2, 0);
    exchange.ownSeats = {exchange.firstAddedSeat, exchange.firstAddedSeat + 1};
    size_t at = 1;
    while (at + 3 <= size) {
        const DPID from = data[at] % (FUZZ_MACHINES + 1);
        const uint8_t kind = data[at + 1];
        size_t words = data[at + 2];
        at += 3;
        words = std::min(words, (size - at) / 2);
        GameMessage m;
        if (kind & 1) m.push_back(KINDS[(kind >> 1) % (sizeof KINDS / sizeof KINDS[0])]);
        for (size_t i = 0; i < words; ++i) m.push_back(uint16_t(data[at + 2 * i] | data[at + 2 * i + 1] << 8));
        at += 2 * words;
        const ReceiveStatus status = from == 0 ? SystemMessage : Received;
        if (from == 0) m = systemMessage(kind >> 1, m.empty() ? 1 : m[0] % (FUZZ_MACHINES + 1));
        if (client) {
            handleClientMessage(exchange, channel, scene, status, from, m);
            if (exchange.takeOver) {
                takeOverMatch(server, exchange, channel, scene, terms, DeviceSides{1, 2, 0});
                client = false;
            }
        } else {
            handleServerMessage(server, channel, scene, status, from, m);
        }
        if (!client) checkSeats(server, world, controllers);
    }
    return 0;
}
