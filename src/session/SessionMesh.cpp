// The member mesh: the network thread, the ENet host, admission of joiners,
// the hello between members, departures and host migration, and opening and
// closing a session.
#include <algorithm>
#include <cstdlib>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "session/SessionImpl.h"

namespace kickmere {

namespace {

// The object whose network thread is inside enet_host_service: ENet's
// intercept callback has no user pointer of its own.
thread_local DirectPlay::Impl* servicing = nullptr;

// Without the sent-time flag ENet leaves the header's second field off.
constexpr size_t SHORT_HEADER = offsetof(ENetProtocolHeader, sentTime);

// The header's peer field in host order; false when the datagram is too short.
bool headerPeerField(const uint8_t* data, size_t size, uint16_t* field) {
    if (size < SHORT_HEADER) return false;
    ENetProtocolHeader header{};
    std::memcpy(&header.peerID, data, sizeof header.peerID);
    *field = ENET_NET_TO_HOST_16(header.peerID);
    return true;
}

// The peer id in the header's peer field, without its flags and session bits.
uint16_t peerIdOf(uint16_t peerField) {
    return peerField & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
}

// A datagram addressed to no peer of this host: a connect, or junk.
bool addressedToNoPeer(uint16_t peerField) { return peerIdOf(peerField) == ENET_PROTOCOL_MAXIMUM_PEER_ID; }

} // namespace

bool isForgedConnect(const uint8_t* data, size_t size, uint32_t token) {
    uint16_t peerField = 0;
    if (!headerPeerField(data, size, &peerField)) return true;
    uint16_t flags = peerField & ENET_PROTOCOL_HEADER_FLAG_MASK;
    // Datagrams for a connected peer are ENet's to check against that peer.
    if (!addressedToNoPeer(peerField)) return false;
    // This host has no compressor: ENet would drop it, and its commands cannot be read.
    if (flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) return true;
    size_t headerSize = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : SHORT_HEADER;
    if (size < headerSize + sizeof(ENetProtocolConnect)) return true;
    // A datagram from no peer is dropped whole by ENet unless its first command
    // is a connect, so the first command is the only one to look at.
    ENetProtocolConnect connect;
    std::memcpy(&connect, data + headerSize, sizeof connect);
    if ((connect.header.command & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT) return true;
    return ENET_NET_TO_HOST_32(connect.data) != token;
}

namespace {

// The data a send command carries after it, in bytes; 0 for other commands.
size_t commandData(const ENetProtocol& c) {
    switch (c.header.command & ENET_PROTOCOL_COMMAND_MASK) {
    case ENET_PROTOCOL_COMMAND_SEND_RELIABLE: return ENET_NET_TO_HOST_16(c.sendReliable.dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: return ENET_NET_TO_HOST_16(c.sendUnreliable.dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: return ENET_NET_TO_HOST_16(c.sendUnsequenced.dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT: return ENET_NET_TO_HOST_16(c.sendFragment.dataLength);
    default: return 0;
    }
}

// The connected peer a datagram from the address just received is for, or null.
ENetPeer* connectedPeerOf(ENetHost* host, uint16_t peerField) {
    const uint16_t id = peerIdOf(peerField);
    if (id >= host->peerCount) return nullptr;
    ENetPeer* peer = &host->peers[id];
    if (peer->state != ENET_PEER_STATE_CONNECTED && peer->state != ENET_PEER_STATE_DISCONNECT_LATER) return nullptr;
    if (peer->address.host != host->receivedAddress.host || peer->address.port != host->receivedAddress.port)
        return nullptr;
    return peer;
}

} // namespace

void reopenUnsequencedWindow(ENetHost* host, const uint8_t* data, size_t size) {
    uint16_t peerField = 0;
    if (!headerPeerField(data, size, &peerField) || addressedToNoPeer(peerField)) return;
    const uint16_t flags = peerField & ENET_PROTOCOL_HEADER_FLAG_MASK;
    if ((flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) || host->checksum) return;
    ENetPeer* peer = connectedPeerOf(host, peerField);
    if (!peer) return;
    size_t at = (flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : SHORT_HEADER;
    // A datagram holds at most a few dozen commands; the bound only guards
    // against junk that claims zero-sized ones.
    for (int commands = 0; commands < ENET_PROTOCOL_MAXIMUM_PACKET_COMMANDS; ++commands) {
        if (at > size || size - at < sizeof(ENetProtocolCommandHeader)) return;
        const uint8_t number = data[at] & ENET_PROTOCOL_COMMAND_MASK;
        if (number >= ENET_PROTOCOL_COMMAND_COUNT) return;
        const size_t commandSize = enet_protocol_command_size(number);
        if (commandSize == 0 || commandSize > sizeof(ENetProtocol) || size - at < commandSize) return;
        ENetProtocol command{};
        std::memcpy(&command, data + at, commandSize);
        if ((command.header.command & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED) {
            const uint16_t group = ENET_NET_TO_HOST_16(command.sendUnsequenced.unsequencedGroup);
            const uint16_t ahead = uint16_t(group - peer->incomingUnsequencedGroup);
            if (ahead >= ENET_PEER_FREE_UNSEQUENCED_WINDOWS * ENET_PEER_UNSEQUENCED_WINDOW_SIZE) {
                peer->incomingUnsequencedGroup = uint16_t(group - group % ENET_PEER_UNSEQUENCED_WINDOW_SIZE);
                std::memset(peer->unsequencedWindow, 0, sizeof peer->unsequencedWindow);
            }
            return;
        }
        at += commandSize + commandData(command);
    }
}

void DirectPlay::Impl::start() {
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread = std::thread([this] { run(); });
}

void DirectPlay::Impl::run() {
    while (!stopping.load()) {
        // The sockets as the last service saw them: taking the network lock
        // here would keep the game's own calls waiting.
        pollfd fds[1 + POLL_SOCKETS];
        nfds_t count = 0;
        if (wakeFd >= 0) fds[count++] = {wakeFd, POLLIN, 0};
        for (const std::atomic<int>& socket : pollSockets)
            if (int fd = socket.load(); fd >= 0) fds[count++] = {fd, POLLIN, 0};
        // The thread sleeps until a datagram, a send or the next round of
        // resends and time-outs: a match at a network rate leaves it idle
        // most of each frame. A sender that sees `sleeping` writes the
        // wake-up descriptor; one that queued just before it was set is
        // caught by the look at the outbox.
        sleeping.store(true);
        const int ready = poll(fds, count, outboxPending.load() ? 0 : POLL_MS);
        sleeping.store(false);
        if (ready > 0 && wakeFd >= 0 && (fds[0].revents & POLLIN)) {
            uint64_t wakes;
            (void)!read(wakeFd, &wakes, sizeof wakes);
        }
        std::lock_guard<std::mutex> lock(net);
        serviceLocked();
    }
}

void DirectPlay::Impl::serviceLocked() {
    drainOutbox();
    if (host) {
        // The first service call also sends what the outbox handed over: one
        // flush per wake-up, however many sends the game made.
        servicing = this;
        ENetEvent event;
        while (host && enet_host_service(host, &event, 0) > 0) handleEvent(event);
        servicing = nullptr;
        capResendTimeouts();
        dropSilentStrangers();
        dropSilentMembers();
        dropUnfinishedHandshakes();
        dropPlayerlessMembers();
        probeLostMembers();
        announceToDirectory();
        introduceDue();
    }
    answerQueries();
    collectReplies();
    sources.sendDueQueries();
    sources.serviceDirectory();
    pollSockets[0] = host ? int(host->socket) : -1;
    pollSockets[1] = discoverySocket;
    int sourceSockets[SessionSources::SOURCE_SOCKETS];
    sources.sockets(sourceSockets);
    for (size_t i = 0; i < SessionSources::SOURCE_SOCKETS; ++i) pollSockets[2 + i] = sourceSockets[i];
}

int ENET_CALLBACK DirectPlay::Impl::intercept(ENetHost* h, ENetEvent*) {
    Impl* self = servicing;
    return self ? self->screenDatagram(h) : 0;
}

int DirectPlay::Impl::screenDatagram(ENetHost* h) {
    const uint8_t* data = h->receivedData;
    size_t size = h->receivedDataLength;
    uint32_t ip = h->receivedAddress.host;
    if (!announcer.punches.targets.empty()) announcer.punches.heardFrom(ip, h->receivedAddress.port);
    if (heardIntroduction(data, size, ip, h->receivedAddress.port)) return 1;
    if (heardDirectory(data, size, ip, h->receivedAddress.port)) return 1;
    // Late punches, and directory datagrams from anyone else: never ENet's.
    if (directory::looksLikeDirectory(data, size)) return 1;
    if (wire::looksLikeQuery(data, size)) {
        answerQuery(h->socket, data, size, ip, h->receivedAddress.port, true);
        return 1;
    }
    if (wire::looksLikeReply(data, size)) {
        wire::Reply reply;
        if (wire::decodeReply(data, size, &reply)) heardReplyAsHost(reply);
        return 1;
    }
    if (wire::looksLikeGivenUp(data, size)) {
        wire::GivenUp notice;
        if (wire::decodeGivenUp(data, size, &notice)) heardGivenUp(notice);
        return 1;
    }
    // A machine given up is talking again: ask at once whether it hosts, and
    // tell it that it is out.
    for (LostMember& lost : lostMembers) {
        if (lost.ip == ip && lost.port == h->receivedAddress.port) {
            nextProbe = Clock::now();
            tellGivenUp(lost);
            break;
        }
    }
    // Only a datagram for no peer can be a connect: the token is worked out
    // for those alone, not for every packet of the game.
    uint16_t peerField = 0;
    const bool connectLike = !headerPeerField(data, size, &peerField) || addressedToNoPeer(peerField);
    if (isForgedConnect(data, size, connectLike ? connectToken(tokenKey, ip) : 0)) return 1;
    // One address may hold only a few unfinished connects at a time.
    if (connectLike && unfinishedConnectsFrom(ip) >= MAX_UNFINISHED_PER_ADDRESS) return 1;
    reopenUnsequencedWindow(h, data, size);
    return 0;
}

bool DirectPlay::Impl::createHost() {
    ENetAddress address;
    address.host = ENET_HOST_ANY;
    address.port = 0;
    // A host may be asked for a fixed game port (firewalls); joiners use any.
    if (const char* env = std::getenv("KICKMERE_GAME_PORT")) {
        long p = std::strtol(env, nullptr, 10);
        if (p > 0 && p < 65536 && isHost) address.port = uint16_t(p);
    }
    host = enet_host_create(&address, PEER_SLOTS, CHANNELS, 0, 0);
    if (!host) return false;
    host->maximumPacketSize = MAX_PACKET;
    host->intercept = &Impl::intercept;
    return true;
}

void DirectPlay::Impl::destroyHost() {
    discardOutbox();
    handshakes.clear();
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

void DirectPlay::Impl::tunePeer(ENetPeer* peer) {
    // A limit of 0 leaves the minimum alone in charge: ENet gives the peer up
    // once a reliable command has gone unacknowledged that long.
    enet_peer_timeout(peer, 0, memberTimeoutMs(), memberTimeoutMs());
    enet_peer_ping_interval(peer, PING_INTERVAL_MS);
}

namespace {
// The address this machine's datagrams to ip leave from (a socket connected
// but never used says which), or 0 when the system cannot tell.
uint32_t sourceAddressToward(uint32_t ip, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in to = socketAddress(ip, port), from{};
    socklen_t length = sizeof from;
    const bool known = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
                       getsockname(fd, reinterpret_cast<sockaddr*>(&from), &length) == 0;
    close(fd);
    return known ? from.sin_addr.s_addr : 0;
}
} // namespace

// A member checks the token against the address the connect comes from. The
// way the host was reached (a NAT may stand on it) gave the token discovery
// handed out; toward a member that leaves from another address of this
// machine (loopback beside the network), the token for that address, made
// from the session's secret, which a joiner knows once let in.
uint32_t DirectPlay::Impl::tokenToward(uint32_t ip, uint16_t port) const {
    const uint32_t from = sourceAddressToward(ip, port);
    const uint32_t towardHost = hostPeer ? sourceAddressToward(hostPeer->address.host, hostPeer->address.port) : 0;
    return from == 0 || from == towardHost ? token : connectToken(tokenKey, from);
}

ENetPeer* DirectPlay::Impl::connectTo(uint32_t ip, uint16_t port, uint32_t connectData) {
    ENetAddress address;
    address.host = ip;
    address.port = port;
    ENetPeer* peer = enet_host_connect(host, &address, CHANNELS, connectData);
    if (peer) tunePeer(peer);
    return peer;
}

void DirectPlay::Impl::sendControl(ENetPeer* peer, const wire::Control& message) {
    std::vector<uint8_t> bytes = wire::encodeControl(message);
    ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (packet && enet_peer_send(peer, CHANNEL_CONTROL, packet) != 0) enet_packet_destroy(packet);
}

void DirectPlay::Impl::broadcastControl(const wire::Control& message) {
    for (auto& entry : members)
        if (entry.second.peer) sendControl(entry.second.peer, message);
    if (host) enet_host_flush(host);
}

void DirectPlay::Impl::handleEvent(ENetEvent& event) {
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
        disableThrottle(event.peer);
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
            tunePeer(event.peer);
            strangers[event.peer] = Clock::now();
        }
        handshakes.erase(event.peer);
        break;
    case ENET_EVENT_TYPE_RECEIVE:
        if (auto known = memberOfPeer.find(event.peer); known != memberOfPeer.end())
            members[known->second].lastHeard = Clock::now();
        handlePacket(event.peer, event.channelID, event.packet->data, event.packet->dataLength);
        enet_packet_destroy(event.packet);
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        // A member that vanished without a goodbye may carry on on its own.
        if (event.data != GOODBYE && memberOfPeer.count(event.peer)) rememberLost(event.peer);
        handshakes.erase(event.peer);
        peerGone(event.peer);
        break;
    case ENET_EVENT_TYPE_NONE:
        break;
    }
}

void DirectPlay::Impl::peerGone(ENetPeer* peer) {
    strangers.erase(peer);
    earlyHellos.erase(peer);
    meshing.erase(peer);
    if (peer == hostPeer) {
        hostPeer = nullptr;
        if (joinState == JoinState::Connecting) joinState = JoinState::Failed;
        netChanged.notify_all();
    }
    auto found = memberOfPeer.find(peer);
    if (found == memberOfPeer.end()) return;
    DPID id = found->second;
    memberOfPeer.erase(found);
    removeMember(id);
    netChanged.notify_all();
}

void DirectPlay::Impl::dropSilentStrangers() {
    for (auto i = strangers.begin(); i != strangers.end();) {
        if (elapsedMs(i->second) > HELLO_TIMEOUT_MS) {
            enet_peer_reset(i->first);
            earlyHellos.erase(i->first);
            i = strangers.erase(i);
        } else {
            ++i;
        }
    }
    for (auto i = expected.begin(); i != expected.end();) {
        if (elapsedMs(i->second.second) > 2 * HELLO_TIMEOUT_MS) i = expected.erase(i);
        else ++i;
    }
}

// ENet gives a peer up only when a resend falls due, and resends back off:
// past the time-out that can take seconds more. Silence is judged here, on
// ENet's own record of the last word from the peer, so that the time-out holds
// to within a service interval.
void DirectPlay::Impl::dropSilentMembers() {
    std::vector<ENetPeer*> silent;
    for (auto& entry : memberOfPeer) {
        ENetPeer* peer = entry.first;
        auto member = members.find(entry.second);
        if (peer->state != ENET_PEER_STATE_CONNECTED || member == members.end()) continue;
        // ENet notes only acknowledgements; the member's packets count too.
        uint32_t sinceAck = ENET_TIME_DIFFERENCE(host->serviceTime, peer->lastReceiveTime);
        uint32_t sincePacket = uint32_t(elapsedMs(member->second.lastHeard));
        if (std::min(sinceAck, sincePacket) > uint32_t(memberTimeoutMs())) silent.push_back(peer);
    }
    for (ENetPeer* peer : silent) {
        rememberLost(peer);
        enet_peer_reset(peer);
        peerGone(peer);
    }
}

void DirectPlay::Impl::capResendTimeouts() {
    for (size_t i = 0; i < host->peerCount; ++i) {
        ENetPeer* peer = &host->peers[i];
        if (peer->state == ENET_PEER_STATE_DISCONNECTED) continue;
        const uint32_t cap = std::max<uint32_t>(RESEND_CAP_MS, 2 * peer->roundTripTime);
        for (ENetListIterator at = enet_list_begin(&peer->sentReliableCommands);
             at != enet_list_end(&peer->sentReliableCommands); at = enet_list_next(at)) {
            ENetOutgoingCommand* command = reinterpret_cast<ENetOutgoingCommand*>(at);
            if (command->roundTripTimeout > cap) command->roundTripTimeout = cap;
            // ENet looks at its resends only when this time comes, and set
            // it from the doubled time-out.
            const uint32_t due = command->sentTime + command->roundTripTimeout;
            if (ENET_TIME_GREATER(peer->nextTimeout, due)) peer->nextTimeout = due;
        }
    }
}

void DirectPlay::Impl::dropUnfinishedHandshakes() {
    for (size_t i = 0; i < host->peerCount; ++i) {
        ENetPeer* peer = &host->peers[i];
        if (peer->state != ENET_PEER_STATE_ACKNOWLEDGING_CONNECT) {
            handshakes.erase(peer);
            continue;
        }
        auto seen = handshakes.find(peer);
        if (seen == handshakes.end() || seen->second.first != peer->connectID) {
            handshakes[peer] = {peer->connectID, Clock::now()};
        } else if (elapsedMs(seen->second.second) > HANDSHAKE_TIMEOUT_MS) {
            enet_peer_reset(peer);
            handshakes.erase(seen);
        }
    }
}

int DirectPlay::Impl::unfinishedConnectsFrom(uint32_t ip) const {
    int count = 0;
    for (size_t i = 0; host && i < host->peerCount; ++i) {
        const ENetPeer& peer = host->peers[i];
        if (peer.state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT && peer.address.host == ip) ++count;
    }
    return count;
}

// Only machines that joined after this one are held to it: the older ones
// were admitted before it, and a host need not create a player at once.
void DirectPlay::Impl::dropPlayerlessMembers() {
    for (auto i = members.begin(); i != members.end();) {
        MeshMember& member = i->second;
        if (member.id > localId && !member.hadPlayer && member.peer && elapsedMs(member.since) > PLAYER_TIMEOUT_MS) {
            // Told first, so that it does not take the host's going for a
            // migration and carry on hosting a copy of the session.
            sendRefusal(member.peer, DPERR_ACCESSDENIED);
            sendGoodbye(member.peer);
            memberOfPeer.erase(member.peer);
            i = members.erase(i);
        } else {
            ++i;
        }
    }
}

// After what is queued for the peer: a plain disconnect would drop it unsent.
void DirectPlay::Impl::sendGoodbye(ENetPeer* peer) { enet_peer_disconnect_later(peer, GOODBYE); }

void DirectPlay::Impl::sendRefusal(ENetPeer* peer, int32_t code) {
    wire::Control refuse;
    refuse.kind = wire::JOIN_REFUSE;
    refuse.code = code;
    sendControl(peer, refuse);
}

void DirectPlay::Impl::rememberLost(ENetPeer* peer) {
    for (auto i = lostMembers.begin(); i != lostMembers.end();) {
        bool same = i->ip == peer->address.host && i->port == peer->address.port;
        if (same || elapsedMs(i->since) > LOST_MEMORY_MS) i = lostMembers.erase(i);
        else ++i;
    }
    if (lostMembers.size() >= wire::MAX_MEMBERS) lostMembers.erase(lostMembers.begin());
    LostMember lost;
    lost.ip = peer->address.host;
    lost.port = peer->address.port;
    lost.since = Clock::now();
    if (auto known = memberOfPeer.find(peer); known != memberOfPeer.end()) {
        lost.id = known->second;
        lost.ticket = members[known->second].ticket;
    }
    lostMembers.push_back(lost);
}

void DirectPlay::Impl::tellGivenUp(LostMember& lost) {
    if (lost.ticket == 0 || closing || !open) return;
    const Clock::time_point now = Clock::now();
    if (lost.toldAt != Clock::time_point() && now - lost.toldAt < std::chrono::milliseconds(GIVEN_UP_NOTICE_MS))
        return;
    lost.toldAt = now;
    wire::GivenUp notice;
    notice.instance = instance;
    notice.id = lost.id;
    notice.ticket = lost.ticket;
    std::vector<uint8_t> bytes = wire::encodeGivenUp(notice);
    ENetBuffer buffer{bytes.data(), bytes.size()};
    ENetAddress to;
    to.host = lost.ip;
    to.port = lost.port;
    enet_socket_send(host->socket, &to, &buffer, 1);
}

void DirectPlay::Impl::heardGivenUp(const wire::GivenUp& notice) {
    // A host that carried on alone settles it with the other host instead.
    if (!open || closing || isHost || ticket == 0) return;
    if (notice.instance != instance || notice.id != localId || notice.ticket != ticket) return;
    loseSession();
}

// While hosting, ask the members given up (on their game port, from ours, the
// path the mesh used) whether they host this instance too.
void DirectPlay::Impl::probeLostMembers() {
    if (!isHost || closing || lostMembers.empty() || Clock::now() < nextProbe) return;
    nextProbe = Clock::now() + std::chrono::milliseconds(PROBE_INTERVAL_MS);
    wire::Query query;
    query.nonce = sources.queryNonce();
    query.application = application;
    std::vector<uint8_t> bytes = wire::encodeQuery(query);
    ENetBuffer buffer{bytes.data(), bytes.size()};
    for (const LostMember& lost : lostMembers) {
        ENetAddress to;
        to.host = lost.ip;
        to.port = lost.port;
        enet_socket_send(host->socket, &to, &buffer, 1);
    }
}

void DirectPlay::Impl::heardReplyAsHost(const wire::Reply& reply) {
    if (!isHost || closing || reply.instance != instance || reply.hostId == localId) return;
    uint32_t mine = hostedForMs();
    // The one that became host later gives way; the older machine breaks a tie.
    bool later = reply.hostForMs > mine || (reply.hostForMs == mine && reply.hostId < localId);
    if (later) loseSession();
}

void DirectPlay::Impl::loseSession() {
    leaveDirectory();
    isHost = false;
    hostId = 0;
    if (discoverySocket >= 0) close(discoverySocket);
    discoverySocket = -1;
    lostMembers.clear();
    for (auto& entry : members)
        if (entry.second.peer) sendGoodbye(entry.second.peer);
    // The members go without a notice each: "session lost" says it for all.
    members.clear();
    memberOfPeer.clear();
    expected.clear();
    if (hasPlayer) pushSystem(DPSYS_SESSIONLOST);
    netChanged.notify_all();
}

void DirectPlay::Impl::handlePacket(ENetPeer* peer, uint8_t channel, const uint8_t* data, size_t size) {
    if (channel == CHANNEL_CONTROL) {
        wire::Control message;
        if (wire::decodeControl(data, size, &message)) handleControl(peer, message);
        return;
    }
    if (channel != CHANNEL_UNRELIABLE && channel != CHANNEL_GUARANTEED) return;
    auto found = memberOfPeer.find(peer);
    // The sender is the connection's member, never anything the payload says.
    if (found == memberOfPeer.end() || !hasPlayer || size > MAX_MESSAGE_SIZE) return;
    MeshMember& sender = members[found->second];
    if (!sender.hasPlayer) return;
    if (channel == CHANNEL_UNRELIABLE) {
        if (size < UNRELIABLE_SEQUENCE_BYTES || !sender.takeUnreliable(unreliableSequenceOf(data))) return;
        data += UNRELIABLE_SEQUENCE_BYTES;
        size -= UNRELIABLE_SEQUENCE_BYTES;
    }
    QueuedMessage m;
    m.from = sender.id;
    m.to = localId;
    m.bytes.assign(data, data + size);
    push(std::move(m), false);
}

bool MeshMember::takeUnreliable(uint32_t sequence) {
    // Serial arithmetic: newer when less than half the number space ahead.
    if (heardUnreliable && int32_t(sequence - lastUnreliable) <= 0) return false;
    heardUnreliable = true;
    lastUnreliable = sequence;
    return true;
}

void DirectPlay::Impl::handleControl(ENetPeer* peer, const wire::Control& m) {
    auto known = memberOfPeer.find(peer);
    DPID from = known == memberOfPeer.end() ? 0 : known->second;
    switch (m.kind) {
    case wire::JOIN_REQUEST:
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
        } else if (open && from != 0 && from == hostId) {
            // Let in, but the session filled up before this machine's player
            // was made: it is not part of the session after all.
            loseSession();
        }
        break;
    case wire::EXPECT:
        if (from != 0 && from == hostId) {
            expected[m.id] = {m.ticket, Clock::now()};
            for (auto i = earlyHellos.begin(); i != earlyHellos.end(); ++i) {
                if (i->second.id == m.id) {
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
        if (meshed == meshing.end() || meshed->second != m.id) break;
        meshing.erase(meshed);
        addMember(m.id, peer, m.hasPlayer, m.name);
        netChanged.notify_all();
        break;
    }
    case wire::PLAYER_CREATED:
        if (from != 0 && !members[from].hasPlayer) {
            // Only players count toward the limit, so the host checks it here.
            if (isHost && playerCount() >= maxPlayers) {
                sendRefusal(peer, DPERR_SESSIONFULL);
                sendGoodbye(peer);
                memberOfPeer.erase(peer);
                members.erase(from);
                break;
            }
            members[from].hasPlayer = true;
            members[from].hadPlayer = true;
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
        if (from != 0 && from == lowestId()) hostId = from;
        break;
    }
}

DPID DirectPlay::Impl::lowestId() const {
    DPID lowest = closing ? 0 : localId;
    for (auto& entry : members)
        if (lowest == 0 || entry.first < lowest) lowest = entry.first;
    return lowest;
}

// Host side: a new machine asks to join.
void DirectPlay::Impl::admit(ENetPeer* peer) {
    strangers.erase(peer);
    // Machines without a player do not count: they are dropped if they make none.
    if (!isHost || closing || playerCount() >= maxPlayers) {
        sendRefusal(peer, isHost && !closing ? DPERR_SESSIONFULL : DPERR_ACCESSDENIED);
        enet_peer_disconnect_later(peer, 0);
        return;
    }
    DPID id = nextId++;
    uint64_t joinTicket = random64();
    wire::Control accept;
    accept.kind = wire::JOIN_ACCEPT;
    accept.id = id;
    accept.hostId = localId;
    accept.maxPlayers = maxPlayers;
    accept.sessionFlags = sessionFlags;
    accept.ticket = joinTicket;
    accept.tokenKey = tokenKey;
    accept.name = sessionName;
    accept.instance = instance;
    accept.application = application;
    bool joinerIsLocal = isLoopback(peer->address.host);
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
        const MeshMember& member = entry.second;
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
        sendControl(member.peer, expect);
    }
    sendControl(peer, accept);
    addMember(id, peer, false, std::string());
    members[id].ticket = joinTicket;
    enet_host_flush(host);
}

// Joiner side: the host let us in; meet every other member.
void DirectPlay::Impl::accepted(const wire::Control& m) {
    localId = m.id;
    hostId = m.hostId;
    maxPlayers = m.maxPlayers;
    sessionFlags = m.sessionFlags;
    sessionName = m.name;
    instance = m.instance;
    application = m.application;
    ticket = m.ticket;
    tokenKey = m.tokenKey;
    nextId = std::max(nextId, localId + 1);
    for (const wire::Member& listed : m.members) {
        nextId = std::max(nextId, listed.id + 1);
        if (listed.id == hostId) {
            addMember(hostId, hostPeer, listed.hasPlayer, listed.name);
            continue;
        }
        if (listed.id == localId || listed.port == 0) continue;
        uint32_t ip = listed.ip ? listed.ip : hostPeer->address.host;
        ENetPeer* peer = connectTo(ip, listed.port, tokenToward(ip, listed.port));
        if (peer) meshing[peer] = listed.id;
    }
    joinState = JoinState::Accepted;
    netChanged.notify_all();
}

// Member side: a joiner the host announced says hello.
void DirectPlay::Impl::greet(ENetPeer* peer, const wire::Control& hello) {
    auto found = expected.find(hello.id);
    if (found == expected.end() || found->second.first != hello.ticket || members.count(hello.id)) {
        enet_peer_disconnect_later(peer, 0);
        strangers.erase(peer);
        return;
    }
    expected.erase(found);
    strangers.erase(peer);
    addMember(hello.id, peer, false, std::string());
    members[hello.id].ticket = hello.ticket;
    nextId = std::max(nextId, hello.id + 1);
    wire::Control ack;
    ack.kind = wire::HELLO_ACK;
    ack.id = localId;
    ack.hasPlayer = hasPlayer;
    ack.name = playerName;
    sendControl(peer, ack);
    enet_host_flush(host);
}

void DirectPlay::Impl::addMember(DPID id, ENetPeer* peer, bool hasPlayer, const std::string& name) {
    MeshMember& member = members[id];
    member.id = id;
    member.peer = peer;
    member.hasPlayer = hasPlayer;
    member.hadPlayer = hasPlayer;
    member.since = Clock::now();
    member.lastHeard = member.since;
    member.name = name;
    memberOfPeer[peer] = id;
}

void DirectPlay::Impl::removeMember(DPID id) {
    auto found = members.find(id);
    if (found == members.end()) return;
    MeshMember gone = found->second;
    members.erase(found);
    if (gone.hasPlayer && hasPlayer && !closing) pushDestroyed(id, gone.name);
    if (id != hostId || closing) return;
    if (!(sessionFlags & DPSESSION_MIGRATEHOST)) {
        hostId = 0;
        return;
    }
    hostId = lowestId();
    if (hostId == localId) becomeHost();
}

void DirectPlay::Impl::becomeHost() {
    isHost = true;
    hostSince = Clock::now();
    openDiscovery();
    wire::Control announce;
    announce.kind = wire::HOST_ANNOUNCE;
    broadcastControl(announce);
    if (hasPlayer) pushSystem(DPSYS_HOST);
}

int32_t DirectPlay::Impl::openCreate(const DPSESSIONDESC2& desc) {
    // Resolved before the lock: a name lookup may take a while.
    const DirectoryAnnouncer aimed = announcerForDirectory();
    std::unique_lock<std::mutex> lock(net);
    announcer = aimed;
    isHost = true;
    if (!createHost()) {
        isHost = false;
        return DPERR_CANTCREATESESSION;
    }
    std::string name;
    if (desc.sessionName) name.assign(desc.sessionName, strnlen(desc.sessionName, MAX_NAME_LENGTH));
    sessionName = name;
    instance = GUID::random();
    application = desc.guidApplication;
    maxPlayers = desc.maxPlayers == 0 || desc.maxPlayers > MAX_SESSION_PLAYERS ? MAX_SESSION_PLAYERS
                                                                              : desc.maxPlayers;
    sessionFlags = desc.flags;
    applicationValue = 0;
    tokenKey = randomTokenKey();
    localId = 1;
    hostId = 1;
    nextId = 2;
    open = true;
    closing = false;
    hostSince = Clock::now();
    lostMembers.clear();
    sessionOpen = true;
    openDiscovery();
    return DP_OK;
}

int32_t DirectPlay::Impl::openJoin(const DPSESSIONDESC2& desc) {
    // A joiner that becomes host announces the session too.
    const DirectoryAnnouncer aimed = announcerForDirectory();
    std::unique_lock<std::mutex> lock(net);
    auto found = sources.sessions.find(SessionSources::key(desc.guidInstance));
    if (found == sources.sessions.end()) return DPERR_NOSESSIONS;
    return join(lock, aimed, found->second);
}

int32_t DirectPlay::Impl::join(std::unique_lock<std::mutex>& lock, const DirectoryAnnouncer& aimed,
                               const KnownSession& session) {
    announcer = aimed;
    joining = session;
    isHost = false;
    if (!createHost()) return DPERR_CANTCREATESESSION;
    // Made now, the game socket is the one the directory sees the
    // introduction come from and the host's router is opened toward.
    if (joining.joinsThroughDirectory()) {
        const int32_t code = introduce(lock);
        if (failed(code)) {
            destroyHost();
            return code;
        }
    }
    token = joining.reply.token;
    joinState = JoinState::Connecting;
    hostPeer = connectTo(joining.joinIp(), joining.joinPort(), token);
    if (!hostPeer) {
        destroyHost();
        return DPERR_CONNECTIONFAILED;
    }
    enet_host_flush(host);
    netChanged.wait_for(lock, std::chrono::milliseconds(JOIN_TIMEOUT_MS),
                        [this] { return joinState != JoinState::Connecting; });
    if (joinState != JoinState::Accepted) {
        int32_t code = joinState == JoinState::Refused ? joinCode : DPERR_CONNECTIONFAILED;
        joinState = JoinState::Idle;
        destroyHost();
        return code;
    }
    // ENet reuses peer slots: the host's slot must not be taken for the host later.
    hostPeer = nullptr;
    open = true;
    closing = false;
    lostMembers.clear();
    sessionOpen = true;
    netChanged.wait_for(lock, std::chrono::milliseconds(MESH_TIMEOUT_MS), [this] { return meshing.empty(); });
    // Members that never answered are left out of this machine's view.
    for (auto& entry : meshing) enet_peer_reset(entry.first);
    meshing.clear();
    joinState = JoinState::Idle;
    return DP_OK;
}

int32_t DirectPlay::Impl::closeSession() {
    std::unique_lock<std::mutex> lock(net);
    if (!open) {
        sources.sessions.clear();
        return DP_OK;
    }
    // What the game sent before closing still goes, ahead of the goodbyes.
    drainOutbox();
    setSending(false, 0);
    closing = true;
    hasPlayer = false;
    {
        std::lock_guard<std::mutex> queueLock(queueMutex);
        receiveEvent = nullptr;
    }
    leaveDirectory();
    if (host) {
        for (size_t i = 0; i < host->peerCount; ++i) {
            ENetPeer* peer = &host->peers[i];
            if (peer->state != ENET_PEER_STATE_DISCONNECTED) sendGoodbye(peer);
        }
        enet_host_flush(host);
        // The network thread handles the acknowledgements meanwhile.
        netChanged.wait_for(lock, std::chrono::milliseconds(CLOSE_LINGER_MS),
                            [&] { return members.empty() && strangers.empty(); });
    }
    destroyHost();
    open = false;
    isHost = false;
    closing = false;
    localId = hostId = 0;
    playerName.clear();
    clearQueue();
    return DP_OK;
}
} // namespace kickmere
