// Until the configuration dialog exists, the program plays with the settings a
// dialog left at its defaults would store: in the session a lobby launch
// chose, or else a standalone match.
#include <cstdio>
#include <vector>

#include "launcher/directplay/DirectPlay.h"
#include "match/Match.h"
#include "match/MatchSettings.h"
#include "net/ConnectionInfo.h"

namespace kickmere {
namespace {

// The session flags and player limit every session of this game is opened with.
constexpr uint32_t LOBBY_SESSION_FLAGS = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
constexpr uint32_t LOBBY_SESSION_PLAYERS = 10;

// Connects to the session the lobby chose and creates the local player.
// DPERR_NOTLOBBIED when no lobby started the program.
int32_t connectFromLobby(ConnectionInfo& info) {
    DirectPlayLobby* lobby = nullptr;
    int32_t code = directPlayLobbyCreate(&lobby);
    if (failed(code)) return code;
    uint32_t size = 0;
    code = lobby->GetConnectionSettings(0, nullptr, &size);
    if (code != DPERR_BUFFERTOOSMALL) {
        lobby->Release();
        return failed(code) ? code : E_FAIL;
    }
    std::vector<uint64_t> block((size + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    code = lobby->GetConnectionSettings(0, block.data(), &size);
    auto* settings = reinterpret_cast<DPLCONNECTION*>(block.data());
    if (succeeded(code)) {
        settings->sessionDesc->flags = LOBBY_SESSION_FLAGS;
        settings->sessionDesc->maxPlayers = LOBBY_SESSION_PLAYERS;
        code = lobby->SetConnectionSettings(0, 0, settings);
    }
    DirectPlay* first = nullptr;
    DirectPlay* session = nullptr;
    if (succeeded(code)) code = lobby->Connect(0, &first);
    if (succeeded(code)) code = first->QueryInterface(&session);
    DPID id = 0;
    if (succeeded(code)) code = session->CreatePlayer(&id, settings->playerName, info.receiveEvent, nullptr, 0, 0);
    if (succeeded(code)) {
        info.directPlay = session;
        info.localPlayerId = id;
        info.isHost = (settings->flags & DPLCONNECTION_CREATESESSION) ? 1 : 0;
        session = nullptr;
        code = DP_OK;
    }
    if (first) first->Release();
    if (session) session->Release();
    lobby->Release();
    return code;
}

void closeConnection(ConnectionInfo& info) {
    if (!info.directPlay) return;
    if (info.localPlayerId != 0) info.directPlay->DestroyPlayer(info.localPlayerId);
    info.localPlayerId = 0;
    info.directPlay->Close();
    info.directPlay->Release();
    info.directPlay = nullptr;
}

} // namespace
} // namespace kickmere

int main() {
    using namespace kickmere;
    matchSettings = MatchSettings::dialogDefaults();
    Event receiveEvent;
    ConnectionInfo info;
    info.receiveEvent = &receiveEvent;
    const int32_t code = connectFromLobby(info);
    if (code == DPERR_NOTLOBBIED) {
        matchSettings.networked = false;
        runGame(nullptr);
        return 0;
    }
    if (failed(code)) {
        std::fprintf(stderr, "kickmere: could not connect using lobby because of error 0x%08X\n", uint32_t(code));
        return 0;
    }
    runGame(&info);
    closeConnection(info);
    return 0;
}
