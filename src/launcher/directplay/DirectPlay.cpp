// The session object: one network thread per object owns the sockets; every
// ENet call, from any thread, is made under the object's one network mutex.
#include "launcher/directplay/DirectPlay.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <enet/enet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <map>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "launcher/directplay/LobbySettings.h"
#include "launcher/directplay/Wire.h"

namespace kickmere {

namespace {

using Clock = std::chrono::steady_clock;

// Peer slots ENet sets aside when the host is created. Each connection takes one, strangers that
// have not introduced themselves included.
constexpr size_t PEER_SLOTS = 16;
// Both ends of a connection ask for the same three channels. ENet keeps order within a channel
// only, so a lost guaranteed message does not hold up control traffic.
constexpr size_t CHANNELS = 3;
constexpr uint8_t CHANNEL_CONTROL = 0;
constexpr uint8_t CHANNEL_UNRELIABLE = 1;
constexpr uint8_t CHANNEL_GUARANTEED = 2;
constexpr size_t MAX_PACKET = 64 * 1024;
// An unguaranteed message above this size is sent with ENet's unreliable-fragment flag. Without
// the flag ENet would send the pieces reliably.
constexpr uint32_t MAX_UNFRAGMENTED = 1372;
// The longest sleep of the network thread. It also bounds how late timed work such as resends,
// pings and due queries can start when no datagram arrives.
constexpr int POLL_MS = 5;
constexpr int SPIN_US = 200;
constexpr int JOIN_TIMEOUT_MS = 4000;
constexpr int MESH_TIMEOUT_MS = 3000;
constexpr int HELLO_TIMEOUT_MS = 4000;   // a connection that never says who it is
constexpr int CLOSE_LINGER_MS = 300;
constexpr int SESSION_STALE_MS = 2500;   // a session not heard of for this long is gone
constexpr int DEFAULT_ENUM_MS = 1000;
// The queue limits for game data, in messages and in payload bytes. System notices may fill the
// queue to twice these figures, see push.
constexpr size_t MAX_QUEUE_MESSAGES = 8192;
constexpr size_t MAX_QUEUE_BYTES = 16u << 20;
constexpr size_t MAX_PEER_TARGETS = 32;

std::once_flag enetStarted;

// Repeats until all four bytes have been delivered, so an interrupted call cannot leave a
// half-filled value.
uint32_t random32() {
    uint32_t v = 0;
    while (getrandom(&v, sizeof v, 0) != sizeof v) {}
    return v;
}

uint64_t random64() { return uint64_t(random32()) << 32 | random32(); }

int elapsedMs(Clock::time_point since) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

bool isLoopback(uint32_t ipNetworkOrder) { return (ntohl(ipNetworkOrder) >> 24) == 127; }

// The address is taken in network order, as the resolver and ENet hand it over, but the port in
// host order; it is converted here.
sockaddr_in socketAddress(uint32_t ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = ip;
    a.sin_port = htons(port);
    return a;
}

// Takes the first IPv4 address of the name. The lookup can block for seconds, so callers do it
// before they take the network mutex.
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

// Returns a non-blocking socket that may send broadcasts, or -1. Port 0 lets the system choose a
// free one.
int udpSocket(uint16_t bindPort, bool reuse) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Lets several games on one machine bind the same discovery port. A broadcast then reaches all
    // of them, while a datagram to a single address reaches just one.
    if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = socketAddress(htonl(INADDR_ANY), bindPort);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Where a discovery query goes: broadcast on every network, this machine's
// loopback broadcast (reaches every session here) and the named peers.
std::vector<sockaddr_in> discoveryTargets(const std::string& providerAddress) {
    std::vector<sockaddr_in> targets;
    uint16_t port = discoveryPort();
    targets.push_back(socketAddress(htonl(INADDR_BROADCAST), port));
    targets.push_back(socketAddress(htonl(0x7FFFFFFF), port));
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            // An interface without an address is listed with a null ifa_addr, so that has to be
            // tested before the family is read.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
            if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST)) continue;
            uint32_t addr = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
            uint32_t mask = reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
            targets.push_back(socketAddress((addr & mask) | ~mask, port));
        }
        freeifaddrs(list);
    }
    std::string peers;
    if (const char* env = std::getenv("KICKMERE_PEERS")) peers = env;
    // The address chosen for the provider goes first, so the limit on named peers cuts off entries
    // from the environment before it.
    if (!providerAddress.empty()) peers = providerAddress + (peers.empty() ? "" : "," + peers);
    size_t at = 0, named = 0;
    // Walks the comma-separated list. After the last item the position is set one past the end,
    // which stops the loop; an empty list makes one pass with an empty item that is skipped.
    while (at <= peers.size() && named < MAX_PEER_TARGETS) {
        size_t comma = peers.find(',', at);
        std::string item = peers.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? peers.size() + 1 : comma + 1;
        // An item of blanks alone becomes empty here, because a search that finds nothing returns
        // npos and the erase then takes the whole string.
        item.erase(0, item.find_first_not_of(" \t"));
        item.erase(item.find_last_not_of(" \t") + 1);
        std::string host;
        uint16_t p = 0;
        uint32_t ip = 0;
        // An entry that does not parse or resolve is passed over and does not count towards the
        // limit.
        if (item.empty() || !splitHostPort(item, &host, &p) || !resolveHost(host, &ip)) continue;
        targets.push_back(socketAddress(ip, p ? p : port));
        ++named;
    }
    return targets;
}

