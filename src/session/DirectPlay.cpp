// The operations the game calls on a session object, and the local queue
// they read: messages and system messages for the local player.
#include "session/DirectPlay.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unistd.h>

#include "session/LobbySettings.h"
#include "session/SessionDirectory.h"
#include "session/SessionImpl.h"

namespace kickmere {

namespace {

// Shared by the whole process, since ENet's start-up is global and not tied to one DirectPlay
// object.
std::once_flag enetStarted;

} // namespace

// Appends to the local queue that receive() empties. A message beyond the limits is dropped
// without a word to the caller, so memory stays bounded when the game does not read.
void DirectPlay::Impl::push(QueuedMessage m, bool system) {
    Event* event = nullptr;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        // Notices get room beyond the data's share, so that a flood of data
        // cannot hide a player leaving; they are bounded all the same, as a
        // peer can make them too.
        const size_t share = system ? 2 : 1;
        // Data stops at one share of the count and byte limits, a system notice at two. The new
        // message's bytes are counted before it is added, so the byte limit is never overstepped.
        if (queue.size() >= share * MAX_QUEUE_MESSAGES || queuedBytes + m.bytes.size() > share * MAX_QUEUE_BYTES)
            return;
        queuedBytes += m.bytes.size();
        queue.push_back(std::move(m));
        event = receiveEvent;
    }
    // The pointer was read under the lock, but the event is set after it is released, so a woken
    // reader does not run straight into a held queueMutex.
    if (event) event->set();
}

// Queues a notice that is nothing but its four-byte type, addressed to the local player.
void DirectPlay::Impl::pushSystem(uint32_t type) {
    QueuedMessage m;
    m.bytes.resize(sizeof type);
    std::memcpy(m.bytes.data(), &type, sizeof type);
    m.to = localId;
    push(std::move(m), true);
}

void DirectPlay::Impl::wakeNetworkThread() {
    // exchange lets only one caller see true, so a burst of sends costs one write to wakeFd; a
    // network thread that is awake costs none.
    if (sleeping.exchange(false) && wakeFd >= 0) {
        uint64_t one = 1;
        (void)!write(wakeFd, &one, sizeof one);
    }
}

// Hands the queued sends to ENet. It walks members, so the caller must hold the network lock, as
// DestroyPlayer does.
void DirectPlay::Impl::drainOutbox() {
    // Spares the mutex when nothing is queued.
    if (!outboxPending.load()) return;
    std::vector<Outgoing> sends;
    {
        std::lock_guard<std::mutex> lock(outboxMutex);
        // The list is taken and the flag cleared under one lock: a send queued afterwards sets the
        // flag again and cannot be missed. Game threads can go on queueing while the taken list is
        // sent.
        sends.swap(outbox);
        outboxPending = false;
    }
    for (const Outgoing& send : sends) {
        for (auto& entry : members) {
            const MeshMember& member = entry.second;
            if (!member.hasPlayer || !member.peer) continue;
            // One packet may go to several peers; ENet counts a reference for each queue that
            // holds it and frees it after the last.
            if (send.to == DPID_ALLPLAYERS || send.to == member.id) enet_peer_send(member.peer, send.channel, send.packet);
        }
        // No peer took the packet, for instance because the named player has left, so ENet will
        // never free it and it must be destroyed here.
        if (send.packet->referenceCount == 0) enet_packet_destroy(send.packet);
    }
}

void DirectPlay::Impl::discardOutbox() {
    std::lock_guard<std::mutex> lock(outboxMutex);
    // These packets were never handed to ENet, so the outbox is still their only owner.
    for (const Outgoing& send : outbox) enet_packet_destroy(send.packet);
    outbox.clear();
    outboxPending = false;
}

// Send loads these two without the network lock, so they must be kept in step with the session and
// player state here. Player 0 means that nobody may send.
void DirectPlay::Impl::setSending(bool isOpen, DPID player) {
    sessionOpen = isOpen;
    sendingPlayer = player;
}

void DirectPlay::Impl::pushCreated(DPID id, const std::string& name) {
    DPMSG_CREATEPLAYERORGROUP record{};
    record.type = DPSYS_CREATEPLAYERORGROUP;
    record.playerType = DPPLAYERTYPE_PLAYER;
    record.id = id;
    // Counted at the time of the call, so the new player is included only if its entry is already
    // marked hasPlayer.
    record.currentPlayers = uint32_t(playerCount());
    record.name = DPNAME();
    pushNamed(record, name);
}

