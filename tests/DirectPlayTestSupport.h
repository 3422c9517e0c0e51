// Helpers for tests that run several session objects in one process over loopback.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "session/DirectPlay.h"

namespace kickmere {
namespace testing {

// Each test process gets its own discovery port so tests under ctest -j do not
// hear each other's sessions. The ports lie above the end-to-end scripts'
// blocks and below the kernel's ephemeral range (32768 on), where a socket
// of another test may already hold the port this one must bind.
inline void useOwnDiscoveryPort() {
    static std::string port = std::to_string(24000 + getpid() % 8000);
    setenv("KICKMERE_DISCOVERY_PORT", port.c_str(), 1);
    unsetenv("KICKMERE_PEERS");
}

// Bound to the provider; its connection data names address ("" for none).
inline DirectPlay* boundObject(const std::string& address = "") {
    DirectPlay* dp = nullptr;
    if (createDirectPlay(&dp) != DP_OK) return nullptr;
    std::vector<uint8_t> connection(MAX_CONNECTION_DATA);
    connection.resize(makeConnectionData(address.c_str(), connection.data(), MAX_CONNECTION_DATA));
    if (dp->InitializeConnection(connection.data(), 0) != DP_OK) {
        dp->Release();
        return nullptr;
    }
    return dp;
}

// While it lives, the discovery port is one this process holds without
// address reuse, so that broadcasts reach no session (of this test or of
// another test process); the port before comes back after.
struct SilentDiscoveryPort {
    std::string before;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    bool held = false; // the port was bound and named
    SilentDiscoveryPort() {
        if (const char* port = std::getenv("KICKMERE_DISCOVERY_PORT")) before = port;
        sockaddr_in any{};
        any.sin_family = AF_INET;
        socklen_t length = sizeof any;
        held = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0 &&
               getsockname(fd, reinterpret_cast<sockaddr*>(&any), &length) == 0;
        setenv("KICKMERE_DISCOVERY_PORT", std::to_string(ntohs(any.sin_port)).c_str(), 1);
    }
    ~SilentDiscoveryPort() {
        if (before.empty()) unsetenv("KICKMERE_DISCOVERY_PORT");
        else setenv("KICKMERE_DISCOVERY_PORT", before.c_str(), 1);
        close(fd);
    }
    SilentDiscoveryPort(const SilentDiscoveryPort&) = delete;
    SilentDiscoveryPort& operator=(const SilentDiscoveryPort&) = delete;
};

// The UDP game port of the session dp is in.
inline uint16_t gamePortOf(DirectPlay* dp) {
    DPSESSIONDESC2 desc;
    dp->GetSessionDesc(&desc);
    return uint16_t(desc.user[1]);
}

struct Peer {
    DirectPlay* dp = nullptr;
    Event event;
    DPID id = 0;

    Peer() : dp(boundObject()) {}
    ~Peer() {
        if (dp) dp->Release();
    }

    int32_t host(const GUID& app, const char* session, uint32_t maxPlayers = 10,
                 uint32_t flags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE) {
        DPSESSIONDESC2 desc;
        desc.flags = flags;
        desc.guidApplication = app;
        desc.maxPlayers = maxPlayers;
        desc.sessionName = session;
        return dp->Open(&desc, DPOPEN_CREATE);
    }

    int32_t createPlayer(const char* name) {
        DPNAME n;
        n.shortName = name;
        return dp->CreatePlayer(&id, &n, &event, nullptr, 0, 0);
    }

    struct Found {
        std::vector<DPSESSIONDESC2> sessions;
        std::vector<std::string> names;
        bool timedOut = false;
    };

    static bool collect(const DPSESSIONDESC2* desc, uint32_t*, uint32_t flags, void* context) {
        auto* found = static_cast<Found*>(context);
        if (flags & DPESC_TIMEDOUT) {
            found->timedOut = true;
            return false;
        }
        found->sessions.push_back(*desc);
        found->names.push_back(desc->sessionName ? desc->sessionName : "");
        return true;
    }

    Found enumerate(const GUID& app, uint32_t flags = DPENUMSESSIONS_AVAILABLE | DPENUMSESSIONS_ASYNC) {
        DPSESSIONDESC2 desc;
        desc.guidApplication = app;
        Found found;
        dp->EnumSessions(&desc, 0, collect, &found, flags);
        return found;
    }

