// Starting straight into a session that a lobby chose for this program.
#pragma once

#include <cstdint>
#include <string>

namespace kickmere {

struct ConnectionInfo;

// 0 with the session open and the local player made; DPERR_NOTLOBBIED when no
// lobby started the program (the connection is left untouched); else the failure.
int32_t connectFromLobby(ConnectionInfo& info);

// What a failed connectFromLobby tried, for its error box: "Could not connect
// using lobby", then what the lobby asked for and the address it named.
std::string lobbyFailureWhat();

} // namespace kickmere