void DirectPlay::Impl::pushDestroyed(DPID id, const std::string& name) {
    DPMSG_DESTROYPLAYERORGROUP record{};
    record.type = DPSYS_DESTROYPLAYERORGROUP;
    record.playerType = DPPLAYERTYPE_PLAYER;
    record.id = id;
    record.name = DPNAME();
    pushNamed(record, name);
}

// Members are counted only once they have a player: a local player and three members, one of them
// still without a player, give 3.
size_t DirectPlay::Impl::playerCount() const {
    size_t n = hasPlayer ? 1 : 0;
    for (auto& entry : members) n += entry.second.hasPlayer ? 1 : 0;
    return n;
}

void DirectPlay::Impl::clearQueue() {
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.clear();
    queuedBytes = 0;
    // The event belongs to the caller of CreatePlayer; once forgotten, later messages signal
    // nothing until a new player brings another.
    receiveEvent = nullptr;
}

// ---- public operations ------------------------------------------------------

DirectPlay::DirectPlay() : impl(new Impl) {}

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

// Offers the single ENet connection, with no address in its data. The data and name live on this
// stack frame, so the callback must copy what it wants to keep.
int32_t DirectPlay::EnumConnections(const GUID* application, EnumConnectionsCallback callback, void* context,
                                    uint32_t flags) {
    if (!callback) return DPERR_INVALIDPARAMS;
    uint8_t data[MAX_CONNECTION_DATA];
    uint32_t size = makeConnectionData(nullptr, data, sizeof data);
    DPNAME name;
    name.shortName = DPSP_ENET_NAME;
    callback(&DPSPGUID_ENET, data, size, &name, 0, context);
    return DP_OK;
}

int32_t DirectPlay::InitializeConnection(const void* connection, uint32_t flags) {
    std::string address;
    if (!connection || !parseConnectionData(connection, MAX_CONNECTION_DATA, &address)) return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> lock(impl->net);
    if (impl->initialized) return DPERR_ALREADYINITIALIZED;
    impl->initialized = true;
    impl->sources.name(address);
    impl->start();
    return DP_OK;
}

// Starts discovery, waits if asked to, then reports the sessions heard of. The network lock is
// held only in short stretches and never while sleeping, so that answers can be taken in
// meanwhile.
int32_t DirectPlay::EnumSessions(DPSESSIONDESC2* desc, uint32_t timeoutMs, EnumSessionsCallback callback,
                                 void* context, uint32_t flags) {
    if (!desc || !callback) return DPERR_INVALIDPARAMS;
    {
        std::lock_guard<std::mutex> lock(impl->net);
        if (!impl->initialized) return DPERR_UNINITIALIZED;
    }
    std::vector<sockaddr_in> targets = discoveryTargets();
    {
        std::lock_guard<std::mutex> lock(impl->net);
        impl->sources.startQueries(desc->guidApplication, std::move(targets), true);
    }
    // An asynchronous call reports at once what is already known; otherwise it blocks for the
    // timeout, where 0 stands for DEFAULT_ENUM_MS.
    if (!(flags & DPENUMSESSIONS_ASYNC))
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs ? timeoutMs : DEFAULT_ENUM_MS));

    // Copied first: the callback may call back into this object.
    std::vector<KnownSession> found;
    {
        std::lock_guard<std::mutex> lock(impl->net);
        for (const KnownSession* known : impl->sources.fresh()) {
            const DPSESSIONDESC2 d = known->description();
            bool full = d.currentPlayers >= d.maxPlayers;
            if (!(flags & DPENUMSESSIONS_AVAILABLE) || !full) found.push_back(*known);
        }
    }
    for (const KnownSession& known : found) {
        DPSESSIONDESC2 d = known.description();
        uint32_t timeout = timeoutMs;
        // A callback that returns false ends the listing at once, without the closing call below.
        if (!callback(&d, &timeout, 0, context)) return DP_OK;
    }
    uint32_t timeout = timeoutMs;
    // A null description with DPESC_TIMEDOUT marks the end of the list; it comes even when no
    // session was found.
    callback(nullptr, &timeout, DPESC_TIMEDOUT, context);
    return DP_OK;
}

