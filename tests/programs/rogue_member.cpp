// A member of a session that plays server without serving anything: it joins
// the session at the address given, makes a player, and for the seconds given
// sends everyone, every 5 ms, a snapshot of a match of its own (every disc in
// one corner, 9 goals a side), limits, an acceptance of made-up seats and a
// refusal. A machine that took any of it for the server's word would show
// that match, or none.
//
//   rogue_member ADDRESS SECONDS     (KICKMERE_TEST_APP names the application)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "net/GameMessages.h"
#include "session/DirectPlay.h"
#include "world/World.h"

using namespace kickmere;

namespace {
bool takeConnection(const GUID*, const void* data, uint32_t size, const DPNAME*, uint32_t, void* context) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return true;
}

std::vector<GameMessage> forgeries() {
    World fake(WorldPlan{10, 2, 1, Rectangular, 4});
    for (Player& p : fake.players) {
        p.x = 20;
        p.y = 20;
    }
    for (int32_t& tally : fake.goalTallies) tally = 9;
    JoinAccept accept;
    accept.terms = JoinTerms{9, 0, 9, 2, 5, 0, RoundFourGoals};
    accept.seats = {0, 1};
    return {encodeSnapshot(fake), encodeMatchLimits(LimitsMessage{MatchLimits{1, 1}, 0}), encodeJoinAccept(accept),
            encodeJoinRefuse()};
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: rogue_member ADDRESS SECONDS\n");
        return 2;
    }
    GUID app;
    const char* named = std::getenv("KICKMERE_TEST_APP");
    if (!named || !GUID::parse(named, &app)) return 2;
    DirectPlay* dp = nullptr;
    if (failed(createDirectPlay(&dp))) return 1;
    std::vector<uint8_t> connection;
    dp->EnumConnections(nullptr, takeConnection, &connection, 0);
    dp->InitializeConnection(connection.data(), 0);
    if (failed(joinSessionAt(dp, argv[1], app, 5000))) {
        std::printf("ERROR join\n");
        return 1;
    }
    Event event;
    DPNAME name;
    name.shortName = "rogue";
    DPID id = 0;
    if (failed(dp->CreatePlayer(&id, &name, &event, nullptr, 0, 0))) return 1;
    std::printf("READY id=%u\n", id);
    std::fflush(stdout);
    const std::vector<GameMessage> forged = forgeries();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
    std::vector<uint8_t> buffer(64 * 1024);
    while (std::chrono::steady_clock::now() < end) {
        for (const GameMessage& m : forged) dp->Send(id, DPID_ALLPLAYERS, 0, m.data(), uint32_t(m.size() * 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (;;) {
            DPID from = 0, to = 0;
            uint32_t size = uint32_t(buffer.size());
            if (failed(dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.data(), &size))) break;
        }
    }
    dp->DestroyPlayer(id);
    dp->Close();
    dp->Release();
    return 0;
}
