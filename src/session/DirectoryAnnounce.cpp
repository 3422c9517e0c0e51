#include "session/DirectoryAnnounce.h"

#include <algorithm>
#include <cstdlib>
#include <poll.h>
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
    nextMs = nowMs + retryMs;
    retryMs = std::min<int64_t>(retryMs * 2, directory::RENEW_MS);
    return directory::encodeDirectory(m);
}

bool DirectoryAnnouncer::heard(const uint8_t* data, size_t size, uint32_t fromIp, uint16_t fromPort, int64_t nowMs) {
    directory::Message m;
    if (!aimed || fromIp != ip || fromPort != port || !directory::decodeDirectory(data, size, &m)) return false;
    if (m.kind == directory::CHALLENGE) {
        token = m.token;
        nextMs = nowMs; // echo it at once
    } else if (m.kind == directory::REGISTERED) {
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
    aimed = false;
    return directory::encodeDirectory(m);
}

std::string directoryAddress() {
    const char* named = std::getenv("KICKMERE_DIRECTORY");
    return named ? named : "";
}

uint8_t freeSeatsToTell(uint32_t applicationValue, uint32_t players, uint32_t maxPlayers) {
    const uint32_t free = (applicationValue & MATCH_ROOM_TOLD) ? applicationValue & (MATCH_ROOM_TOLD - 1)
                                                               : (maxPlayers > players ? maxPlayers - players : 0);
    return uint8_t(std::min<uint32_t>(free, directory::MAX_SEATS));
}

namespace {

// The directory's next answer on fd, from the directory's address only;
// false when none comes in time.
bool nextAnswer(int fd, const DirectoryAnnouncer& at, directory::Message* m) {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(LIST_ANSWER_MS);
    uint8_t buffer[2048];
    for (int left = LIST_ANSWER_MS; left > 0; left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   until - Clock::now()).count())) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) return false;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n > 0 && from.sin_addr.s_addr == at.ip && ntohs(from.sin_port) == at.port &&
            directory::decodeDirectory(buffer, size_t(n), m))
            return true;
    }
    return false;
}

} // namespace

bool askDirectory(const std::string& address, const GUID& application, std::vector<directory::Listing>* out) {
    DirectoryAnnouncer at;
    if (!at.aim(address)) return false;
    const int fd = udpSocket(0, false);
    if (fd < 0) return false;
    const sockaddr_in to = socketAddress(at.ip, at.port);
    directory::Message ask;
    ask.kind = directory::LIST;
    ask.token = 1; // none yet: the answer is the token to echo
    ask.application = application;
    bool answered = false;
    for (int pages = 0; pages <= MAX_LIST_PAGES; ++pages) {
        const std::vector<uint8_t> bytes = directory::encodeDirectory(ask);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        directory::Message reply;
        if (!nextAnswer(fd, at, &reply)) break;
        answered = true;
        if (reply.kind == directory::CHALLENGE) {
            ask.token = reply.token;
            continue;
        }
        if (reply.kind != directory::PAGE) break;
        out->insert(out->end(), reply.sessions.begin(), reply.sessions.end());
        if (reply.cursor == 0) break;
        ask.cursor = reply.cursor;
    }
    close(fd);
    return answered;
}

// ---- the session object's part ----------------------------------------------

directory::Listing DirectPlay::Impl::listingOfSession() const {
    directory::Listing s;
    s.instance = instance;
    s.application = application;
    s.players = uint8_t(std::min<size_t>(playerCount(), wire::MAX_MEMBERS));
    s.freeSeats = freeSeatsToTell(applicationValue, uint32_t(playerCount()), maxPlayers);
    s.version = directory::gameVersion();
    s.name = sessionName;
    return s;
}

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
    for (const Datagram& punch : announcer.punches.due(now, instance)) sendFromGameSocket(punch);
}

bool DirectPlay::Impl::heardDirectory(const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
    return announcer.heard(data, size, ip, port, steadyMs());
}

void DirectPlay::Impl::leaveDirectory() {
    if (isHost) sendToDirectory(announcer.leave());
}

} // namespace kickmere
