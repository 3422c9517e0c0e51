// Joins through home routers. A joiner that found a session through the
// directory asks the directory, from the very socket it joins with, to be
// introduced; the directory tells each side the other's address as it sees
// it, and both send a few packets there from their game sockets. Each
// router then takes the other side's packets for answers to its own, and the
// join goes through as any other. A router that gives every destination a
// port of its own sends the packets from an address nobody was told, and the
// join fails quickly with words that say so.
//
// Both sides are kept apart from any socket: they are fed the datagrams the
// game socket receives and the time, and say what to send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "session/DirectPlay.h"

namespace kickmere {

// A datagram to send from the game socket.
struct Datagram {
    uint32_t ip = 0;  // network byte order
    uint16_t port = 0;
    std::vector<uint8_t> bytes;
};

// The request goes again this often while the directory has not answered.
constexpr int64_t INTRODUCTION_ASK_MS = 250;
// A directory silent this long lists nothing: the join goes as a join by address.
constexpr int64_t INTRODUCTION_SILENT_MS = 1000;
// The joiner asks the host this often until the host answers; under the
// host's budget of ten discovery answers a second to one address.
constexpr int64_t INTRODUCTION_PROBE_MS = 150;
// From the first request to the host's answer, at most: a join that cannot
// get through fails well within five seconds.
constexpr int64_t INTRODUCTION_MS = 4000;
// An introduced host sends this many punches, this far apart: enough to
// cover the time between the two sides hearing of each other.
constexpr int HOST_PUNCHES = 10;
constexpr int64_t HOST_PUNCH_MS = 100;
// Joiners a host punches toward at once; a newer one takes the oldest's place.
constexpr size_t MAX_PUNCH_TARGETS = 16;

enum class IntroductionStage { Idle, Asking, Punching, Reached, NotListed, Unanswered, Unreachable };

// The joiner's side.
struct Introduction {
    IntroductionStage stage = IntroductionStage::Idle;
    uint32_t directoryIp = 0; // network byte order
    uint16_t directoryPort = 0;
    uint32_t hostIp = 0;      // the host as the directory lists it
    uint16_t hostPort = 0;
    GUID instance;            // null until the directory names it, when none was asked for
    uint64_t token = 1;       // as the directory gave it; 1 before (none)
    int64_t startedMs = 0;
    int64_t nextMs = 0;

    void start(uint32_t atDirectoryIp, uint16_t atDirectoryPort, uint32_t listedIp, uint16_t listedPort,
               const GUID& listedInstance, int64_t nowMs);
    bool active() const { return stage == IntroductionStage::Asking || stage == IntroductionStage::Punching; }
    // What to send at nowMs: the request while the directory is asked, then
    // probe (the discovery query the host answers) to the host. Ends as
    // Unanswered or Unreachable when its time is up.
    std::vector<Datagram> due(int64_t nowMs, const std::vector<uint8_t>& probe);
    // A datagram that came to the game socket: true when it was the
    // directory's answer or the host's punch, taken here.
    bool heard(const uint8_t* data, size_t size, uint32_t fromIp, uint16_t fromPort);
    // True for a datagram from the host while its answer is awaited.
    bool fromHost(uint32_t ip, uint16_t port) const {
        return stage == IntroductionStage::Punching && ip == hostIp && port == hostPort;
    }
};

struct PunchTarget {
    uint32_t ip = 0;
    uint16_t port = 0;
    GUID instance;
    int left = 0;
    int64_t nextMs = 0;
};

// The host's side: the joiners the directory introduced, and the punches
// still to send each.
struct HostPunches {
    std::vector<PunchTarget> targets;

    void add(uint32_t ip, uint16_t port, const GUID& instance, int64_t nowMs);
    // A datagram came from ip:port: its way in is open, the punches stop.
    void heardFrom(uint32_t ip, uint16_t port);
    // The punches due at nowMs toward joiners of the hosted instance.
    std::vector<Datagram> due(int64_t nowMs, const GUID& hosted);
};

} // namespace kickmere