    // Asks every 100 ms until `count` sessions are listed (at most ~4 s).
    Found waitForSessions(const GUID& app, size_t count) {
        Found found;
        for (int i = 0; i < 40; ++i) {
            found = enumerate(app);
            if (found.sessions.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return found;
    }

    int32_t join(const GUID& app) {
        Found found = waitForSessions(app, 1);
        if (found.sessions.empty()) return DPERR_NOSESSIONS;
        DPSESSIONDESC2 desc;
        desc.guidInstance = found.sessions[0].guidInstance;
        return dp->Open(&desc, DPOPEN_JOIN);
    }

    struct Received {
        int32_t code = DPERR_NOMESSAGES;
        DPID from = 0;
        std::vector<uint8_t> bytes;
        uint32_t type() const {
            uint32_t t = 0;
            if (bytes.size() >= 4) std::memcpy(&t, bytes.data(), 4);
            return t;
        }
        std::string text() const { return std::string(bytes.begin(), bytes.end()); }
    };

    Received receive() {
        Received r;
        uint32_t size = 0;
        DPID to = 0;
        r.code = dp->Receive(&r.from, &to, DPRECEIVE_ALL, nullptr, &size);
        if (r.code != DPERR_BUFFERTOOSMALL) return r;
        r.bytes.resize(size);
        r.code = dp->Receive(&r.from, &to, DPRECEIVE_ALL, r.bytes.data(), &size);
        r.bytes.resize(size);
        return r;
    }

    // Waits up to ms for a message (any), using the receive event.
    Received receiveWithin(int ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            Received r = receive();
            if (r.code != DPERR_NOMESSAGES) return r;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return r;
            event.waitFor(int(left.count()));
        }
    }

    // Waits up to ms for a system message of this type, passing over others.
    Received systemMessageWithin(uint32_t type, int ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return Received();
            Received r = receiveWithin(int(left.count()));
            if (r.code == DP_OK && r.from == DPID_SYSMSG && r.type() == type) return r;
            if (r.code == DPERR_NOMESSAGES) return r;
        }
    }
};

inline uint16_t gamePortOf(const Peer& p) { return gamePortOf(p.dp); }

inline std::string nameIn(const Peer::Received& r) {
    const DPNAME* name = nullptr;
    if (r.type() == DPSYS_CREATEPLAYERORGROUP)
        name = &reinterpret_cast<const DPMSG_CREATEPLAYERORGROUP*>(r.bytes.data())->name;
    else if (r.type() == DPSYS_DESTROYPLAYERORGROUP)
        name = &reinterpret_cast<const DPMSG_DESTROYPLAYERORGROUP*>(r.bytes.data())->name;
    return name && name->shortName ? name->shortName : "";
}

inline DPID idIn(const Peer::Received& r) {
    if (r.type() == DPSYS_CREATEPLAYERORGROUP)
        return reinterpret_cast<const DPMSG_CREATEPLAYERORGROUP*>(r.bytes.data())->id;
    if (r.type() == DPSYS_DESTROYPLAYERORGROUP)
        return reinterpret_cast<const DPMSG_DESTROYPLAYERORGROUP*>(r.bytes.data())->id;
    return 0;
}

// Waits (at most 3 s) until the viewer's session knows the player: messages
// sent to or from a player not yet known are not delivered.
inline bool knowsPlayer(DirectPlay* viewer, DPID id) {
    for (int i = 0; i < 300; ++i) {
        uint32_t size = 0;
        if (viewer->GetPlayerName(id, nullptr, &size) == DPERR_BUFFERTOOSMALL) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Gives up after about three seconds of polls, so that a join nobody
// answers still ends the test.
inline bool giveUpLate() {
    static auto deadline = std::chrono::steady_clock::time_point::max();
    const auto now = std::chrono::steady_clock::now();
    if (deadline == std::chrono::steady_clock::time_point::max()) deadline = now + std::chrono::seconds(3);
    if (now < deadline) return false;
    deadline = std::chrono::steady_clock::time_point::max();
    return true;
}

} // namespace testing
} // namespace kickmere