// A connect on the session's game port must carry the session token as its
// connect data; anything else that would claim a peer slot is dropped unseen.
bool isForgedConnect(const uint8_t* data, size_t size, uint32_t token) {
    // The smallest header is the two-byte peer field. The two bytes of sent time after it are
    // optional, hence the subtraction.
    if (size < sizeof(ENetProtocolHeader) - 2) return true;
    uint16_t peerField = uint16_t(data[0] << 8 | data[1]);
    // A sender without a peer slot yet puts the maximum ID in this field. Other datagrams belong
    // to an existing connection and are left for ENet to check.
    if ((peerField & ENET_PROTOCOL_MAXIMUM_PEER_ID) != ENET_PROTOCOL_MAXIMUM_PEER_ID) return false;
    // The command starts after the peer field, and two bytes later when the header also carries a
    // sent time.
    size_t header = (peerField & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
    // Makes sure that the whole connect command is present before its fields are read below.
    if (size < header + sizeof(ENetProtocolConnect)) return true;
    const uint8_t* command = data + header;
    if ((command[0] & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT) return true;
    uint32_t connectData;
    // Copied bytewise because the command may sit at an unaligned address. ENet carries the
    // connect data in network order, so it is converted before the comparison.
    std::memcpy(&connectData, command + offsetof(ENetProtocolConnect, data), 4);
    return ntohl(connectData) != token;
}

// One entry of the receive queue. System messages keep from at 0. Their name is stored as offsets,
// since its final address is known only when Receive copies the bytes into the caller's buffer.
struct Message {
    DPID from = 0;
    DPID to = 0;
    std::vector<uint8_t> bytes;
    size_t nameOffset = 0;      // system messages: where the DPNAME sits, or 0
    size_t shortNameOffset = 0; // and where its short name's text starts, or 0
};

// Another machine in the session. It can be a member without having a player: hasPlayer follows
// its PLAYER_CREATED and PLAYER_DESTROYED messages.
struct Member {
    DPID id = 0;
    ENetPeer* peer = nullptr;
    bool hasPlayer = false;
    std::string name;
};

// A session that answered a query. The address and source port tell where the answer came from;
// the port to connect to is reply.gamePort, which can differ from the source port.
struct KnownSession {
    wire::Reply reply;
    uint32_t ip = 0;
    uint16_t sourcePort = 0;
    Clock::time_point heard;
};

// openJoin moves from Idle to Connecting and waits. The network thread sets one of the three
// outcomes, and openJoin goes back to Idle once it has read it.
enum class JoinState { Idle, Connecting, Accepted, Refused, Failed };

// ENet's intercept callback receives the host but no user pointer. This names the object whose
// host the current thread is servicing, and it is null at other times.
thread_local DirectPlay::Impl* servicing = nullptr;

} // namespace

// Where both mutexes are needed, net is taken first and queueMutex second; taking them the other
// way round could deadlock. Receive needs queueMutex alone, so reading messages does not wait for
// network work.
struct DirectPlay::Impl {
    // Everything below up to the queue is guarded by `net`.
    std::mutex net;
    // Signalled by the network thread when a join or the membership moves on. openJoin and
    // closeSession wait on it, which releases net so that the thread can work meanwhile.
    std::condition_variable netChanged;
    bool initialized = false;
    std::string providerAddress;

    // Exists from the start of a join, before open is true, which is why Open tests both.
    ENetHost* host = nullptr;
    int discoverySocket = -1; // answers queries while this machine hosts
    int enumSocket = -1;      // sends queries and collects replies

    bool open = false;
    bool isHost = false;
    // True while closeSession waits for its peers. In that time no one is admitted, no query is
    // answered, no departure is reported and this machine does not take over as host.
    bool closing = false;
    DPID localId = 0;
    DPID hostId = 0;
    // The next ID to hand out as host. Members also keep it above the IDs they learn of, so a
    // machine that takes over does not give out one of those again.
    DPID nextId = 1;
    // Shared by all machines of the session. It travels in discovery replies and is sent back as
    // connect data, which isForgedConnect compares.
    uint32_t token = 0;
    GUID instance;
    GUID application;
    uint32_t maxPlayers = MAX_SESSION_PLAYERS;
    uint32_t sessionFlags = 0;
    std::string sessionName;

    std::map<DPID, Member> members;                         // other machines
    // The reverse of members. The two must change together, since handlers find the sender here
    // and then index members with the result.
    std::map<ENetPeer*, DPID> memberOfPeer;
    std::map<ENetPeer*, Clock::time_point> strangers;       // connected, not yet introduced
    std::map<ENetPeer*, wire::Control> earlyHellos;         // hello before the host's word
    // Joiners the host has announced: the ID, the ticket to show and the time of the announcement.
    std::map<DPID, std::pair<uint64_t, Clock::time_point>> expected;
    std::map<ENetPeer*, DPID> meshing;                      // our connects to members
    JoinState joinState = JoinState::Idle;
    int32_t joinCode = 0;
    ENetPeer* hostPeer = nullptr;
    // Given to this machine by the host at its own join and shown to the other members in HELLO.
    uint64_t ticket = 0;

    bool hasPlayer = false;
    std::string playerName;
    // Unlike its neighbours this is guarded by queueMutex, because push reads it together with the
    // queue.
    Event* receiveEvent = nullptr;

    std::map<std::vector<uint8_t>, KnownSession> sessions;  // by instance GUID
    // The times of the queries still to be sent, earliest first. Empty means that the burst is
    // over.
    std::vector<Clock::time_point> queryDue;
    std::vector<sockaddr_in> queryTargets;
    GUID enumApplication;
    // Sent in each query and repeated in the replies, so answers meant for someone else can be
    // told apart. 0 means not chosen yet.
    uint32_t enumNonce = 0;

    std::mutex queueMutex;
    std::deque<Message> queue;
    // The sum of the payload sizes in queue. Each push, pop and clear has to keep it in step.
    size_t queuedBytes = 0;

    std::thread thread;
    std::atomic<bool> stopping{false};
    Clock::time_point lastTraffic;

    // ---- thread ------------------------------------------------------------
    void start() {
        thread = std::thread([this] { run(); });
    }

    // The network thread's loop. It copies the descriptors under the mutex but polls without it,
    // so that game calls are not held up while the thread sleeps.
    void run() {
        while (!stopping.load()) {
            pollfd fds[3];
            nfds_t count = 0;
            {
                std::lock_guard<std::mutex> lock(net);
                if (host) fds[count++] = {host->socket, POLLIN, 0};
                if (discoverySocket >= 0) fds[count++] = {discoverySocket, POLLIN, 0};
                if (enumSocket >= 0) fds[count++] = {enumSocket, POLLIN, 0};
            }
            // Right after traffic the next datagram is usually close behind (a
            // reply, the rest of a burst): keep checking for a moment rather than
            // paying for a wake-up from sleep.
            bool recent = Clock::now() - lastTraffic < std::chrono::microseconds(SPIN_US);
            // With no sockets open this is a plain sleep of POLL_MS.
            int ready = poll(fds, count, recent ? 0 : POLL_MS);
            // While spinning, an empty poll skips the service step and gives up the processor.
            // Once SPIN_US has passed without traffic, the next poll sleeps again.
            if (ready == 0 && recent) {
                std::this_thread::yield();
                continue;
            }
            std::lock_guard<std::mutex> lock(net);
            // Also runs when the poll timed out, because resends, pings, timeouts and query bursts
            // depend on the clock and not on arriving data.
            serviceLocked();
            if (ready > 0) lastTraffic = Clock::now();
        }
    }

    void serviceLocked() {
        if (host) {
            servicing = this;
            ENetEvent event;
            while (host && enet_host_service(host, &event, 0) > 0) handleEvent(event);
            servicing = nullptr;
            dropSilentStrangers();
        }
        answerQueries();
        collectReplies();
        sendDueQueries();
    }

    // ---- ENet --------------------------------------------------------------
    static int ENET_CALLBACK intercept(ENetHost* h, ENetEvent* event) {
        // ENet calls this for each datagram before parsing it. Returning 1 means it has been dealt
        // with and goes no further; 0 lets ENet process it.
        Impl* self = servicing;
        if (!self) return 0;
        // A query sent straight to the game port is answered from that same socket, so a session
        // can be found there as well as on the discovery port.
        if (wire::looksLikeQuery(h->receivedData, h->receivedDataLength)) {
            self->answerQuery(h->socket, h->receivedData, h->receivedDataLength, h->receivedAddress.host,
                              h->receivedAddress.port);
            return 1;
        }
        return isForgedConnect(h->receivedData, h->receivedDataLength, self->token) ? 1 : 0;
    }

    bool createHost() {
        ENetAddress address;
        address.host = ENET_HOST_ANY;
        address.port = 0;
        // A host may be asked for a fixed game port (firewalls); joiners use any.
        if (const char* env = std::getenv("KICKMERE_GAME_PORT")) {
            long p = std::strtol(env, nullptr, 10);
            // Depends on isHost, so openCreate sets that before it calls this.
            if (p > 0 && p < 65536 && isHost) address.port = uint16_t(p);
        }
        host = enet_host_create(&address, PEER_SLOTS, CHANNELS, 0, 0);
        if (!host) return false;
        host->maximumPacketSize = MAX_PACKET;
        host->intercept = &Impl::intercept;
        return true;
    }

    // Peers live inside the ENet host, so every map that holds a peer pointer has to be emptied
    // along with it. The search socket and the found sessions stay, so another join can follow.
    void destroyHost() {
        if (host) enet_host_destroy(host);
        host = nullptr;
        members.clear();
        memberOfPeer.clear();
        strangers.clear();
        earlyHellos.clear();
        expected.clear();
        meshing.clear();
        hostPeer = nullptr;
        if (discoverySocket >= 0) close(discoverySocket);
        discoverySocket = -1;
    }

    // A peer that stops answering is given up after one to two seconds. The quarter-second pings
    // give ENet something to miss even when the game sends nothing.
    static void tunePeer(ENetPeer* peer) {
        enet_peer_timeout(peer, 0, 1000, 2000);
        enet_peer_ping_interval(peer, 250);
    }

    // Only once connected: the connect handshake checks that the throttle
    // settings it carried are unchanged.
    static void disableThrottle(ENetPeer* peer) { enet_peer_throttle_configure(peer, 5000, 2, 0); }

    // Only starts the connect; the result arrives later as an event. Returns null when no peer
    // slot is free. The token must be set first, as the other end checks it.
    ENetPeer* connectTo(uint32_t ip, uint16_t port) {
        ENetAddress address;
        address.host = ip;
        address.port = port;
        ENetPeer* peer = enet_host_connect(host, &address, CHANNELS, token);
        if (peer) tunePeer(peer);
        return peer;
    }

    void sendControl(ENetPeer* peer, const wire::Control& message) {
        std::vector<uint8_t> bytes = wire::encodeControl(message);
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        // ENet takes over the packet only when the send succeeds; otherwise it still belongs to
        // this function and must be destroyed here.
        if (packet && enet_peer_send(peer, CHANNEL_CONTROL, packet) != 0) enet_packet_destroy(packet);
    }

    void broadcastControl(const wire::Control& message) {
        for (auto& entry : members)
            if (entry.second.peer) sendControl(entry.second.peer, message);
        // Sends the queued packets at once instead of at the network thread's next turn.
        if (host) enet_host_flush(host);
    }

    void handleEvent(ENetEvent& event) {
        switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            disableThrottle(event.peer);
            // Three kinds of connection end up here: ours to the host, which asks to join; ours to
            // a member, which introduces itself with the ticket; and incoming ones, which have to
            // speak first.
            if (event.peer == hostPeer) {
                wire::Control request;
                request.kind = wire::JOIN_REQUEST;
                sendControl(hostPeer, request);
            } else if (meshing.count(event.peer)) {
                wire::Control hello;
                hello.kind = wire::HELLO;
                hello.id = localId;
                hello.ticket = ticket;
                sendControl(event.peer, hello);
            } else {
                // Peers we connect to were tuned in connectTo; an incoming one gets the same
                // timeouts here.
                tunePeer(event.peer);
                strangers[event.peer] = Clock::now();
            }
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            handlePacket(event.peer, event.channelID, event.packet->data, event.packet->dataLength);
            // A received packet belongs to the receiver, so handlers must copy whatever they want
            // to keep.
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            peerGone(event.peer);
            break;
        case ENET_EVENT_TYPE_NONE:
            break;
        }
    }

    // Forgets the peer everywhere. ENet reuses its slot, and a leftover pointer would make the
    // next connection there look like this one.
    void peerGone(ENetPeer* peer) {
        strangers.erase(peer);
        earlyHellos.erase(peer);
        meshing.erase(peer);
        if (peer == hostPeer) {
            hostPeer = nullptr;
            // Only a join still under way fails. After a refusal the host hangs up too, and the
            // Refused state with its code must survive that.
            if (joinState == JoinState::Connecting) joinState = JoinState::Failed;
            netChanged.notify_all();
        }
        auto found = memberOfPeer.find(peer);
        if (found == memberOfPeer.end()) return;
        // The ID is copied out because erasing the entry invalidates the iterator.
        DPID id = found->second;
        memberOfPeer.erase(found);
        removeMember(id);
        netChanged.notify_all();
    }

    void dropSilentStrangers() {
        for (auto i = strangers.begin(); i != strangers.end();) {
            if (elapsedMs(i->second) > HELLO_TIMEOUT_MS) {
                // A reset raises no disconnect event, so peerGone does not run and the maps are
                // cleaned up here.
                enet_peer_reset(i->first);
                earlyHellos.erase(i->first);
                i = strangers.erase(i);
            } else {
                ++i;
            }
        }
        for (auto i = expected.begin(); i != expected.end();) {
            // An announced joiner has 8000 ms to say hello. After that its place is free again, as
            // admit counts announced joiners too.
            if (elapsedMs(i->second.second) > 2 * HELLO_TIMEOUT_MS) i = expected.erase(i);
            else ++i;
        }
    }

    void handlePacket(ENetPeer* peer, uint8_t channel, const uint8_t* data, size_t size) {
        if (channel == CHANNEL_CONTROL) {
            wire::Control message;
            // A control message that does not decode is dropped without an answer.
            if (wire::decodeControl(data, size, &message)) handleControl(peer, message);
            return;
        }
        if (channel != CHANNEL_UNRELIABLE && channel != CHANNEL_GUARANTEED) return;
        auto found = memberOfPeer.find(peer);
        // The sender is the connection's member, never anything the payload says.
        if (found == memberOfPeer.end() || !hasPlayer || size > MAX_MESSAGE_SIZE) return;
        Member& sender = members[found->second];
        // A member without a player cannot send game messages; this covers data that arrives after
        // its player was destroyed.
        if (!sender.hasPlayer) return;
        Message m;
        m.from = sender.id;
        m.to = localId;
        m.bytes.assign(data, data + size);
        push(std::move(m), false);
    }

    void handleControl(ENetPeer* peer, const wire::Control& m) {
        auto known = memberOfPeer.find(peer);
        // 0 stands for a connection that is not a member. The messages reserved for members test
        // for it before they index the map.
        DPID from = known == memberOfPeer.end() ? 0 : known->second;
        switch (m.kind) {
        case wire::JOIN_REQUEST:
            // admit takes the peer out of the strangers, so a second request on the same
            // connection has no effect.
            if (strangers.count(peer)) admit(peer);
            break;
        case wire::JOIN_ACCEPT:
            if (peer == hostPeer && joinState == JoinState::Connecting) accepted(m);
            break;
        case wire::JOIN_REFUSE:
            if (peer == hostPeer && joinState == JoinState::Connecting) {
                joinState = JoinState::Refused;
                joinCode = m.code;
                netChanged.notify_all();
            }
            break;
        case wire::EXPECT:
            // Only the current host may announce joiners; otherwise any member could let others
            // in.
            if (from != 0 && from == hostId) {
                expected[m.id] = {m.ticket, Clock::now()};
                // The joiner's hello and the host's word travel over different connections and can
                // arrive in either order. A hello that came first has been waiting here.
                for (auto i = earlyHellos.begin(); i != earlyHellos.end(); ++i) {
                    if (i->second.id == m.id) {
                        // Both are copied before the entry is erased. The loop has to end
                        // afterwards, since its iterator is no longer valid.
                        ENetPeer* early = i->first;
                        wire::Control hello = i->second;
                        earlyHellos.erase(i);
                        greet(early, hello);
                        break;
                    }
                }
            }
            break;
        case wire::HELLO:
            if (strangers.count(peer)) {
                if (expected.count(m.id)) greet(peer, m);
                else earlyHellos[peer] = m;
            }
            break;
        case wire::HELLO_ACK: {
            auto meshed = meshing.find(peer);
            // Accepted only from a connection we opened ourselves, and only with the ID we opened
            // it for.
            if (meshed == meshing.end() || meshed->second != m.id) break;
            meshing.erase(meshed);
            Member& member = members[m.id];
            member.id = m.id;
            member.peer = peer;
            // The member's own word on its player is fresher than the list the host sent when we
            // joined.
            member.hasPlayer = m.hasPlayer;
            member.name = m.name;
            memberOfPeer[peer] = m.id;
            netChanged.notify_all();
            break;
        }
        case wire::PLAYER_CREATED:
            // A repeated message changes nothing, so the game sees one notice per player. Without
            // a local player the state is kept but no notice is queued.
            if (from != 0 && !members[from].hasPlayer) {
                members[from].hasPlayer = true;
                members[from].name = m.name;
                if (hasPlayer) pushCreated(from, m.name);
            }
            break;
        case wire::PLAYER_DESTROYED:
            if (from != 0 && members[from].hasPlayer) {
                members[from].hasPlayer = false;
                if (hasPlayer) pushDestroyed(from, members[from].name);
            }
            break;
        case wire::HOST_ANNOUNCE:
            // The claim counts only if the sender has the lowest ID among the members known here.
            // While the old host is still listed it is ignored, and removeMember makes the same
            // choice later.
            if (from != 0 && from == lowestId()) hostId = from;
            break;
        }
    }

    // Counts this machine too, with or without a player.
    size_t machineCount() const { return members.size() + 1; }

    DPID lowestId() const {
        // A machine that is closing leaves itself out. With local ID 3 and members 2 and 5 the
        // result is 2.
        DPID lowest = closing ? 0 : localId;
        for (auto& entry : members)
            if (lowest == 0 || entry.first < lowest) lowest = entry.first;
        return lowest;
    }

    // Host side: a new machine asks to join.
    void admit(ENetPeer* peer) {
        strangers.erase(peer);
        // Places promised to announced joiners count as taken. With maxPlayers 4, three machines
        // and no announcement let one more in; three machines and one announcement do not.
        if (!isHost || closing || machineCount() + expected.size() >= maxPlayers) {
            wire::Control refuse;
            refuse.kind = wire::JOIN_REFUSE;
            refuse.code = isHost && !closing ? DPERR_SESSIONFULL : DPERR_ACCESSDENIED;
            sendControl(peer, refuse);
            // Unlike an immediate disconnect, this first delivers the queued refusal, so the
            // joiner learns the reason.
            enet_peer_disconnect_later(peer, 0);
            return;
        }
        DPID id = nextId++;
        // The joiner and the members get the same random number. Showing it later proves that a
        // hello comes from the machine the host admitted.
        uint64_t joinTicket = random64();
        wire::Control accept;
        accept.kind = wire::JOIN_ACCEPT;
        accept.id = id;
        accept.hostId = localId;
        accept.maxPlayers = maxPlayers;
        accept.sessionFlags = sessionFlags;
        accept.ticket = joinTicket;
        accept.name = sessionName;
        accept.instance = instance;
        accept.application = application;
        bool joinerIsLocal = isLoopback(peer->address.host);
        // The host's own entry carries no address; the joiner recognises it by ID and uses the
        // connection it already has.
        wire::Member self;
        self.id = localId;
        self.ip = 0;
        self.port = 0;
        self.hasPlayer = hasPlayer;
        self.name = playerName;
        accept.members.push_back(self);
        wire::Control expect;
        expect.kind = wire::EXPECT;
        expect.id = id;
        expect.ticket = joinTicket;
        for (auto& entry : members) {
            const Member& member = entry.second;
            if (!member.peer) continue;
            wire::Member listed;
            listed.id = member.id;
            // A machine that reached this host over loopback shares its address:
            // the joiner knows that address as the one it connected to.
            listed.ip = isLoopback(member.peer->address.host) && !joinerIsLocal ? 0 : member.peer->address.host;
            listed.port = member.peer->address.port;
            listed.hasPlayer = member.hasPlayer;
            listed.name = member.name;
            accept.members.push_back(listed);
            // Goes out to each member before the joiner is told whom to connect to, which makes an
            // early hello less likely but not impossible.
            sendControl(member.peer, expect);
        }
        sendControl(peer, accept);
        // Added after the loop, so that the joiner is neither in its own list nor told to expect
        // itself. It counts as having no player until it reports one.
        Member joiner;
        joiner.id = id;
        joiner.peer = peer;
        members[id] = joiner;
        memberOfPeer[peer] = id;
        enet_host_flush(host);
    }

    // Joiner side: the host let us in; meet every other member.
    void accepted(const wire::Control& m) {
        localId = m.id;
        hostId = m.hostId;
        maxPlayers = m.maxPlayers;
        sessionFlags = m.sessionFlags;
        sessionName = m.name;
        instance = m.instance;
        application = m.application;
        ticket = m.ticket;
        // Raised past our own ID and, below, past each listed one. With own ID 5 and members 1 and
        // 3 the next ID is 6.
        nextId = std::max(nextId, localId + 1);
        for (const wire::Member& listed : m.members) {
            nextId = std::max(nextId, listed.id + 1);
            if (listed.id == hostId) {
                Member& h = members[hostId];
                h.id = hostId;
                h.peer = hostPeer;
                h.hasPlayer = listed.hasPlayer;
                h.name = listed.name;
                // The host becomes an ordinary member on the existing connection, so its messages
                // and its departure are handled like those of the others.
                memberOfPeer[hostPeer] = hostId;
                continue;
            }
            // Without a port there is nothing to connect to, so such an entry is skipped.
            if (listed.id == localId || listed.port == 0) continue;
            // Address 0 means the member runs on the host's machine, so the address that reached
            // the host reaches it too.
            uint32_t ip = listed.ip ? listed.ip : hostPeer->address.host;
            ENetPeer* peer = connectTo(ip, listed.port);
            // The hello follows once the connection stands. A member for which no peer slot was
            // free is left out.
            if (peer) meshing[peer] = listed.id;
        }
        // Lets openJoin continue; it then waits for the connections started above.
        joinState = JoinState::Accepted;
        netChanged.notify_all();
    }

    // Member side: a joiner the host announced says hello.
    void greet(ENetPeer* peer, const wire::Control& hello) {
        auto found = expected.find(hello.id);
        // Turned away when the ID was not announced, the ticket differs or the ID is already a
        // member.
        if (found == expected.end() || found->second.first != hello.ticket || members.count(hello.id)) {
            enet_peer_disconnect_later(peer, 0);
            strangers.erase(peer);
            return;
        }
        // An announcement serves for one hello; a repeated one finds nothing and is turned away.
        expected.erase(found);
        strangers.erase(peer);
        Member member;
        member.id = hello.id;
        member.peer = peer;
        members[hello.id] = member;
        memberOfPeer[peer] = hello.id;
        nextId = std::max(nextId, hello.id + 1);
        wire::Control ack;
        ack.kind = wire::HELLO_ACK;
        ack.id = localId;
        // Tells the joiner about our player, which may have been created after the host put its
        // list together.
        ack.hasPlayer = hasPlayer;
        ack.name = playerName;
        sendControl(peer, ack);
        enet_host_flush(host);
    }

    void removeMember(DPID id) {
        auto found = members.find(id);
        if (found == members.end()) return;
        Member gone = found->second;
        // Erased before lowestId runs below, so that a departed host cannot be chosen again.
        members.erase(found);
        if (gone.hasPlayer && hasPlayer && !closing) pushDestroyed(id, gone.name);
        if (id != hostId || closing) return;
        // Without migration the session goes on among the remaining members, but it has no host
        // and takes no new machines.
        if (!(sessionFlags & DPSESSION_MIGRATEHOST)) {
            hostId = 0;
            return;
        }
        // Each machine works this out for itself, without a vote. If 2, 3 and 5 remain, those with
        // the same list all arrive at 2.
        hostId = lowestId();
        if (hostId == localId) becomeHost();
    }

    void becomeHost() {
        isHost = true;
        // From now on this machine answers queries. Its ENet host keeps its port, so existing
        // connections are untouched.
        openDiscovery();
        wire::Control announce;
        announce.kind = wire::HOST_ANNOUNCE;
        broadcastControl(announce);
        if (hasPlayer) {
            Message m;
            DPMSG_HOST host{DPSYS_HOST};
            m.bytes.resize(sizeof host);
            std::memcpy(m.bytes.data(), &host, sizeof host);
            m.to = localId;
            push(std::move(m), true);
        }
    }

    void openDiscovery() {
        // Does nothing when the socket is already open. If it cannot be opened the session still
        // runs and can be found through its game port.
        if (discoverySocket < 0) discoverySocket = udpSocket(discoveryPort(), true);
    }

    // ---- discovery ---------------------------------------------------------
    void answerQuery(int fd, const uint8_t* data, size_t size, uint32_t ip, uint16_t port) {
        // The answer leaves from the socket the query came in on. joinSessionAt relies on this
        // when it compares the reply's source port with the port it asked.
        wire::Query query;
        if (!isHost || closing || !wire::decodeQuery(data, size, &query)) return;
        // A query with a null application GUID asks for sessions of every kind.
        if (!query.application.isNull() && query.application != application) return;
        wire::Reply reply;
        reply.nonce = query.nonce;
        reply.instance = instance;
        reply.application = application;
        reply.gamePort = host ? host->address.port : 0;
        // Limited before it is narrowed to a byte. This counts machines, as admit does, so a
        // machine without a player also makes the session fuller.
        reply.currentPlayers = uint8_t(std::min<size_t>(machineCount(), maxPlayers));
        reply.maxPlayers = uint8_t(maxPlayers);
        reply.sessionFlags = sessionFlags;
        reply.token = token;
        reply.sessionName = sessionName;
        if (reply.gamePort == 0) return;
        std::vector<uint8_t> bytes = wire::encodeReply(reply);
        sockaddr_in to = socketAddress(ip, port);
        sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    void answerQueries() {
        if (discoverySocket < 0) return;
        uint8_t buffer[512];
        // At most 64 datagrams per turn, so that a flood of queries cannot keep the thread here
        // with the mutex held. The rest wait in the socket for the next turn.
        for (int i = 0; i < 64; ++i) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n = recvfrom(discoverySocket, buffer, sizeof buffer, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) break;
            answerQuery(discoverySocket, buffer, size_t(n), from.sin_addr.s_addr, ntohs(from.sin_port));
        }
    }

    void collectReplies() {
        if (enumSocket < 0) return;
        uint8_t buffer[512];
        for (int i = 0; i < 256; ++i) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            ssize_t n = recvfrom(enumSocket, buffer, sizeof buffer, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 0) break;
            wire::Reply reply;
            // Skips datagrams that do not decode and answers to a query that is not ours.
            if (!wire::decodeReply(buffer, size_t(n), &reply) || reply.nonce != enumNonce) continue;
            if (!enumApplication.isNull() && reply.application != enumApplication) continue;
            // At most 256 sessions are remembered. Once full, new ones are ignored, but those
            // already known are still refreshed.
            if (sessions.size() >= 256 && !sessions.count(key(reply.instance))) continue;
            // A session that answers over several networks stays a single entry, and the address
            // of its latest reply is the one used to join.
            KnownSession& known = sessions[key(reply.instance)];
            known.reply = reply;
            known.ip = from.sin_addr.s_addr;
            known.sourcePort = ntohs(from.sin_port);
            known.heard = Clock::now();
        }
    }

    void sendDueQueries() {
        if (enumSocket < 0 || queryDue.empty() || Clock::now() < queryDue.front()) return;
        // Taken off the list before sending, so each due time yields one round of queries even if
        // some targets cannot be reached.
        queryDue.erase(queryDue.begin());
        wire::Query query;
        query.nonce = enumNonce;
        query.application = enumApplication;
        std::vector<uint8_t> bytes = wire::encodeQuery(query);
        for (const sockaddr_in& target : queryTargets)
            sendto(enumSocket, bytes.data(), bytes.size(), MSG_DONTWAIT,
                   reinterpret_cast<const sockaddr*>(&target), sizeof target); // unreachable nets are fine
    }

    static std::vector<uint8_t> key(const GUID& g) { return std::vector<uint8_t>(g.bytes, g.bytes + 16); }

    // Starts a burst of queries (now, +300 ms, +600 ms) with fresh targets.
    void startQueries(const GUID& app, std::vector<sockaddr_in> targets) {
        if (enumSocket < 0) enumSocket = udpSocket(0, false);
        // Sessions of another application would otherwise show up in the new results.
        if (app != enumApplication) sessions.clear();
        enumApplication = app;
        // Setting the lowest bit keeps it from being 0. It then stays the same, so late answers to
        // an earlier burst still count.
        if (enumNonce == 0) enumNonce = random32() | 1;
        queryTargets = std::move(targets);
        Clock::time_point now = Clock::now();
        queryDue = {now, now + std::chrono::milliseconds(300), now + std::chrono::milliseconds(600)};
    }

    // ---- local queue -------------------------------------------------------
    void push(Message m, bool system) {
        Event* event = nullptr;
        {
            std::lock_guard<std::mutex> lock(queueMutex);
            // Notices get room beyond the data's share, so that a flood of data
            // cannot hide a player leaving; they are bounded all the same, as a
            // peer can make them too.
            const size_t share = system ? 2 : 1;
            // Data stops at 8192 messages or 16 MiB, notices at 16384 messages or 32 MiB. A
            // message over the limit is dropped without a word to the sender.
            if (queue.size() >= share * MAX_QUEUE_MESSAGES || queuedBytes + m.bytes.size() > share * MAX_QUEUE_BYTES)
                return;
            queuedBytes += m.bytes.size();
            queue.push_back(std::move(m));
            event = receiveEvent;
        }
        // Set after the queue mutex is released, so that a reader woken by it does not run
        // straight into the lock.
        if (event) event->set();
    }

    // Stores the record followed by the name's text and its terminator. With a record of 40 bytes
    // and the name "Ann", the message has 44 bytes and the text starts at 40.
    template <typename Record>
    void pushNamed(Record record, const std::string& name) {
        Message m;
        m.to = localId;
        m.bytes.resize(sizeof record + name.size() + 1);
        // The pointer is left null in the queue; Receive sets it once the text has its place in
        // the caller's buffer.
        record.name.shortName = nullptr;
        std::memcpy(m.bytes.data(), &record, sizeof record);
        std::memcpy(m.bytes.data() + sizeof record, name.c_str(), name.size() + 1);
        m.nameOffset = offsetof(Record, name);
        // 0 marks an empty name, for which the receiver gets a null pointer instead of an empty
        // text.
        m.shortNameOffset = name.empty() ? 0 : sizeof record;
        push(std::move(m), true);
    }

    void pushCreated(DPID id, const std::string& name) {
        DPMSG_CREATEPLAYERORGROUP record{};
        record.type = DPSYS_CREATEPLAYERORGROUP;
        record.playerType = DPPLAYERTYPE_PLAYER;
        record.id = id;
        // Includes the new player, because the caller marks it as present first.
        record.currentPlayers = uint32_t(playerCount());
        record.name = DPNAME();
        pushNamed(record, name);
    }

    void pushDestroyed(DPID id, const std::string& name) {
        DPMSG_DESTROYPLAYERORGROUP record{};
        record.type = DPSYS_DESTROYPLAYERORGROUP;
        record.playerType = DPPLAYERTYPE_PLAYER;
        record.id = id;
        record.name = DPNAME();
        pushNamed(record, name);
    }

    // Counts players, where machineCount counts machines; the two differ while a machine has
    // joined without creating a player.
    size_t playerCount() const {
        size_t n = hasPlayer ? 1 : 0;
        for (auto& entry : members) n += entry.second.hasPlayer ? 1 : 0;
        return n;
    }

    void clearQueue() {
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.clear();
        queuedBytes = 0;
        // Forgotten together with the messages, so that later pushes do not signal an event the
        // player no longer uses.
        receiveEvent = nullptr;
    }

    // ---- operations --------------------------------------------------------
    int32_t openCreate(const DPSESSIONDESC2& desc) {
        // Held to the end, so the network thread cannot service the new host before its token and
        // IDs are set.
        std::unique_lock<std::mutex> lock(net);
        // Must come before createHost, which allows the configured game port to hosts only.
        isHost = true;
        if (!createHost()) {
            isHost = false;
            return DPERR_CANTCREATESESSION;
        }
        std::string name;
        // Reads at most MAX_NAME_LENGTH characters, so a longer name is cut.
        if (desc.sessionName) name.assign(desc.sessionName, strnlen(desc.sessionName, MAX_NAME_LENGTH));
        sessionName = name;
        instance = GUID::random();
        application = desc.guidApplication;
        // 0 means no wish; that and a figure above the maximum both become the maximum.
        maxPlayers = desc.maxPlayers == 0 || desc.maxPlayers > MAX_SESSION_PLAYERS ? MAX_SESSION_PLAYERS
                                                                                  : desc.maxPlayers;
        sessionFlags = desc.flags;
        token = random32() | 1;
        localId = 1;
        hostId = 1;
        nextId = 2;
        open = true;
        closing = false;
        openDiscovery();
        return DP_OK;
    }

    int32_t openJoin(const DPSESSIONDESC2& desc) {
        std::unique_lock<std::mutex> lock(net);
        // Only a session that has answered a query can be joined, as its address, port and token
        // come from the reply.
        auto found = sessions.find(key(desc.guidInstance));
        if (found == sessions.end()) return DPERR_NOSESSIONS;
        // A copy, because the waits below release the mutex and the network thread may change the
        // map meanwhile.
        KnownSession session = found->second;
        isHost = false;
        if (!createHost()) return DPERR_CANTCREATESESSION;
        // Set before connectTo, which sends it as the connect data.
        token = session.reply.token;
        joinState = JoinState::Connecting;
        hostPeer = connectTo(session.ip, session.reply.gamePort);
        if (!hostPeer) {
            destroyHost();
            return DPERR_CONNECTIONFAILED;
        }
        enet_host_flush(host);
        // The network thread carries out the whole exchange during this wait; the mutex is free
        // until a result or the timeout comes.
        netChanged.wait_for(lock, std::chrono::milliseconds(JOIN_TIMEOUT_MS),
                            [this] { return joinState != JoinState::Connecting; });
        if (joinState != JoinState::Accepted) {
            // A refusal passes on the host's own code; a lost connection and a timeout both count
            // as a failed connection.
            int32_t code = joinState == JoinState::Refused ? joinCode : DPERR_CONNECTIONFAILED;
            joinState = JoinState::Idle;
            destroyHost();
            return code;
        }
        // ENet reuses peer slots: the host's slot must not be taken for the host later.
        hostPeer = nullptr;
        open = true;
        closing = false;
        // Waits until the members have acknowledged, so the caller normally starts with all of
        // them known. Running out of time does not fail the join.
        netChanged.wait_for(lock, std::chrono::milliseconds(MESH_TIMEOUT_MS), [this] { return meshing.empty(); });
        // Members that never answered are left out of this machine's view.
        for (auto& entry : meshing) enet_peer_reset(entry.first);
        meshing.clear();
        joinState = JoinState::Idle;
        return DP_OK;
    }

    int32_t closeSession() {
        std::unique_lock<std::mutex> lock(net);
        if (!open) {
            sessions.clear();
            return DP_OK;
        }
        // Set before the disconnects, so that the departures they cause are not reported to the
        // game and do not make this machine the host.
        closing = true;
        hasPlayer = false;
        {
            std::lock_guard<std::mutex> queueLock(queueMutex);
            receiveEvent = nullptr;
        }
        if (host) {
            // Goes through the slots themselves and not the member map, which also covers
            // strangers and connects still under way.
            for (size_t i = 0; i < host->peerCount; ++i) {
                ENetPeer* peer = &host->peers[i];
                if (peer->state != ENET_PEER_STATE_DISCONNECTED) enet_peer_disconnect(peer, 0);
            }
            enet_host_flush(host);
            // The network thread handles the acknowledgements meanwhile.
            netChanged.wait_for(lock, std::chrono::milliseconds(CLOSE_LINGER_MS),
                                [&] { return members.empty() && strangers.empty(); });
        }
        // Peers that have not acknowledged in time are dropped here; they notice through their own
        // timeouts.
        destroyHost();
        open = false;
        isHost = false;
        closing = false;
        localId = hostId = 0;
        playerName.clear();
        clearQueue();
        return DP_OK;
    }
};

