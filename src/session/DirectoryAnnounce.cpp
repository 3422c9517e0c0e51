/*
 * Keeps a hosted session listed in the directory through a small state machine. aim fixes the
 * address, due builds REGISTER datagrams on a timer, heard feeds the directory's answers back into
 * the token and that timer, and leave ends the listing. The announcer reads no clock and sends
 * nothing itself: the session object's methods at the end pass in the time and send the results
 * from the game socket.
 */
#include "session/DirectoryAnnounce.h"

#include <algorithm>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "session/LobbySettings.h"
#include "session/MatchRoom.h"
#include "session/SessionImpl.h"

namespace kickmere {

bool resolveAddress(const std::string& address, uint16_t defaultPort, uint32_t* ip, uint16_t* port) {
    std::string name;
    uint16_t named = 0;
    if (address.empty() || !splitHostPort(address, &name, &named) || !resolveHost(name, ip)) return false;
    *port = named ? named : defaultPort;
    return true;
}

// Starting from a fresh announcer drops the token, timer and punches of an earlier aim. When
// resolving fails, aimed stays false and due, heard and leave do nothing.
bool DirectoryAnnouncer::aim(const std::string& address) {
    *this = DirectoryAnnouncer();
    aimed = resolveAddress(address, directory::DEFAULT_DIRECTORY_PORT, &ip, &port);
    return aimed;
}

std::vector<uint8_t> DirectoryAnnouncer::due(int64_t nowMs, const directory::Listing& session) {
    if (!aimed || nowMs < nextMs) return {};
    directory::Message m;
    m.kind = directory::REGISTER;
    m.token = token;
    m.session = session;
    // The wait is set before it doubles: unanswered registrations from time 0 go out at 0, 1000,
    // 3000, 7000 and 15000 ms, then every RENEW_MS.
    nextMs = nowMs + retryMs;
    retryMs = std::min<int64_t>(retryMs * 2, directory::RENEW_MS);
    return directory::encodeDirectory(m);
}

bool DirectoryAnnouncer::heard(const uint8_t* data, size_t size, uint32_t fromIp, uint16_t fromPort, int64_t nowMs) {
    directory::Message m;
    if (!aimed || fromIp != ip || fromPort != port || !directory::decodeDirectory(data, size, &m)) return false;
    if (m.kind == directory::CHALLENGE) {
        // retryMs is left alone here, so a directory that only ever challenges does not restart
        // the back-off.
        token = m.token;
        nextMs = nowMs; // echo it at once
    } else if (m.kind == directory::REGISTERED) {
        // A later CHALLENGE replaces token alone, so introductions are still matched against
        // listedToken.
        token = listedToken = m.token;
        listed = true;
        retryMs = DIRECTORY_FIRST_RETRY_MS;
        nextMs = nowMs + m.renewMs;
    } else if (m.kind == directory::MEET && listed && m.token == listedToken) {
        punches.add(m.peerIp, m.peerPort, m.instance, nowMs);
    }
    return true;
}

std::vector<uint8_t> DirectoryAnnouncer::leave() {
    if (!aimed || !listed || token == 0) return {};
    directory::Message m;
    m.kind = directory::LEAVE;
    m.token = token;
    listed = false;
    // Without this, due would register the session again after the leave.
    aimed = false;
    return directory::encodeDirectory(m);
}

std::string directoryAddress() {
    const char* named = std::getenv("KICKMERE_DIRECTORY");
    return named ? named : "";
}

DirectoryAnnouncer announcerForDirectory() {
    DirectoryAnnouncer aimed;
    aimed.aim(directoryAddress());
    return aimed;
}

uint8_t freeSeatsToTell(uint32_t applicationValue, uint32_t players, uint32_t maxPlayers) {
    // A told room of 0 stays 0 and does not fall back to the player count. Otherwise 3 players of
    // 8 leave 5, and more players than maxPlayers give 0 where the unsigned subtraction would
    // wrap.
    const uint32_t free = (applicationValue & MATCH_ROOM_TOLD) ? applicationValue & (MATCH_ROOM_TOLD - 1)
                                                               : (maxPlayers > players ? maxPlayers - players : 0);
    return uint8_t(std::min<uint32_t>(free, directory::MAX_SEATS));
}

// ---- the session object's part ----------------------------------------------

directory::Listing DirectPlay::Impl::listingOfSession() const {
    directory::Listing s;
    s.instance = instance;
    s.application = application;
    // Capped because readCommon refuses a listing with more players than this.
    s.players = uint8_t(std::min<size_t>(playerCount(), wire::MAX_MEMBERS));
    s.freeSeats = freeSeatsToTell(applicationValue, uint32_t(playerCount()), maxPlayers);
    s.version = directory::gameVersion();
    s.name = sessionName;
    return s;
}

// leave clears aimed but keeps ip and port, so its datagram still has an address here.
void DirectPlay::Impl::sendToDirectory(const std::vector<uint8_t>& bytes) {
    Datagram d;
    d.ip = announcer.ip;
    d.port = announcer.port;
    d.bytes = bytes;
    sendFromGameSocket(d);
}

void DirectPlay::Impl::announceToDirectory() {
    if (!host || !isHost || closing || !open) return;
    const int64_t now = steadyMs();
    sendToDirectory(announcer.due(now, listingOfSession()));
    // Punches have their own schedule and are asked for even when no registration is due.
    for (const Datagram& punch : announcer.punches.due(now, instance)) sendFromGameSocket(punch);
}

bool DirectPlay::Impl::heardDirectory(const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
    return announcer.heard(data, size, ip, port, steadyMs());
}

// Unlike announceToDirectory this does not test closing or open, so the leave can go out during
// shutdown, as long as isHost is still set.
void DirectPlay::Impl::leaveDirectory() {
    if (isHost) sendToDirectory(announcer.leave());
}

} // namespace kickmere
