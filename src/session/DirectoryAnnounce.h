// A host's side of the session directory: registers the hosted session from
// its game socket (so the directory lists the address the world sees), echoes
// the token it is given, renews every 10 s and leaves when the session ends;
// punches toward the joiners the directory introduces.
// A directory that never answers costs one small datagram now and then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session/DirectoryWire.h"
#include "session/Introduction.h"

namespace kickmere {

// Asked again after this long without an answer, then twice as long each
// time, up to the renewal period.
constexpr int64_t DIRECTORY_FIRST_RETRY_MS = 1000;

struct DirectoryAnnouncer {
    bool aimed = false;  // a directory is named and its address resolved
    uint32_t ip = 0;     // network byte order
    uint16_t port = 0;
    uint64_t token = 0;  // as the directory last gave it; 0 before
    // The token of the last registration taken: the directory's
    // introductions carry it, and nobody else knows it.
    uint64_t listedToken = 0;
    bool listed = false;
    int64_t nextMs = 0;  // when the next registration is due
    int64_t retryMs = DIRECTORY_FIRST_RETRY_MS;
    // The joiners the directory introduced, to punch toward.
    HostPunches punches;

    // Aims at "host[:port]" (port 28712 when none is given); false, and not
    // aimed, when the text is empty or does not resolve.
    bool aim(const std::string& address);
    // The registration to send at nowMs, or nothing when none is due.
    std::vector<uint8_t> due(int64_t nowMs, const directory::Listing& session);
    // A datagram from fromIp:fromPort: true when it was the directory's. An
    // introduction to a joiner is taken only with the listed token.
    bool heard(const uint8_t* data, size_t size, uint32_t fromIp, uint16_t fromPort, int64_t nowMs);
    // The leave to send, once listed (nothing otherwise); the entry is then
    // forgotten here.
    std::vector<uint8_t> leave();
};

// "host[:port]" resolved (IPv4, network byte order), the port defaultPort
// when none is given; false when it is not an address or does not resolve.
bool resolveAddress(const std::string& address, uint16_t defaultPort, uint32_t* ip, uint16_t* port);

// Where hosts announce themselves: KICKMERE_DIRECTORY, "" for nowhere.
std::string directoryAddress();
// An announcer aimed at directoryAddress() (not aimed when it names none or
// does not resolve). A name lookup may take a while: called before any lock.
DirectoryAnnouncer announcerForDirectory();

// The free seats a host tells the directory: the room the game told in
// user[3], or, while it tells none, the players the session still takes.
uint8_t freeSeatsToTell(uint32_t applicationValue, uint32_t players, uint32_t maxPlayers);

} // namespace kickmere