// ---- public operations ------------------------------------------------------

DirectPlay::DirectPlay() : impl(new Impl) {}

// Release has joined the network thread by now. Destroying a thread object that is still joinable
// would end the process.
DirectPlay::~DirectPlay() { delete impl; }

int32_t coInitialize() { return DP_OK; }
void coUninitialize() {}

int32_t createDirectPlay(DirectPlay** out) {
    if (!out) return DPERR_INVALIDPARAMS;
    *out = nullptr;
    bool started = true;
    std::call_once(enetStarted, [&] { started = enet_initialize() == 0; });
    if (!started) return DPERR_GENERIC;
    DirectPlay* object = new (std::nothrow) DirectPlay;
    if (!object) return E_OUTOFMEMORY;
    *out = object;
    return DP_OK;
}

uint16_t discoveryPort() {
    if (const char* env = std::getenv("KICKMERE_DISCOVERY_PORT")) {
        char* end = nullptr;
        long p = std::strtol(env, &end, 10);
        // The whole text must be a number from 1 to 65535. For "4000x" the end pointer stops at
        // the x, so the default applies.
        if (end && *end == '\0' && p > 0 && p < 65536) return uint16_t(p);
    }
    return DEFAULT_DISCOVERY_PORT;
}

int32_t DirectPlay::EnumConnections(const GUID* application, EnumConnectionsCallback callback, void* context,
                                    uint32_t flags) {
    if (!callback) return DPERR_INVALIDPARAMS;
    uint8_t data[MAX_CONNECTION_DATA];
    // The data handed to the callback holds no address; the caller can build its own with one for
    // InitializeConnection.
    uint32_t size = makeConnectionData(nullptr, data, sizeof data);
    DPNAME name;
    name.shortName = DPSP_ENET_NAME;
    callback(&DPSPGUID_ENET, data, size, &name, 0, context);
    return DP_OK;
}

