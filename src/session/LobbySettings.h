// The connection settings a lobby hands to the program it starts, their text
// form (as it travels to the child) and the connection data naming a host.
// Pure functions: the text comes from outside the process and is parsed strictly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session/DirectPlay.h"

namespace kickmere {

struct LobbySettings {
    uint32_t flags = DPLCONNECTION_CREATESESSION; // or DPLCONNECTION_JOINSESSION
    std::string sessionName;                     // hosting
    std::string playerName;
    std::string address;                         // joining: "host" or "host:port"
    GUID application;                            // GUID_NULL: the game's own
    uint32_t sessionFlags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
    uint32_t maxPlayers = MAX_SESSION_PLAYERS;
};

constexpr size_t MAX_LOBBY_SETTINGS_TEXT = 4096;

std::string formatLobbySettings(const LobbySettings& settings);
// DP_OK, or DPERR_BADLOBBYSETTINGS for anything that is not exactly a block
// formatLobbySettings could have written.
int32_t parseLobbySettings(const uint8_t* data, size_t size, LobbySettings* out);

// The settings as one DPLCONNECTION block whose pointers point into itself.
uint32_t connectionBlockSize(const LobbySettings& settings);
void writeConnectionBlock(const LobbySettings& settings, void* block);
// The reverse, for a DPLCONNECTION the program changed; DPERR_INVALIDPARAMS when
// a field is missing or out of bounds.
int32_t readConnectionBlock(const DPLCONNECTION& connection, LobbySettings* out);

// The address named by provider connection data; false when the data is not
// this provider's. maxSize bounds how much of data may be read.
bool parseConnectionData(const void* data, uint32_t maxSize, std::string* address);
// True when a provider address names a directory (DIRECTORY_PREFIX, then
// its "host[:port]" in directory).
bool namesDirectory(const std::string& address, std::string* directory);
// "host[:port]" split; false for an empty host, a bad port or stray characters.
bool splitHostPort(const std::string& text, std::string* host, uint16_t* port);

} // namespace kickmere