// Needs InitializeConnection first and no session open or under way. The lock is released before
// openCreate or openJoin is called, and flags must equal one of the two values exactly.
int32_t DirectPlay::Open(const DPSESSIONDESC2* desc, uint32_t flags) {
    if (!desc) return DPERR_INVALIDPARAMS;
    {
        std::lock_guard<std::mutex> lock(impl->net);
        if (!impl->initialized) return DPERR_UNINITIALIZED;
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
        // Looking one character past the limit tells a name of exactly MAX_NAME_LENGTH from a
        // longer one without reading further into the caller's string.
        size_t n = strnlen(name->shortName, MAX_NAME_LENGTH + 1);
        if (n > MAX_NAME_LENGTH) return DPERR_INVALIDPARAMS;
        shortName.assign(name->shortName, n);
    }
    std::lock_guard<std::mutex> lock(impl->net);
    if (!impl->open) return DPERR_NOCONNECTION;
    // One object holds at most one local player.
    if (impl->hasPlayer) return DPERR_CANTCREATEPLAYER;
    {
        // Here queueMutex is taken while net is held. Code that needs both must keep this order,
        // or two threads could block each other.
        std::lock_guard<std::mutex> queueLock(impl->queueMutex);
        impl->receiveEvent = receiveEvent;
    }
    impl->hasPlayer = true;
    impl->playerName = shortName;
    // From here Send accepts messages from localId; the event is already in place, so even a
    // message to oneself signals it.
    impl->setSending(true, impl->localId);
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
    // Sends still queued go out before the announcement below, while the others still know the
    // player.
    impl->drainOutbox();
    // The session stays open but has no sender, so Send now answers DPERR_INVALIDPLAYER instead of
    // DPERR_NOCONNECTION.
    impl->setSending(true, 0);
    wire::Control destroyed;
    destroyed.kind = wire::PLAYER_DESTROYED;
    impl->broadcastControl(destroyed);
    impl->hasPlayer = false;
    impl->playerName.clear();
    impl->clearQueue();
    return DP_OK;
}

// The game thread only checks, copies and queues; the network thread hands
// the packet to ENet and flushes. A send to one named player still looks the
// player up, under the network lock.
int32_t DirectPlay::Send(DPID from, DPID to, uint32_t flags, const void* data, uint32_t size) {
    if (size > MAX_MESSAGE_SIZE) return DPERR_SENDTOOBIG;
    if (!data && size) return DPERR_INVALIDPARAMS;
    if (!impl->sessionOpen.load()) return DPERR_NOCONNECTION;
    DPID me = impl->sendingPlayer.load();
    if (me == 0 || from != me) return DPERR_INVALIDPLAYER;
    // A message to oneself goes straight into the local queue and never reaches ENet. One to all
    // players does not come back to the sender, since drainOutbox sends only to members.
    if (to == me) {
        QueuedMessage m;
        m.from = from;
        m.to = to;
        m.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        impl->push(std::move(m), false);
        return DP_OK;
    }
    // This catches an unknown player early. The player may still leave before the outbox is
    // drained; the packet is then skipped and freed there.
    if (to != DPID_ALLPLAYERS) {
        std::lock_guard<std::mutex> lock(impl->net);
        auto found = impl->members.find(to);
        if (found == impl->members.end() || !found->second.hasPlayer || !found->second.peer)
            return DPERR_INVALIDPLAYER;
    }
    bool guaranteed = flags & DPSEND_GUARANTEED;
    Outgoing send;
    if (guaranteed) {
        // ENet copies the data into the packet, so the caller may reuse its buffer as soon as Send
        // returns.
        send.packet = enet_packet_create(data, size, ENET_PACKET_FLAG_RELIABLE);
    } else {
        // An unreliable message carries its own sequence number in front, so the packet is that
        // much larger than the data and is filled by hand below.
        const size_t wire = size + UNRELIABLE_SEQUENCE_BYTES;
        // ENet cannot fragment an unsequenced packet: a large one travels as
        // unreliable fragments, sequenced by ENet as well.
        send.packet = enet_packet_create(nullptr, wire, wire > MAX_UNFRAGMENTED ? ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT
                                                                               : ENET_PACKET_FLAG_UNSEQUENCED);
        if (send.packet) {
            // The atomic fetch_add gives each unreliable packet its own number even when several
            // threads send at once.
            putUnreliableSequence(send.packet->data, impl->unreliableSequence.fetch_add(1));
            if (size) std::memcpy(send.packet->data + UNRELIABLE_SEQUENCE_BYTES, data, size);
        }
    }
    if (!send.packet) return E_OUTOFMEMORY;
    send.to = to;
    send.channel = guaranteed ? CHANNEL_GUARANTEED : CHANNEL_UNRELIABLE;
    {
        std::lock_guard<std::mutex> lock(impl->outboxMutex);
        // A network thread that has fallen that far behind loses unreliable
        // sends, as the network may; guaranteed ones wait their turn.
        if (!guaranteed && impl->outbox.size() >= MAX_QUEUE_MESSAGES) {
            // The packet has not reached ENet, so it is freed here.
            enet_packet_destroy(send.packet);
            return DP_OK;
        }
        // Set only when the outbox goes from empty to filled, so it tells how long the oldest
        // waiting send has been there.
        if (impl->outbox.empty()) impl->outboxSince = Clock::now().time_since_epoch().count();
        impl->outbox.push_back(send);
        impl->outboxPending = true;
    }
    impl->wakeNetworkThread();
    // A game thread that polls without sleeping (the join's loop does) can
    // keep the woken network thread off their shared processor for a whole
    // scheduler slice: once the outbox has waited that long, make way.
    const auto waited = Clock::now().time_since_epoch() - Clock::duration(impl->outboxSince.load());
    // outboxSince keeps its old value after a drain, so the pending flag is tested as well;
    // without it an idle outbox would look starved.
    if (impl->outboxPending.load() && waited > OUTBOX_STARVED) std::this_thread::yield();
    return DP_OK;
}

