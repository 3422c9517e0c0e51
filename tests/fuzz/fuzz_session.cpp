// The session service's handling of what peers send, with the bytes chosen by
// the fuzzer: packets on every channel, from members and from connections
// that have not introduced themselves, go through handlePacket (and so
// handleControl), and the local queue is then read as Receive reads it. The
// peers are slots of an ENet host bound to no port that never connect, and
// no join is in progress: nothing here starts a connection or sends a
// datagram anywhere.
//
// Input: byte 0 chooses who hosts and which members have players; then
// records of a peer byte, a channel byte, a 16-bit length and the packet.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "session/SessionImpl.h"

using namespace kickmere;

namespace {
constexpr size_t FAKE_PEERS = 4;

ENetHost* unboundHost() {
    static ENetHost* host = [] {
        enet_initialize();
        ENetHost* h = enet_host_create(nullptr, PEER_SLOTS, CHANNELS, 0, 0);
        if (h) h->maximumPacketSize = MAX_PACKET;
        return h;
    }();
    return host;
}

// Every message the queue hands out fits the size it reports, and a notice's
// name points into the caller's buffer or nowhere.
void readQueue(DirectPlay::Impl& impl) {
    std::vector<uint8_t> buffer(16);
    for (int taken = 0; taken < 100000; ++taken) {
        DPID from = 0, to = 0;
        uint32_t size = uint32_t(buffer.size());
        const int32_t code = impl.receive(&from, &to, buffer.data(), &size);
        if (code == DPERR_BUFFERTOOSMALL) {
            if (size <= buffer.size()) __builtin_trap();
            buffer.resize(size);
            continue;
        }
        if (failed(code)) return;
        if (size > buffer.size()) __builtin_trap();
        if (from != DPID_SYSMSG || size < sizeof(DPMSG_DESTROYPLAYERORGROUP)) continue;
        DPMSG_DESTROYPLAYERORGROUP notice;
        std::memcpy(&notice, buffer.data(), sizeof notice);
        const uintptr_t name = reinterpret_cast<uintptr_t>(notice.name.shortName);
        const uintptr_t start = reinterpret_cast<uintptr_t>(buffer.data());
        if (notice.type == DPSYS_DESTROYPLAYERORGROUP && name && (name < start || name >= start + size))
            __builtin_trap();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ENetHost* host = unboundHost();
    if (!host || size < 1) return 0;
    DirectPlay::Impl impl;
    impl.host = host;
    impl.open = true;
    impl.hasPlayer = true;
    impl.playerName = "local";
    impl.sessionFlags = DPSESSION_MIGRATEHOST;
    impl.isHost = data[0] & 1;
    impl.localId = impl.isHost ? 1 : 2;
    impl.hostId = 1;
    impl.nextId = 4;
    impl.token = 0x1234;
    ENetPeer* peers = host->peers;
    impl.addMember(impl.isHost ? 2 : 1, &peers[0], data[0] & 2, "member");
    impl.addMember(3, &peers[1], data[0] & 4, "member");
    impl.strangers[&peers[2]] = Clock::now();
    impl.strangers[&peers[3]] = Clock::now();
    size_t at = 1;
    while (at + 4 <= size) {
        ENetPeer* peer = &peers[data[at] % FAKE_PEERS];
        const uint8_t channel = data[at + 1] % (CHANNELS + 1);
        size_t length = size_t(data[at + 2]) | size_t(data[at + 3]) << 8;
        at += 4;
        if (length > size - at) length = size - at;
        impl.handlePacket(peer, channel, data + at, length);
        at += length;
    }
    readQueue(impl);
    impl.host = nullptr; // the host outlives every input
    return 0;
}