// Does the actual lookup, so it can block as long as resolveHost does. A null address gives false.
bool hostAddressResolves(const char* address) {
    std::string host;
    uint16_t port = 0;
    uint32_t ip = 0;
    return address && splitHostPort(address, &host, &port) && resolveHost(host, &ip);
}

int32_t DirectPlay::InitializeConnection(const void* connection, uint32_t flags) {
    std::string address;
    if (!connection || !parseConnectionData(connection, MAX_CONNECTION_DATA, &address)) return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> lock(impl->net);
    if (impl->initialized) return DPERR_ALREADYINITIALIZED;
    impl->initialized = true;
    impl->providerAddress = address;
    // The thread may start at once, but it waits for the mutex held here before it looks at any
    // socket.
    impl->start();
    return DP_OK;
}

int32_t DirectPlay::EnumSessions(DPSESSIONDESC2* desc, uint32_t timeoutMs, EnumSessionsCallback callback,
                                 void* context, uint32_t flags) {
    if (!desc || !callback) return DPERR_INVALIDPARAMS;
    std::string providerAddress;
    {
        std::lock_guard<std::mutex> lock(impl->net);
        if (!impl->initialized) return DPERR_UNINITIALIZED;
        providerAddress = impl->providerAddress;
    }
    // Done without the mutex, since resolving peer names can take long and would stall the network
    // thread.
    std::vector<sockaddr_in> targets = discoveryTargets(providerAddress);
    {
        std::lock_guard<std::mutex> lock(impl->net);
        impl->startQueries(desc->guidApplication, std::move(targets));
    }
    // An asynchronous call does not wait: it reports what has been heard so far, and a later call
    // picks up the answers to this one's queries.
    if (!(flags & DPENUMSESSIONS_ASYNC))
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs ? timeoutMs : DEFAULT_ENUM_MS));

    // The replies are copied so that the callback runs without the mutex and may call back into
    // this object.
    std::vector<wire::Reply> found;
    {
        std::lock_guard<std::mutex> lock(impl->net);
        for (auto i = impl->sessions.begin(); i != impl->sessions.end();) {
            if (elapsedMs(i->second.heard) > SESSION_STALE_MS) {
                i = impl->sessions.erase(i);
                continue;
            }
            const wire::Reply& r = i->second.reply;
            bool full = r.currentPlayers >= r.maxPlayers;
            if (!(flags & DPENUMSESSIONS_AVAILABLE) || !full) found.push_back(r);
            ++i;
        }
    }
    for (const wire::Reply& r : found) {
        DPSESSIONDESC2 d;
        d.flags = r.sessionFlags;
        d.guidInstance = r.instance;
        d.guidApplication = r.application;
        d.maxPlayers = r.maxPlayers;
        d.currentPlayers = r.currentPlayers;
        // Points into the copied list, so the callback must copy the name if it wants to keep it.
        d.sessionName = r.sessionName.c_str();
        uint32_t timeout = timeoutMs;
        // A callback that returns false ends the enumeration, and the closing call below is left
        // out.
        if (!callback(&d, &timeout, 0, context)) return DP_OK;
    }
    uint32_t timeout = timeoutMs;
    callback(nullptr, &timeout, DPESC_TIMEDOUT, context);
    return DP_OK;
}

