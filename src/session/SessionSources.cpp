/*
 * Gathers sessions from query replies and a directory's pages into one table keyed by instance,
 * and works out from an entry how to describe and reach it. startQueries sets up a burst and may
 * start a peer lookup and a directory round. After that, sendDueQueries and serviceDirectory must
 * be called repeatedly, while takeReply and takeListing write what comes back. fresh drops stale
 * entries and returns pointers to the rest. Lookup threads share just a mutex-guarded PeerLookup
 * with this state; the table and sockets have no lock of their own, so calls must not overlap.
 */
#include "session/SessionSources.h"

#include <cstdlib>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <thread>
#include <unistd.h>

#include "session/LobbySettings.h"
#include "session/MatchRoom.h"

namespace kickmere {

namespace {

// The row order decides the order in which foundWaysText names the ways, and kind is the index
// KnownSession::found() uses into heardBy and heardAt.
const SourceKindRow SOURCE_KIND_ROWS[SOURCE_KINDS] = {
    {LOCAL_NETWORK, FOUND_ON_LOCAL_NETWORK, "on the local network"},
    {TYPED_ADDRESS, FOUND_AT_ADDRESS, "at an address"},
    {DIRECTORY, FOUND_THROUGH_DIRECTORY, "through the directory"},
};

} // namespace

// Gives an empty string when no known bit is set. The local network and directory bits together
// give "on the local network and through the directory".
std::string foundWaysText(uint32_t found) {
    std::string text;
    for (const SourceKindRow& row : SOURCE_KIND_ROWS)
        if (found & row.foundBit) text += (text.empty() ? "" : " and ") + std::string(row.foundText);
    return text;
}

// Blocks for as long as the system resolver takes. The first result is used, in network byte
// order, and *ip is left untouched on failure.
bool resolveHost(const std::string& host, uint32_t* ip) {
    addrinfo hints{};
    // Asking for IPv4 alone is what makes the cast of ai_addr to sockaddr_in valid below.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
    *ip = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(result);
    return true;
}

// The caller owns the returned descriptor; -1 means that creating or binding it failed.
int udpSocket(uint16_t bindPort, bool reuse) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    // Without this option the kernel refuses to send to a broadcast address.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Has to come before bind. On Linux it lets several UDP sockets share one port when they all
    // set it.
    if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = socketAddress(htonl(INADDR_ANY), bindPort);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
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
            // An interface without an address has a null ifa_addr, so that is tested before the
            // family is read.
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
    std::string peers, directoryNamed;
    if (const char* env = std::getenv("KICKMERE_PEERS")) peers = env;
    // The provider's address goes in front, so the limit on targets cuts items from the
    // environment first.
    if (!providerAddress.empty() && !namesDirectory(providerAddress, &directoryNamed))
        peers = providerAddress + (peers.empty() ? "" : "," + peers);
    std::vector<std::string> names;
    size_t at = 0;
    // After the last item, at becomes size + 1, which ends the loop. A trailing comma leaves at
    // equal to size and yields one more empty item, which is dropped: "a, ,b," gives "a" and "b".
    while (at <= peers.size() && names.size() < MAX_PEER_TARGETS) {
        size_t comma = peers.find(',', at);
        std::string item = peers.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? peers.size() + 1 : comma + 1;
        // For an item of blanks the search returns npos, so this erases the whole item; the next
        // line then wraps npos + 1 to 0, which is valid on an empty string.
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        if (!item.empty()) names.push_back(item);
    }
    return names;
}

// The detached thread holds its own share of the lookup, so the caller may drop its share at any
// time.
std::shared_ptr<PeerLookup> startPeerLookup(std::vector<std::string> names, uint16_t port) {
    auto lookup = std::make_shared<PeerLookup>();
    // Read on the calling thread, so a later change of peerResolver does not affect a lookup
    // already started.
    bool (*resolve)(const std::string&, uint32_t*) = peerResolver;
    std::thread([lookup, names = std::move(names), port, resolve] {
        for (const std::string& name : names) {
            // Checked between names: a resolve already under way still completes, and its result
            // is still added.
            if (lookup->abandoned) break;
            std::string host;
            uint16_t p = 0;
            uint32_t ip = 0;
            // Resolving happens before the lock is taken, so a slow name does not block those
            // reading found. A port of 0 means none was given, and the default is used.
            if (!splitHostPort(name, &host, &p) || !resolve(host, &ip)) continue;
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->found.push_back(socketAddress(ip, p ? p : port));
        }
        // Set even when no name resolved; DirectoryLister::resolved() relies on it to tell a
        // failed lookup from one still running.
        std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->finished = true;
    }).detach();
    return lookup;
}

