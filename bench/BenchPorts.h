// A discovery port of the benchmark's own, so that its sessions neither hear
// nor are heard by other work on this machine (tests, other benchmarks, a
// game): a port that nothing holds, found by binding it alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kickmere::bench {

constexpr int PORT_TRIES = 500;
constexpr uint16_t FIRST_BENCH_PORT = 40000;
constexpr uint16_t BENCH_PORT_SPAN = 20000;

// True when nothing has UDP port on this machine: the bind, without sharing, succeeds.
inline bool udpPortIsFree(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    const bool free = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return free;
}

// A free UDP port, from a place that depends on the process and on `after`
// (a port chosen before, so that two choices differ).
inline uint16_t freeUdpPort(uint16_t after = 0) {
    for (int i = 1; i <= PORT_TRIES; ++i) {
        const uint16_t port = uint16_t(FIRST_BENCH_PORT + (getpid() * 31 + after + i * 7) % BENCH_PORT_SPAN);
        if (port != after && udpPortIsFree(port)) return port;
    }
    return uint16_t(FIRST_BENCH_PORT + (getpid() + after + 1) % BENCH_PORT_SPAN);
}

// Points KICKMERE_DISCOVERY_PORT at a free port, the same for the whole run
// (children started later inherit it), and says which on standard error.
inline void useOwnDiscoveryPort(const char* benchmark) {
    static std::string chosen;
    if (chosen.empty()) {
        chosen = std::to_string(freeUdpPort());
        std::fprintf(stderr, "%s: discovery on UDP port %s of its own\n", benchmark, chosen.c_str());
    }
    setenv("KICKMERE_DISCOVERY_PORT", chosen.c_str(), 1);
    unsetenv("KICKMERE_PEERS");
}

} // namespace kickmere::bench
