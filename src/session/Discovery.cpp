// Discovery: a host answers queries on the shared discovery port (and on its
// game port); an enumerating object sends bursts of queries and keeps the
// replies it hears, keyed by instance GUID.
#include <algorithm>
#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "session/LobbySettings.h"
#include "session/SessionImpl.h"

namespace kickmere {

bool resolveHost(const std::string& host, uint32_t* ip) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
    *ip = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return true;
}

int udpSocket(uint16_t bindPort, bool reuse) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = socketAddress(htonl(INADDR_ANY), bindPort);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool (*peerResolver)(const std::string& host, uint32_t* ip) = resolveHost;

std::vector<sockaddr_in> discoveryTargets() {
    std::vector<sockaddr_in> targets;
    uint16_t port = discoveryPort();
    targets.push_back(socketAddress(htonl(INADDR_BROADCAST), port));
    targets.push_back(socketAddress(htonl(0x7FFFFFFF), port));
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
            if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST)) continue;
            uint32_t addr = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
            uint32_t mask = reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
            targets.push_back(socketAddress((addr & mask) | ~mask, port));
        }
        freeifaddrs(list);
    }
    return targets;
}

std::vector<std::string> namedPeers(const std::string& providerAddress) {
    std::string peers;
    if (const char* env = std::getenv("KICKMERE_PEERS")) peers = env;
    if (!providerAddress.empty()) peers = providerAddress + (peers.empty() ? "" : "," + peers);
    std::vector<std::string> names;
    size_t at = 0;
    while (at <= peers.size() && names.size() < MAX_PEER_TARGETS) {
        size_t comma = peers.find(',', at);
        std::string item = peers.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? peers.size() + 1 : comma + 1;
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (!item.empty()) names.push_back(item);
    }
    return names;
}

std::shared_ptr<PeerLookup> startPeerLookup(std::vector<std::string> names, uint16_t port) {
    auto lookup = std::make_shared<PeerLookup>();
    bool (*resolve)(const std::string&, uint32_t*) = peerResolver;
    std::thread([lookup, names = std::move(names), port, resolve] {
        for (const std::string& name : names) {
            if (lookup->abandoned) break;
            std::string host;
            uint16_t p = 0;
            uint32_t ip = 0;
            if (!splitHostPort(name, &host, &p) || !resolve(host, &ip)) continue;
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->found.push_back(socketAddress(ip, p ? p : port));
        }
        std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->finished = true;
    }).detach();
    return lookup;
}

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

namespace {

// Takes at most `limit` waiting datagrams off a non-blocking socket, so that a
// flood cannot hold the network thread, and hands each to `take` with its
// sender's address and port.
template <typename Take>
void readWaitingDatagrams(int fd, int limit, Take take) {
    uint8_t buffer[512];
    for (int i = 0; i < limit; ++i) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) break;
        take(buffer, size_t(n), from.sin_addr.s_addr, ntohs(from.sin_port));
    }
}

} // namespace

void DirectPlay::Impl::answerQueries() {
    if (discoverySocket < 0) return;
    readWaitingDatagrams(discoverySocket, 64, [&](const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
        answerQuery(discoverySocket, data, size, ip, port, false);
    });
}

void DirectPlay::Impl::collectReplies() {
    if (enumSocket < 0) return;
    readWaitingDatagrams(enumSocket, 256, [&](const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
        takeReply(data, size, ip, port);
    });
}

void DirectPlay::Impl::takeReply(const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
    wire::Reply reply;
    if (!wire::decodeReply(data, size, &reply) || reply.nonce != enumNonce) return;
    heardReplyAsHost(reply);
    if (!enumApplication.isNull() && reply.application != enumApplication) return;
    if (sessions.size() >= 256 && !sessions.count(key(reply.instance))) return;
    KnownSession& known = sessions[key(reply.instance)];
    known.reply = reply;
    known.ip = ip;
    known.sourcePort = port;
    known.heard = Clock::now();
}

void DirectPlay::Impl::sendDueQueries() {
    if (enumSocket < 0 || queryDue.empty() || Clock::now() < queryDue.front()) return;
    queryDue.erase(queryDue.begin());
    wire::Query query;
    query.nonce = enumNonce;
    query.application = enumApplication;
    std::vector<uint8_t> bytes = wire::encodeQuery(query);
    std::vector<sockaddr_in> targets = queryTargets;
    if (queryPeers && peerLookup) {
        std::lock_guard<std::mutex> lock(peerLookup->mutex);
        targets.insert(targets.end(), peerLookup->found.begin(), peerLookup->found.end());
    }
    for (const sockaddr_in& target : targets)
        sendto(enumSocket, bytes.data(), bytes.size(), MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(&target), sizeof target); // unreachable nets are fine
}

// Starts a burst of queries (now, +300 ms, +600 ms) with fresh targets.
void DirectPlay::Impl::startQueries(const GUID& app, std::vector<sockaddr_in> targets, bool withPeers) {
    if (enumSocket < 0) enumSocket = udpSocket(0, false);
    if (app != enumApplication) sessions.clear();
    enumApplication = app;
    if (enumNonce == 0) enumNonce = random32() | 1;
    queryTargets = std::move(targets);
    queryPeers = withPeers;
    if (withPeers && !peerLookup) peerLookup = startPeerLookup(namedPeers(providerAddress), discoveryPort());
    Clock::time_point now = Clock::now();
    queryDue = {now, now + std::chrono::milliseconds(300), now + std::chrono::milliseconds(600)};
}
} // namespace kickmere