// ---- one session --------------------------------------------------------------

void KnownSession::takeAnswer(const wire::Reply& answer, uint32_t fromIp, uint16_t fromPort) {
    // Leaves the heard times alone. A caller that wants the answer to keep the session listed must
    // also call heardFrom.
    answered = true;
    reply = answer;
    ip = fromIp;
    sourcePort = fromPort;
}

void KnownSession::heardFrom(SourceKind kind) {
    heard = heardAt[kind] = Clock::now();
    heardBy[kind] = true;
}

// Ages the sources separately: with a broadcast reply 3000 ms old and a listing 1000 ms old, just
// the directory bit remains.
uint32_t KnownSession::found() const {
    uint32_t bits = 0;
    for (const SourceKindRow& row : SOURCE_KIND_ROWS)
        if (heardBy[row.kind] && elapsedMs(heardAt[row.kind]) <= SESSION_STALE_MS) bits |= row.foundBit;
    return bits;
}

// An answer from the game port came the way the session is reached (a relay
// or a forwarded port may stand between); one from the shared discovery port
// names the game port.
uint16_t KnownSession::joinPort() const {
    if (!answered) return listing.port;
    return reply.viaGamePort ? sourcePort : reply.gamePort;
}

// Because found() drops old bits, a listed session that falls silent nearby goes back to the
// directory's introduction after SESSION_STALE_MS.
bool KnownSession::joinsThroughDirectory() const {
    return listed && !(found() & (FOUND_ON_LOCAL_NETWORK | FOUND_AT_ADDRESS));
}

SessionRoute KnownSession::route() const {
    SessionRoute r;
    r.instance = instance();
    r.found = found();
    r.ip = joinIp();
    r.port = joinPort();
    r.answered = answered;
    // Filled in even when the host has answered, so the route then carries both the answering
    // address and the listed one.
    if (listed) {
        r.directoryIp = directoryIp;
        r.directoryPort = directoryPort;
        r.listedIp = listing.ip;
        r.listedPort = listing.port;
    }
    return r;
}

// The name pointer is valid until this entry takes a new answer or listing, or is erased by
// fresh() or by startQueries for another application.
DPSESSIONDESC2 KnownSession::description() const {
    DPSESSIONDESC2 d;
    d.guidInstance = instance();
    d.user[0] = found();
    if (answered) {
        d.flags = reply.sessionFlags;
        d.guidApplication = reply.application;
        d.maxPlayers = reply.maxPlayers;
        d.currentPlayers = reply.currentPlayers;
        d.sessionName = reply.sessionName.c_str();
        d.user[3] = reply.applicationValue;
        return d;
    }
    // A listing says less than a reply: the room it tells stands for the
    // game's own value, and a session takes as many players as any does.
    d.guidApplication = listing.application;
    d.maxPlayers = MAX_SESSION_PLAYERS;
    d.currentPlayers = listing.players;
    d.sessionName = listing.name.c_str();
    d.user[3] = MATCH_ROOM_TOLD | listing.freeSeats;
    return d;
}

// ---- the directory's list ---------------------------------------------------------

void DirectoryLister::startRound(const GUID& application) {
    if (address.empty() || asking || (roundStarted && elapsedMs(roundAt) < DIRECTORY_ROUND_MS)) return;
    if (!lookup) lookup = startPeerLookup({address}, directory::DEFAULT_DIRECTORY_PORT);
    if (socket < 0) socket = udpSocket(0, false);
    if (socket < 0) return;
    // The token is carried over between rounds for the same application; a change of application
    // starts again with a blank message.
    if (ask.kind != directory::LIST || ask.application != application) {
        ask = directory::Message();
        ask.kind = directory::LIST;
        ask.token = 1; // none yet: the answer is the token to echo
    }
    ask.application = application;
    ask.cursor = 0;
    // Must precede the call to resolved(), which clears it when the lookup has finished with
    // nothing.
    asking = true;
    answered = false;
    roundStarted = true;
    roundAt = Clock::now();
    // Zero also tells service() that the first question is still to be sent, because the name had
    // not resolved yet.
    questions = 0;
    if (resolved()) send();
}

