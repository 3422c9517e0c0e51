// Discovery, the host's side: a host answers queries on the shared discovery
// port (and on its game port). The finding side is the sources
// (SessionSources.cpp); the session object hands them what its sockets hear.
#include <algorithm>
#include <cstdlib>
#include <sys/socket.h>

#include "session/LobbySettings.h"
#include "session/SessionImpl.h"

namespace kickmere {

bool hostAddressResolves(const char* address) {
    std::string host;
    uint16_t port = 0;
    uint32_t ip = 0;
    return address && splitHostPort(address, &host, &port) && resolveHost(host, &ip);
}

uint16_t discoveryPort() {
    if (const char* env = std::getenv("KICKMERE_DISCOVERY_PORT")) {
        char* end = nullptr;
        long p = std::strtol(env, &end, 10);
        if (end && *end == '\0' && p > 0 && p < 65536) return uint16_t(p);
    }
    return DEFAULT_DISCOVERY_PORT;
}


void DirectPlay::Impl::openDiscovery() {
    if (discoverySocket < 0) discoverySocket = udpSocket(discoveryPort(), true);
}

wire::Reply DirectPlay::Impl::describeSession(uint32_t nonce, bool gamePort, uint32_t ip) const {
    wire::Reply reply;
    reply.nonce = nonce;
    reply.instance = instance;
    reply.application = application;
    reply.gamePort = host ? host->address.port : 0;
    reply.currentPlayers = uint8_t(std::min<size_t>(playerCount(), maxPlayers));
    reply.maxPlayers = uint8_t(maxPlayers);
    reply.sessionFlags = sessionFlags;
    reply.token = connectToken(tokenKey, ip);
    reply.hostId = localId;
    reply.hostForMs = hostedForMs();
    reply.viaGamePort = gamePort;
    reply.sessionName = sessionName;
    reply.applicationValue = applicationValue;
    return reply;
}

// At most REPLIES_PER_SECOND answers to one address in each second. Addresses
// share a budget when they hash alike, which errs on the side of silence. On
// loopback every socket is a program of this machine and has its own budget
// (nothing outside can send from there).
bool DirectPlay::Impl::replyAllowed(uint32_t ip, uint16_t port) {
    uint64_t key = isLoopback(ip) ? uint64_t(ip) << 16 | port : ip;
    ReplyBudget& budget = replyBudgets[((key * 0x9E3779B97F4A7C15ull) >> 56) & (REPLY_BUDGETS - 1)];
    Clock::time_point now = Clock::now();
    if (budget.key != key || now - budget.windowStart >= std::chrono::seconds(1)) {
        budget.key = key;
        budget.windowStart = now;
        budget.sent = 0;
    }
    if (budget.sent >= REPLIES_PER_SECOND) return false;
    ++budget.sent;
    return true;
}

void DirectPlay::Impl::answerQuery(int fd, const uint8_t* data, size_t size, uint32_t ip, uint16_t port,
                                   bool gamePort) {
    wire::Query query;
    if (!isHost || closing || !wire::decodeQuery(data, size, &query)) return;
    if (!query.application.isNull() && query.application != application) return;
    wire::Reply reply = describeSession(query.nonce, gamePort, ip);
    if (reply.gamePort == 0) return;
    std::vector<uint8_t> bytes = wire::encodeReply(reply);
    // Never more than was sent: the source address of a query may be forged.
    if (bytes.size() > size || !replyAllowed(ip, port)) return;
    sockaddr_in to = socketAddress(ip, port);
    sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void DirectPlay::Impl::answerQueries() {
    if (discoverySocket < 0) return;
    readWaitingDatagrams(discoverySocket, 64, [&](const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
        answerQuery(discoverySocket, data, size, ip, port, false);
    });
}

void DirectPlay::Impl::collectReplies() {
    sources.collect([&](const uint8_t* data, size_t size, uint32_t ip, uint16_t port) { takeReply(data, size, ip, port); });
}

void DirectPlay::Impl::takeReply(const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
    wire::Reply reply;
    if (!wire::decodeReply(data, size, &reply) || reply.nonce != sources.nonce) return;
    heardReplyAsHost(reply);
    sources.takeReply(reply, ip, port);
}

} // namespace kickmere