int32_t DirectPlay::Open(const DPSESSIONDESC2* desc, uint32_t flags) {
    if (!desc) return DPERR_INVALIDPARAMS;
    {
        std::lock_guard<std::mutex> lock(impl->net);
        if (!impl->initialized) return DPERR_UNINITIALIZED;
        // A join in progress already has a host although open is still false.
        if (impl->open || impl->host) return DPERR_ALREADYINITIALIZED;
    }
    if (flags == DPOPEN_CREATE) return impl->openCreate(*desc);
    if (flags == DPOPEN_JOIN) return impl->openJoin(*desc);
    return DPERR_INVALIDFLAGS;
}

int32_t DirectPlay::CreatePlayer(DPID* id, const DPNAME* name, Event* receiveEvent, const void* data,
                                 uint32_t dataSize, uint32_t flags) {
    if (!id) return DPERR_INVALIDPARAMS;
    std::string shortName;
    if (name && name->shortName) {
        // Looks one character past the limit: a result above the limit means too long, and the
        // name is refused, not cut.
        size_t n = strnlen(name->shortName, MAX_NAME_LENGTH + 1);
        if (n > MAX_NAME_LENGTH) return DPERR_INVALIDPARAMS;
        shortName.assign(name->shortName, n);
    }
    std::lock_guard<std::mutex> lock(impl->net);
    if (!impl->open) return DPERR_NOCONNECTION;
    // One player per machine, which is why the machine's ID serves as the player's ID too.
    if (impl->hasPlayer) return DPERR_CANTCREATEPLAYER;
    {
        std::lock_guard<std::mutex> queueLock(impl->queueMutex);
        impl->receiveEvent = receiveEvent;
    }
    impl->hasPlayer = true;
    impl->playerName = shortName;
    wire::Control created;
    created.kind = wire::PLAYER_CREATED;
    created.name = shortName;
    impl->broadcastControl(created);
    *id = impl->localId;
    return DP_OK;
}