bool DirectoryLister::resolved() {
    if (ip != 0) return true;
    if (!lookup) return false;
    std::lock_guard<std::mutex> lock(lookup->mutex);
    if (lookup->found.empty()) {
        // Never resolved: the round ends unanswered.
        if (lookup->finished) asking = false;
        return false;
    }
    ip = lookup->found.front().sin_addr.s_addr;
    // Kept in host order, since socketAddress converts it again and service() compares it with a
    // converted sender port.
    port = ntohs(lookup->found.front().sin_port);
    return true;
}

// With MAX_DIRECTORY_PAGES at 40, a round sends up to 42 questions, and the 43rd call ends it.
void DirectoryLister::send() {
    // A token that the directory keeps refusing, or a list without end,
    // cannot keep a round going.
    if (++questions > MAX_DIRECTORY_PAGES + 2) {
        asking = false;
        return;
    }
    const std::vector<uint8_t> bytes = directory::encodeDirectory(ask);
    const sockaddr_in to = socketAddress(ip, port);
    // The result is not checked: a question that fails to go out is treated like a lost one, by
    // the timeout in service().
    sendto(socket, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    sentAt = Clock::now();
}

void DirectoryLister::service(SessionSources& sources) {
    if (socket < 0) return;
    readWaitingDatagrams(socket, 64, [&](const uint8_t* data, size_t size, uint32_t fromIp, uint16_t fromPort) {
        directory::Message m;
        // Also drops what is still waiting after the round has ended, including within the same
        // batch.
        if (!asking || fromIp != ip || fromPort != port || !directory::decodeDirectory(data, size, &m)) return;
        answered = true;
        if (m.kind == directory::CHALLENGE) {
            // The cursor is unchanged, so the same page is asked for again with the new token.
            ask.token = m.token;
            send();
        } else if (m.kind == directory::PAGE) {
            for (const directory::Listing& listing : m.sessions) sources.takeListing(listing, ip, port);
            // A cursor of 0 marks the last page; another value is sent back to get the next one.
            ask.cursor = m.cursor;
            if (m.cursor == 0) asking = false;
            else send();
        }
    }, directory::MAX_PAGE_BYTES + 1);
    // Waiting answers were read first, so one that arrived in time is not lost to a late call.
    if (!asking) return;
    if (questions == 0) {
        if (resolved()) send();
    } else if (elapsedMs(sentAt) > DIRECTORY_ANSWER_MS) {
        asking = false; // the pages heard so far stand
    }
}

void DirectoryLister::close() {
    if (socket >= 0) ::close(socket);
    // Makes service() return at once and keeps a second close() from closing a descriptor number
    // that may have been reused.
    socket = -1;
    // A lookup still waiting on the resolver ends by itself.
    if (lookup) lookup->abandoned = true;
}

// ---- every source -----------------------------------------------------------------

void SessionSources::name(const std::string& providerAddress) {
    std::string directoryAt;
    if (namesDirectory(providerAddress, &directoryAt)) {
        directory.address = directoryAt;
        typedAddress.clear();
    } else {
        typedAddress = providerAddress;
    }
}

void SessionSources::startQueries(const GUID& app, std::vector<sockaddr_in> targets, bool everywhere) {
    if (socket < 0) socket = udpSocket(0, false);
    // Entries are not filtered when read, so those of the previous application have to go here.
    if (app != application) sessions.clear();
    application = app;
    queryNonce(); // drawn before any reply can come
    queryTargets = std::move(targets);
    queryPeers = everywhere;
    if (everywhere && !peerLookup) peerLookup = startPeerLookup(namedPeers(typedAddress), discoveryPort());
    Clock::time_point now = Clock::now();
    // Replaces what was left of an earlier burst, so repeated calls do not pile up. The times must
    // ascend, as sendDueQueries looks at the front alone.
    queryDue = {now, now + std::chrono::milliseconds(300), now + std::chrono::milliseconds(600)};
    if (everywhere) directory.startRound(app);
}

// The bound applies to new instances; a known one is still updated when the table is full. At 128
// entries a new listing is refused, while a new reply finds room up to 256.
KnownSession* SessionSources::entryFor(const GUID& instance, size_t bound) {
    if (sessions.size() >= bound && !sessions.count(key(instance))) return nullptr;
    return &sessions[key(instance)];
}

// A reply from an address that was typed was found there; any other came
// through a broadcast.
SourceKind SessionSources::kindOfReplyFrom(uint32_t ip) {
    if (!queryPeers || !peerLookup) return LOCAL_NETWORK;
    std::lock_guard<std::mutex> lock(peerLookup->mutex);
    // Ports are not compared, so a typed host counts as such even if it answers from another port
    // or to a broadcast.
    for (const sockaddr_in& typed : peerLookup->found)
        if (typed.sin_addr.s_addr == ip) return TYPED_ADDRESS;
    return LOCAL_NETWORK;
}

void SessionSources::takeReply(const wire::Reply& reply, uint32_t ip, uint16_t port) {
    // A null application accepts replies for any game.
    if (!application.isNull() && reply.application != application) return;
    KnownSession* known = entryFor(reply.instance, MAX_KNOWN_SESSIONS);
    if (!known) return;
    known->takeAnswer(reply, ip, port);
    known->heardFrom(kindOfReplyFrom(ip));
}

// Neither adds an entry nor counts as hearing from a source, so a join's answer does not prolong
// the session's life or change its ways.
void SessionSources::takeListedAnswer(const wire::Reply& reply, uint32_t ip, uint16_t port) {
    auto found = sessions.find(key(reply.instance));
    if (found != sessions.end()) found->second.takeAnswer(reply, ip, port);
}

// Leaves an earlier answer in place, and description() and joinPort() go on preferring it.
void SessionSources::takeListing(const directory::Listing& listing, uint32_t directoryIp, uint16_t directoryPort) {
    KnownSession* known = entryFor(listing.instance, MAX_LISTED_SESSIONS);
    if (!known) return;
    known->listed = true;
    known->listing = listing;
    known->directoryIp = directoryIp;
    known->directoryPort = directoryPort;
    known->heardFrom(DIRECTORY);
}

void SessionSources::sendDueQueries() {
    if (socket < 0 || queryDue.empty() || Clock::now() < queryDue.front()) return;
    // One query is used up per call, so a late caller sends the overdue ones over several calls.
    queryDue.erase(queryDue.begin());
    wire::Query query;
    query.nonce = nonce;
    query.application = application;
    std::vector<uint8_t> bytes = wire::encodeQuery(query);
    // Works on a copy, so the peers are not added to queryTargets again at each query, and the
    // lock is released before sending. Peers that resolve during a burst join its later queries.
    std::vector<sockaddr_in> targets = queryTargets;
    if (queryPeers && peerLookup) {
        std::lock_guard<std::mutex> lock(peerLookup->mutex);
        targets.insert(targets.end(), peerLookup->found.begin(), peerLookup->found.end());
    }
    for (const sockaddr_in& target : targets)
        sendto(socket, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&target),
               sizeof target); // unreachable nets are fine
}

void SessionSources::serviceDirectory() { directory.service(*this); }

// The pointers lead into the table and stay valid while their entries do, since a map does not
// move its elements. An entry exactly SESSION_STALE_MS old is kept.
std::vector<const KnownSession*> SessionSources::fresh() {
    std::vector<const KnownSession*> listed;
    for (auto i = sessions.begin(); i != sessions.end();) {
        if (elapsedMs(i->second.heard) > SESSION_STALE_MS) {
            // erase returns the next entry, so the loop must not advance again on this path.
            i = sessions.erase(i);
            continue;
        }
        listed.push_back(&i->second);
        ++i;
    }
    return listed;
}

void SessionSources::sockets(int out[SOURCE_SOCKETS]) const {
    out[0] = socket;
    out[1] = directory.socket;
}

// The table is left as it is, so pointers from fresh() survive the closing of the sockets.
void SessionSources::close() {
    if (socket >= 0) ::close(socket);
    socket = -1;
    // A lookup still waiting on the resolver ends by itself, without asking for more.
    if (peerLookup) peerLookup->abandoned = true;
    directory.close();
}

} // namespace kickmere
