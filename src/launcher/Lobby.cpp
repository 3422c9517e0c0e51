#include "launcher/Lobby.h"

#include <memory>
#include <new>

#include "launcher/Controls.h"
#include "net/ConnectionInfo.h"
#include "session/DirectPlay.h"
#include "session/LobbySettings.h"

namespace kickmere {

namespace {
constexpr uint32_t LOBBY_SESSION_FLAGS = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
constexpr uint32_t LOBBY_PLAYER_LIMIT = 10;

// The lobby's objects and block for one call; what was not handed on is let go.
struct LobbyCall {
    DirectPlayLobby* lobby = nullptr;
    DirectPlay* lobbySession = nullptr;
    DirectPlay* session = nullptr;
    std::unique_ptr<uint64_t[]> block; // 8-aligned: the block holds pointers

    ~LobbyCall() {
        if (lobbySession) lobbySession->Release();
        if (session) session->Release();
        if (lobby) lobby->Release();
    }
};

int32_t readSettings(LobbyCall& call) {
    uint32_t size = 0;
    int32_t code = call.lobby->GetConnectionSettings(0, nullptr, &size);
    if (code != DPERR_BUFFERTOOSMALL) return code;
    if (size < sizeof(DPLCONNECTION)) return DPERR_GENERIC;
    // Failures are return values here, an allocation's included.
    call.block.reset(new (std::nothrow) uint64_t[(size + 7) / 8]());
    if (!call.block) return E_OUTOFMEMORY;
    return call.lobby->GetConnectionSettings(0, call.block.get(), &size);
}
// How much of a typed address the error box shows.
constexpr size_t MAX_SHOWN_ADDRESS = 64;
} // namespace

int32_t connectFromLobby(ConnectionInfo& info) {
    LobbyCall call;
    int32_t code = directPlayLobbyCreate(&call.lobby);
    if (failed(code)) return code;
    code = readSettings(call);
    if (failed(code)) return code;
    DPLCONNECTION* settings = reinterpret_cast<DPLCONNECTION*>(call.block.get());
    if (!settings->sessionDesc) return DPERR_GENERIC;
    // Whatever the lobby asked for, the session migrates its host, keeps its
    // connections alive and holds at most ten players.
    settings->sessionDesc->flags = LOBBY_SESSION_FLAGS;
    settings->sessionDesc->maxPlayers = LOBBY_PLAYER_LIMIT;
    code = call.lobby->SetConnectionSettings(0, 0, settings);
    if (failed(code)) return code;
    code = call.lobby->Connect(0, &call.lobbySession);
    if (failed(code)) return code;
    code = call.lobbySession->QueryInterface(&call.session);
    if (failed(code)) return code;
    DPID id = 0;
    code = call.session->CreatePlayer(&id, settings->playerName, info.receiveEvent, nullptr, 0, 0);
    if (failed(code)) return code;
    info.directPlay = call.session;
    info.localPlayerId = id;
    info.isHost = (settings->flags & DPLCONNECTION_CREATESESSION) ? 1 : 0;
    call.session = nullptr; // handed to the connection
    return DP_OK;
}

std::string lobbyFailureWhat() {
    std::string what = "Could not connect using lobby";
    LobbyCall call;
    if (failed(directPlayLobbyCreate(&call.lobby)) || failed(readSettings(call))) return what;
    const DPLCONNECTION* settings = reinterpret_cast<const DPLCONNECTION*>(call.block.get());
    if (settings->flags == DPLCONNECTION_CREATESESSION) return what + " to host a session";
    std::string address;
    if (!settings->address || !parseConnectionData(settings->address, settings->addressSize, &address) ||
        address.empty())
        return what + " to join a session";
    return what + " to join the session at " + shownText(address.c_str(), address.size(), MAX_SHOWN_ADDRESS);
}

} // namespace kickmere