int32_t DirectPlay::DestroyPlayer(DPID id) {
    std::lock_guard<std::mutex> lock(impl->net);
    if (!impl->hasPlayer || id != impl->localId) return DPERR_INVALIDPLAYER;
    wire::Control destroyed;
    destroyed.kind = wire::PLAYER_DESTROYED;
    impl->broadcastControl(destroyed);
    impl->hasPlayer = false;
    impl->playerName.clear();
    // Messages not yet read are thrown away. The machine itself stays in the session and can
    // create a player again.
    impl->clearQueue();
    return DP_OK;
}

int32_t DirectPlay::Send(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size) {
    if (size > MAX_MESSAGE_SIZE) return DPERR_SENDTOOBIG;
    if (!data && size) return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> lock(impl->net);
    if (!impl->open) return DPERR_NOCONNECTION;
    if (!impl->hasPlayer || from != impl->localId) return DPERR_INVALIDPLAYER;
    // A message to oneself goes straight to the queue. One to all players does not come back to
    // the sender, as members holds other machines only.
    if (to == impl->localId) {
        Message m;
        m.from = from;
        m.to = to;
        m.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        impl->push(std::move(m), false);
        return DP_OK;
    }
    bool guaranteed = flags & DPSEND_GUARANTEED;
    // A message of 2000 bytes without guarantee gets the fragment flag, one of 500 bytes none. A
    // guaranteed message of any size is reliable.
    uint32_t packetFlags = guaranteed ? ENET_PACKET_FLAG_RELIABLE
                                      : (size > MAX_UNFRAGMENTED ? ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT : 0);
    uint8_t channel = guaranteed ? CHANNEL_GUARANTEED : CHANNEL_UNRELIABLE;
    std::vector<ENetPeer*> peers;
    for (auto& entry : impl->members) {
        if (!entry.second.hasPlayer || !entry.second.peer) continue;
        if (to == DPID_ALLPLAYERS || to == entry.first) peers.push_back(entry.second.peer);
    }
    // Naming a player who is not there is an error, while sending to all when no one else is there
    // succeeds.
    if (to != DPID_ALLPLAYERS && peers.empty()) return DPERR_INVALIDPLAYER;
    if (peers.empty()) return DP_OK;
    ENetPacket* packet = enet_packet_create(data, size, packetFlags);
    if (!packet) return E_OUTOFMEMORY;
    // All receivers share one packet, on which ENet counts the references.
    for (ENetPeer* peer : peers) enet_peer_send(peer, channel, packet);
    // No references means that no send took the packet, so it is still ours to destroy.
    if (packet->referenceCount == 0) enet_packet_destroy(packet);
    enet_host_flush(impl->host);
    return DP_OK;
}