// Copies the front message out and removes it. With too small a buffer the message stays in front
// and size tells what it needs, so the caller can retry with more room.
int32_t DirectPlay::Impl::receive(DPID* from, DPID* to, void* data, uint32_t* size) {
    if (!size) return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> lock(queueMutex);
    if (queue.empty()) return DPERR_NOMESSAGES;
    QueuedMessage& m = queue.front();
    uint32_t needed = uint32_t(m.bytes.size());
    // An empty message fits any buffer, none at all included: answering
    // "too small" with a size of 0 would leave it at the front for good.
    if ((!data && needed > 0) || *size < needed) {
        *size = needed;
        return DPERR_BUFFERTOOSMALL;
    }
    uint8_t* out = static_cast<uint8_t*>(data);
    if (needed > 0) std::memcpy(out, m.bytes.data(), needed);
    // A queued notice holds offsets instead of pointers, as the address of its name is known only
    // once it lies in the caller's buffer. An offset of 0 means there is none.
    if (m.nameOffset) {
        // The caller's buffer may be only 2-aligned: set the pointer bytewise.
        const char* shortName = m.shortNameOffset ? reinterpret_cast<const char*>(out + m.shortNameOffset) : nullptr;
        std::memcpy(out + m.nameOffset + offsetof(DPNAME, shortName), &shortName, sizeof shortName);
    }
    if (from) *from = m.from;
    if (to) *to = m.to;
    *size = needed;
    // Must come before pop_front: m refers to the front message and is gone afterwards.
    queuedBytes -= m.bytes.size();
    queue.pop_front();
    return DP_OK;
}

int32_t DirectPlay::Receive(DPID* from, DPID* to, uint32_t flags, void* data, uint32_t* size) {
    return impl->receive(from, to, data, size);
}

int32_t DirectPlay::EnumPlayers(const GUID* instance, EnumPlayersCallback callback, void* context, uint32_t) {
    if (instance || !callback) return DPERR_INVALIDPARAMS;
    // Copied first: the callback may call back into this object.
    std::vector<std::pair<DPID, std::string>> players;
    {
        std::lock_guard<std::mutex> lock(impl->net);
        if (!impl->open) return DPERR_NOCONNECTION;
        if (impl->hasPlayer) players.emplace_back(impl->localId, impl->playerName);
        for (auto& entry : impl->members)
            if (entry.second.hasPlayer) players.emplace_back(entry.first, entry.second.name);
    }
    // Sorted by id, so the order does not depend on how members is stored or on which player is
    // local.
    std::sort(players.begin(), players.end());
    for (const auto& player : players) {
        DPNAME name;
        // The name points into the copied list, so it is valid only until this function returns;
        // an empty name is passed as null.
        name.shortName = player.second.empty() ? nullptr : player.second.c_str();
        if (!callback(player.first, DPPLAYERTYPE_PLAYER, &name, 0, context)) break;
    }
    return DP_OK;
}

// Meant to be called twice: with no buffer it reports the size, then it fills one of that size. An
// id without a player is refused before the size is looked at.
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
    // The record is followed by the text and its closing zero: the name "Ann" needs sizeof(DPNAME)
    // + 4 bytes.
    uint32_t needed = uint32_t(sizeof(DPNAME) + name.size() + 1);
    if (!data || *size < needed) {
        *size = needed;
        return DPERR_BUFFERTOOSMALL;
    }
    uint8_t* out = static_cast<uint8_t*>(data);
    DPNAME record;
    // The pointer leads into the caller's own buffer, so the result must not be moved or copied
    // elsewhere as plain bytes.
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
    // Points at the session's own string without copying it, so it holds only as long as that
    // string is unchanged.
    d.sessionName = impl->sessionName.c_str();
    d.user[0] = impl->isHost ? 1 : 0;
    d.user[1] = impl->host ? impl->host->address.port : 0;
    d.user[2] = impl->hostId;
    d.user[3] = impl->applicationValue;
    *desc = d;
    return DP_OK;
}

