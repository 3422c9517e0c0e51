// What the session service does with a datagram before ENet sees it, and
// discovery's queries and replies, with the bytes and the sending address
// chosen by the fuzzer: the game port's check of every datagram (queries,
// replies, the given-up notice, connects and their tokens, the unsequenced
// window of a connected peer), the discovery port's answer to a query, and
// the enumeration's taking of a reply. The ENet host is bound to no port and
// its socket is closed, so every answer fails to go anywhere.
//
// Input: byte 0 chooses whether this machine hosts (bit 0), has a player
// (bit 1) and remembers a member it gave up (bit 2); then records of a path
// byte (low 2 bits: game port, discovery port, enumeration; the next 2 bits
// put a datagram's magic and version in front), an address byte, a 16-bit
// length and the datagram.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "session/SessionImpl.h"

using namespace kickmere;

namespace {
constexpr uint32_t FUZZ_NONCE = 0x01020304;
const char* const MAGICS[] = {"", "KMDQ", "KMDR", "KMDG"};

ENetHost* socketlessHost() {
    static ENetHost* host = [] {
        enet_initialize();
        ENetHost* h = enet_host_create(nullptr, PEER_SLOTS, CHANNELS, 0, 0);
        if (!h) return h;
        h->maximumPacketSize = MAX_PACKET;
        enet_socket_destroy(h->socket);
        h->socket = ENET_SOCKET_NULL;
        return h;
    }();
    return host;
}

GUID fixedGuid(uint8_t fill) {
    GUID g;
    std::memset(g.bytes, fill, sizeof g.bytes);
    return g;
}

// Addresses 127.0.0.1 to 127.0.0.4 and 10.0.0.1 to 10.0.0.4, network order.
uint32_t addressOf(uint8_t choice) {
    const uint32_t base = (choice & 4) ? 0x0A000000u : 0x7F000000u;
    return htonl(base | uint32_t(1 + (choice & 3)));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ENetHost* host = socketlessHost();
    if (!host || size < 1) return 0;
    // A peer that looks connected, so that the unsequenced window is reached.
    ENetPeer* connected = &host->peers[0];
    connected->state = ENET_PEER_STATE_CONNECTED;
    connected->address.host = addressOf(0);
    connected->address.port = 4000;
    DirectPlay::Impl impl;
    impl.host = host;
    impl.open = true;
    impl.isHost = data[0] & 1;
    impl.hasPlayer = data[0] & 2;
    impl.localId = impl.isHost ? 1 : 2;
    impl.hostId = 1;
    impl.ticket = impl.isHost ? 0 : 0x1122334455667788ull;
    impl.tokenKey = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    impl.instance = fixedGuid(0x11);
    impl.application = fixedGuid(0x22);
    impl.sources.nonce = FUZZ_NONCE;
    impl.hostSince = Clock::now();
    if (data[0] & 4) {
        LostMember lost;
        lost.ip = addressOf(1);
        lost.port = 4001;
        lost.since = Clock::now();
        lost.id = 3;
        lost.ticket = 0x99;
        impl.lostMembers.push_back(lost);
    }
    std::vector<uint8_t> datagram;
    size_t at = 1;
    while (at + 4 <= size) {
        const uint8_t path = data[at], address = data[at + 1];
        size_t length = size_t(data[at + 2]) | size_t(data[at + 3]) << 8;
        at += 4;
        if (length > size - at) length = size - at;
        datagram.clear();
        if (const char* magic = MAGICS[(path >> 2) & 3]; *magic) {
            datagram.assign(magic, magic + 4);
            datagram.push_back(wire::VERSION);
        }
        datagram.insert(datagram.end(), data + at, data + at + length);
        at += length;
        const uint32_t ip = addressOf(address);
        const uint16_t port = uint16_t(4000 + (address >> 3) % 4);
        switch (path & 3) {
        case 0:
            host->receivedData = datagram.data();
            host->receivedDataLength = datagram.size();
            host->receivedAddress.host = ip;
            host->receivedAddress.port = port;
            impl.screenDatagram(host);
            break;
        case 1:
            impl.answerQuery(-1, datagram.data(), datagram.size(), ip, port, false);
            break;
        default:
            impl.takeReply(datagram.data(), datagram.size(), ip, port);
            break;
        }
    }
    for (const auto& known : impl.sources.sessions)
        if (known.second.reply.instance.isNull() || known.second.reply.hostId == 0) __builtin_trap();
    impl.host = nullptr; // the host outlives every input
    host->receivedData = nullptr;
    connected->state = ENET_PEER_STATE_DISCONNECTED;
    return 0;
}