int32_t DirectPlay::Receive(DPID* from, DPID* to, uint32_t flags, void* data, uint32_t* size) {
    if (!size) return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> lock(impl->queueMutex);
    if (impl->queue.empty()) return DPERR_NOMESSAGES;
    // The message stays at the front until it has been copied out, so a caller told the needed
    // size can try again with a larger buffer.
    Message& m = impl->queue.front();
    uint32_t needed = uint32_t(m.bytes.size());
    // An empty message fits any buffer, none at all included: answering
    // "too small" with a size of 0 would leave it at the front for good.
    if ((!data && needed > 0) || *size < needed) {
        *size = needed;
        return DPERR_BUFFERTOOSMALL;
    }
    uint8_t* out = static_cast<uint8_t*>(data);
    if (needed > 0) std::memcpy(out, m.bytes.data(), needed);
    if (m.nameOffset) {
        // The caller's buffer may be only 2-aligned: set the pointer bytewise.
        const char* shortName = m.shortNameOffset ? reinterpret_cast<const char*>(out + m.shortNameOffset) : nullptr;
        std::memcpy(out + m.nameOffset + offsetof(DPNAME, shortName), &shortName, sizeof shortName);
    }
    if (from) *from = m.from;
    if (to) *to = m.to;
    *size = needed;
    // Read before the pop, as m refers to the entry that is about to go.
    impl->queuedBytes -= m.bytes.size();
    impl->queue.pop_front();
    return DP_OK;
}

