// Where a session object finds sessions: the local network (broadcast
// queries), the typed addresses (the provider's host address and
// KICKMERE_PEERS, asked directly) and a session directory (its list, page by
// page). Each source reports what it hears into one table keyed by instance,
// so a session found several ways is one entry that says every way, and
// keeps what a join needs to reach it. Not for use outside the session
// service; the session object's network thread services it under its lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/random.h>
#include <sys/socket.h>
#include <vector>

#include "session/DirectPlay.h"
#include "session/DirectoryWire.h"
#include "session/Wire.h"

namespace kickmere {

using Clock = std::chrono::steady_clock;

inline uint32_t random32() {
    uint32_t v = 0;
    while (getrandom(&v, sizeof v, 0) != sizeof v) {}
    return v;
}

inline uint64_t random64() { return uint64_t(random32()) << 32 | random32(); }

inline int elapsedMs(Clock::time_point since) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

constexpr int SESSION_STALE_MS = 2500;   // a session not heard of for this long is gone
constexpr size_t MAX_PEER_TARGETS = 32;
constexpr size_t MAX_KNOWN_SESSIONS = 256;
// A directory may list thousands: it adds sessions only while the table holds
// fewer than this, so that what is heard nearby always finds room.
constexpr size_t MAX_LISTED_SESSIONS = MAX_KNOWN_SESSIONS / 2;
// A directory is asked for its list at most this often, however often the
// sessions are enumerated, and waits this long for each answer.
constexpr int DIRECTORY_ROUND_MS = 500;
constexpr int DIRECTORY_ANSWER_MS = 1000;
// The most pages one round of the directory's list asks for.
constexpr int MAX_DIRECTORY_PAGES = 40;

// The kinds of source, in the order a session's ways are told.
enum SourceKind : uint8_t { LOCAL_NETWORK, TYPED_ADDRESS, DIRECTORY, SOURCE_KINDS };

struct SourceKindRow {
    SourceKind kind;
    uint32_t foundBit; // as EnumSessions reports it (FOUND_* in DirectPlay.h)
    const char* foundText;
};

bool resolveHost(const std::string& host, uint32_t* ip);
// How the named peers are looked up: resolveHost; tests put a resolver of
// their own here to see when and where it is called.
extern bool (*peerResolver)(const std::string& host, uint32_t* ip);
// A non-blocking UDP socket bound to bindPort (0: any) on every interface.
int udpSocket(uint16_t bindPort, bool reuse);
// Where a discovery query goes by broadcast: every network, and this
// machine's loopback broadcast (reaches every session here).
std::vector<sockaddr_in> discoveryTargets();
// The peers asked directly: the provider's host address, then
// KICKMERE_PEERS's comma-separated items, trimmed; at most MAX_PEER_TARGETS
// of them in all, whether they resolve or not. A provider address that names
// a directory is no peer.
std::vector<std::string> namedPeers(const std::string& providerAddress);

inline sockaddr_in socketAddress(uint32_t ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ip;
    a.sin_port = htons(port);
    return a;
}

// Names looked up once, on a thread of their own: a resolver that is slow or
// gone never holds the caller (the configuration window refreshes its list
// each second). Shared with that thread, which may outlive the object that
// started it.
struct PeerLookup {
    std::mutex mutex;
    std::vector<sockaddr_in> found; // as each name resolves
    bool finished = false;
    std::atomic<bool> abandoned{false}; // the names not yet looked up are not
};
// Starts looking the names up; a name without a port is asked on port.
std::shared_ptr<PeerLookup> startPeerLookup(std::vector<std::string> names, uint16_t port);

// Takes at most `limit` waiting datagrams off a non-blocking socket, so that a
// flood cannot hold the network thread, and hands each to `take` with its
// sender's address and port; a datagram longer than bufferBytes arrives cut.
template <typename Take>
void readWaitingDatagrams(int fd, int limit, Take take, size_t bufferBytes = 512);

// One session as the sources know it.
struct KnownSession {
    // A discovery reply (local network, typed address, or the listed host
    // asked at a join): what it said and where it came from.
    bool answered = false;
    wire::Reply reply;
    uint32_t ip = 0;
    uint16_t sourcePort = 0;
    // A directory's listing: the host's game socket as the directory sees it,
    // and the directory's own address.
    bool listed = false;
    directory::Listing listing;
    uint32_t directoryIp = 0;
    uint16_t directoryPort = 0;
    // When each kind of source last reported it (only where heardBy is set).
    bool heardBy[SOURCE_KINDS] = {};
    Clock::time_point heardAt[SOURCE_KINDS];
    Clock::time_point heard; // the latest of them