int32_t DirectPlay::SetSessionDesc(const DPSESSIONDESC2* desc, uint32_t flags) {
    if (!desc) return DPERR_INVALIDPARAMS;
    std::lock_guard<std::mutex> lock(impl->net);
    if (!impl->open) return DPERR_NOCONNECTION;
    if (!impl->isHost) return DPERR_ACCESSDENIED;
    // Only user[3] is taken over; all other fields of the description are ignored.
    impl->applicationValue = desc->user[3];
    return DP_OK;
}

// Joins the session at a known address by asking that machine through discovery until it answers,
// then opening what it reported. A timeout of 0 never enters the loop and gives DPERR_NOSESSIONS.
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
    while (elapsedMs(started) < int(timeoutMs)) {
        DPSESSIONDESC2 desc;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(impl->net);
            if (impl->sources.queryDue.empty()) impl->sources.startQueries(application, {socketAddress(ip, port)});
            for (auto& entry : impl->sources.sessions) {
                const KnownSession& known = entry.second;
                // A query to one loopback address may be answered from another, so any two
                // loopback addresses count as the same machine; the port must still match.
                bool sameMachine = known.ip == ip || (isLoopback(ip) && isLoopback(known.ip));
                if (known.answered && sameMachine && known.sourcePort == port &&
                    elapsedMs(known.heard) < SESSION_STALE_MS) {
                    // Only the instance is filled in for Open; the other fields keep their
                    // defaults.
                    desc.guidInstance = known.reply.instance;
                    found = true;
                    break;
                }
            }
        }
        // Called after the lock's scope has ended, because Open takes the same network lock
        // itself.
        if (found) return directPlay->Open(&desc, DPOPEN_JOIN);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return DPERR_NOSESSIONS;
}

WireTraffic wireReceived(DirectPlay* directPlay) {
    // Returned unchanged when there is no object or no ENet host to count for.
    WireTraffic traffic;
    if (!directPlay) return traffic;
    DirectPlay::Impl* impl = directPlay->impl;
    std::lock_guard<std::mutex> lock(impl->net);
    if (!impl->host) return traffic;
    traffic.datagrams = impl->host->totalReceivedPackets;
    traffic.bytes = impl->host->totalReceivedData;
    return traffic;
}

std::string listedSessionAddress(DirectPlay* directPlay, const GUID& instance) {
    SessionRoute route;
    if (!listedSessionRoute(directPlay, instance, &route)) return "";
    // The address a join connects to, as openJoin picks it.
    return addressText(route.ip, route.port);
}

bool listedSessionRoute(DirectPlay* directPlay, const GUID& instance, SessionRoute* out) {
    if (!directPlay || !out) return false;
    DirectPlay::Impl* impl = directPlay->impl;
    std::lock_guard<std::mutex> lock(impl->net);
    auto found = impl->sources.sessions.find(SessionSources::key(instance));
    if (found == impl->sources.sessions.end()) return false;
    *out = found->second.route();
    return true;
}

bool directoryAnswered(DirectPlay* directPlay) {
    if (!directPlay) return false;
    std::lock_guard<std::mutex> lock(directPlay->impl->net);
    return directPlay->impl->sources.directory.answered;
}

int32_t DirectPlay::Close() { return impl->closeSession(); }

uint32_t DirectPlay::AddRef() { return ++references; }

// Dropping the last reference takes everything down in order: session, network thread, wake
// descriptor, discovery sources, then the object itself.
uint32_t DirectPlay::Release() {
    uint32_t left = --references;
    if (left == 0) {
        impl->closeSession();
        impl->stopping = true;
        // The thread is joined with no lock held, so it can still take one on its way out. Only
        // after that may the descriptor and the sources it uses be closed.
        if (impl->thread.joinable()) impl->thread.join();
        if (impl->wakeFd >= 0) ::close(impl->wakeFd);
        impl->wakeFd = -1;
        {
            // The inner scope releases the lock before delete this destroys the mutex along with
            // impl.
            std::lock_guard<std::mutex> lock(impl->net);
            impl->sources.close();
        }
        delete this;
    }
    // A local copy, since the members may already be gone.
    return left;
}

int32_t DirectPlay::QueryInterface(DirectPlay** out) {
    if (!out) return DPERR_INVALIDPARAMS;
    // The caller gets the same object with one more reference and owes it a Release.
    AddRef();
    *out = this;
    return DP_OK;
}

} // namespace kickmere