int32_t DirectPlay::GetPlayerName(DPID id, void* data, uint32_t* size) {
    if (!size) return DPERR_INVALIDPARAMS;
    std::string name;
    {
        std::lock_guard<std::mutex> lock(impl->net);
        if (impl->hasPlayer && id == impl->localId) {
            name = impl->playerName;
        } else {
            auto found = impl->members.find(id);
            if (found == impl->members.end() || !found->second.hasPlayer) return DPERR_INVALIDPLAYER;
            name = found->second.name;
        }
    }
    // The record and the text lie in one block, so "Ann" needs the record's size plus 4. With null
    // data the caller just learns this size.
    uint32_t needed = uint32_t(sizeof(DPNAME) + name.size() + 1);
    if (!data || *size < needed) {
        *size = needed;
        return DPERR_BUFFERTOOSMALL;
    }
    uint8_t* out = static_cast<uint8_t*>(data);
    DPNAME record;
    record.shortName = name.empty() ? nullptr : reinterpret_cast<const char*>(out + sizeof(DPNAME));
    std::memcpy(out, &record, sizeof record);
    std::memcpy(out + sizeof(DPNAME), name.c_str(), name.size() + 1);
    *size = needed;
    return DP_OK;
}

int32_t DirectPlay::GetSessionDesc(DPSESSIONDESC2* desc) {
    if (!desc) return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> lock(impl->net);
    if (!impl->open) return DPERR_NOCONNECTION;
    DPSESSIONDESC2 d;
    d.flags = impl->sessionFlags;
    d.guidInstance = impl->instance;
    d.guidApplication = impl->application;
    d.maxPlayers = impl->maxPlayers;
    d.currentPlayers = uint32_t(impl->playerCount());
    // Points to this object's own text, so it must not be used after the name changes or the
    // object is gone.
    d.sessionName = impl->sessionName.c_str();
    // The user fields carry extras for the caller: whether this machine hosts, its game port and
    // the host's ID.
    d.user[0] = impl->isHost ? 1 : 0;
    d.user[1] = impl->host ? impl->host->address.port : 0;
    d.user[2] = impl->hostId;
    *desc = d;
    return DP_OK;
}

int32_t joinSessionAt(DirectPlay* directPlay, const char* address, const GUID& application, uint32_t timeoutMs) {
    if (!directPlay || !address) return DPERR_INVALIDPARAMS;
    DirectPlay::Impl* impl = directPlay->impl;
    std::string host;
    uint16_t port = 0;
    uint32_t ip = 0;
    if (!splitHostPort(address, &host, &port) || !resolveHost(host, &ip)) return DPERR_INVALIDPARAMS;
    if (port == 0) port = discoveryPort();
    {
        std::lock_guard<std::mutex> lock(impl->net);
        if (!impl->initialized) return DPERR_UNINITIALIZED;
    }
    Clock::time_point started = Clock::now();
    // The timeout covers the search alone; joining the session found then takes its own time. With
    // 0 nothing is tried.
    while (elapsedMs(started) < int(timeoutMs)) {
        DPSESSIONDESC2 desc;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(impl->net);
            // Starts a new burst whenever the last is used up, so the address is asked again until
            // it answers or time runs out.
            if (impl->queryDue.empty()) impl->startQueries(application, {socketAddress(ip, port)});
            for (auto& entry : impl->sessions) {
                const KnownSession& known = entry.second;
                // A query to one loopback address may be answered from another, so any two of them
                // count as the same machine.
                bool sameMachine = known.ip == ip || (isLoopback(ip) && isLoopback(known.ip));
                // The source port tells apart several sessions on one machine, since a session
                // answers from the port that was asked.
                if (sameMachine && known.sourcePort == port && elapsedMs(known.heard) < SESSION_STALE_MS) {
                    desc.guidInstance = known.reply.instance;
                    found = true;
                    break;
                }
            }
        }
        // Called after the lock is released, because Open takes the same mutex and it is not
        // recursive.
        if (found) return directPlay->Open(&desc, DPOPEN_JOIN);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return DPERR_NOSESSIONS;
}

int32_t DirectPlay::Close() { return impl->closeSession(); }

uint32_t DirectPlay::AddRef() { return ++references; }

uint32_t DirectPlay::Release() {
    uint32_t left = --references;
    if (left == 0) {
        // Comes before the thread is stopped, as closing relies on it to handle the peers'
        // acknowledgements.
        impl->closeSession();
        impl->stopping = true;
        // Without InitializeConnection there is no thread to join. The mutex must not be held
        // here, since the thread needs it to finish its turn.
        if (impl->thread.joinable()) impl->thread.join();
        {
            std::lock_guard<std::mutex> lock(impl->net);
            // Closed only after the thread has ended, as it polls and reads this socket.
            if (impl->enumSocket >= 0) ::close(impl->enumSocket);
            impl->enumSocket = -1;
        }
        delete this;
    }
    return left;
}

int32_t DirectPlay::QueryInterface(DirectPlay** out) {
    if (!out) return DPERR_INVALIDPARAMS;
    // The caller gets the same object with one more reference and has to release it separately.
    AddRef();
    *out = this;
    return DP_OK;
}

} // namespace kickmere