    GUID instance() const { return answered ? reply.instance : listing.instance; }
    void takeAnswer(const wire::Reply& answer, uint32_t fromIp, uint16_t fromPort);
    void heardFrom(SourceKind kind);
    // FOUND_* bits of the sources that reported it within SESSION_STALE_MS.
    uint32_t found() const;
    // Where a join connects: the game port the reply came from (or names),
    // else the listed address.
    uint32_t joinIp() const { return answered ? ip : listing.ip; }
    uint16_t joinPort() const;
    // Listed, and heard of neither nearby nor at a typed address: a join asks
    // the directory to introduce it to the host, even where an earlier join
    // heard the host answer (that answer went to another game socket).
    bool joinsThroughDirectory() const;
    SessionRoute route() const;
    // As EnumSessions reports it; the name points into this record.
    DPSESSIONDESC2 description() const;
};

struct SessionSources;

// The directory's list, asked for one round at a time from a socket of its
// own: the token first (kept for later rounds while the directory takes it),
// then page after page, an answer awaited DIRECTORY_ANSWER_MS at most.
struct DirectoryLister {
    std::string address;                // "host[:port]"; "" for none
    std::shared_ptr<PeerLookup> lookup; // its name, looked up on a thread
    int socket = -1;
    uint32_t ip = 0;
    uint16_t port = 0;
    bool asking = false;
    bool answered = false; // the directory answered the latest round
    directory::Message ask;
    int questions = 0;     // in this round
    bool roundStarted = false;
    Clock::time_point roundAt, sentAt;

    // Starts a round for application, unless one runs or one started lately.
    void startRound(const GUID& application);
    // Takes the directory's answers, hands each listing to sources, and
    // sends the next question when due.
    void service(SessionSources& sources);
    bool resolved();
    void send();
    void close();
};

struct SessionSources {
    std::string typedAddress; // the provider's host address; "" for none
    int socket = -1;          // sends the queries and collects the replies
    uint32_t nonce = 0;       // the queries' own; 0 until queryNonce() draws it
    GUID application;
    std::vector<Clock::time_point> queryDue;
    std::vector<sockaddr_in> queryTargets;
    bool queryPeers = false;                // the named peers too, as they resolve
    std::shared_ptr<PeerLookup> peerLookup; // started by the first enumeration
    DirectoryLister directory;
    std::map<std::vector<uint8_t>, KnownSession> sessions; // by instance

    static std::vector<uint8_t> key(const GUID& g) { return std::vector<uint8_t>(g.bytes, g.bytes + 16); }

    // The nonce this machine's queries carry (never 0), drawn at first use.
    uint32_t queryNonce() {
        if (nonce == 0) nonce = random32() | 1;
        return nonce;
    }

    // The provider's address: "host[:port]", DIRECTORY_PREFIX "host[:port]", or "".
    void name(const std::string& providerAddress);
    // Starts a burst of queries (now, +300 ms, +600 ms) with fresh targets,
    // and with the named peers found so far and a round of the directory's
    // list when everywhere.
    void startQueries(const GUID& app, std::vector<sockaddr_in> targets, bool everywhere = false);
    // A reply decoded off the enumeration socket from ip:port, for this nonce.
    void takeReply(const wire::Reply& reply, uint32_t ip, uint16_t port);
    // A reply the listed host gave at a join.
    void takeListedAnswer(const wire::Reply& reply, uint32_t ip, uint16_t port);
    void takeListing(const directory::Listing& listing, uint32_t directoryIp, uint16_t directoryPort);
    // The datagrams waiting on the enumeration socket, each to heard.
    template <typename Heard>
    void collect(Heard heard);
    void sendDueQueries();
    void serviceDirectory();
    // Drops the sessions no source reported lately; the rest, in instance order.
    std::vector<const KnownSession*> fresh();
    // The sockets to wait on (-1: none), SOURCE_SOCKETS of them.
    static constexpr size_t SOURCE_SOCKETS = 2;
    void sockets(int out[SOURCE_SOCKETS]) const;
    void close();

private:
    KnownSession* entryFor(const GUID& instance, size_t bound);
    SourceKind kindOfReplyFrom(uint32_t ip);
};

template <typename Take>
void readWaitingDatagrams(int fd, int limit, Take take, size_t bufferBytes) {
    uint8_t buffer[2048];
    const size_t room = bufferBytes < sizeof buffer ? bufferBytes : sizeof buffer;
    for (int i = 0; i < limit; ++i) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = recvfrom(fd, buffer, room, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) break;
        take(buffer, size_t(n), from.sin_addr.s_addr, ntohs(from.sin_port));
    }
}

template <typename Heard>
void SessionSources::collect(Heard heard) {
    if (socket < 0) return;
    readWaitingDatagrams(socket, 256, heard);
}

} // namespace kickmere
