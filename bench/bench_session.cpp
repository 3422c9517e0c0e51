// The session service against bare ENet, between processes on loopback.
//   bench_session --benchmark_filter=RoundTrip   round trip of a 16-byte unreliable message
//   bench_session --benchmark_filter=Fanout      guaranteed messages from one player to two others
//   bench_session --benchmark_filter=Relayed     the round trip through the test relay, 0 and 50 ms each way
//   bench_session --benchmark_filter=Flood       a host's frames and discovery replies under a query flood
//   bench_session --benchmark_filter=DialogRefresh  the window's refresh with 10,000 unresolvable peers named
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <enet/enet.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../tests/RelayProcess.h"
#include "session/DirectPlay.h"

#include "BenchPorts.h"
#include "session/Wire.h"

using namespace kickmere;

namespace {

constexpr uint32_t MESSAGE_SIZE = 16;
constexpr int REPLY_WAIT_MS = 200;

bool takeConnection(const GUID*, const void* data, uint32_t size, const DPNAME*, uint32_t, void* context) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return true;
}

DirectPlay* boundObject() {
    DirectPlay* dp = nullptr;
    createDirectPlay(&dp);
    std::vector<uint8_t> connection;
    dp->EnumConnections(nullptr, takeConnection, &connection, 0);
    dp->InitializeConnection(connection.data(), 0);
    return dp;
}

void useBenchDiscoveryPort() { bench::useOwnDiscoveryPort("bench_session"); }

struct Member {
    DirectPlay* dp = nullptr;
    Event event;
    DPID id = 0;
};

bool hostSession(Member& m, const GUID& app) {
    m.dp = boundObject();
    DPSESSIONDESC2 desc;
    desc.flags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
    desc.guidApplication = app;
    desc.maxPlayers = 10;
    desc.sessionName = "bench";
    DPNAME name;
    name.shortName = "host";
    return m.dp->Open(&desc, DPOPEN_CREATE) == DP_OK &&
           m.dp->CreatePlayer(&m.id, &name, &m.event, nullptr, 0, 0) == DP_OK;
}

bool joinSession(Member& m, const GUID& app) {
    m.dp = boundObject();
    std::string address = "127.0.0.1:" + std::to_string(discoveryPort());
    DPNAME name;
    name.shortName = "joiner";
    for (int i = 0; i < 50; ++i) {
        if (joinSessionAt(m.dp, address.c_str(), app, 500) == DP_OK)
            return m.dp->CreatePlayer(&m.id, &name, &m.event, nullptr, 0, 0) == DP_OK;
    }
    return false;
}

// Takes the next data message (system messages are passed over); false on time-out.
bool receiveData(Member& m, std::vector<uint8_t>& buffer, int waitMs, DPID* from = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        DPID sender = 0, to = 0;
        uint32_t size = uint32_t(buffer.size());
        int32_t code = m.dp->Receive(&sender, &to, DPRECEIVE_ALL, buffer.data(), &size);
        if (code == DP_OK && sender != DPID_SYSMSG) {
            if (from) *from = sender;
            return true;
        }
        if (code == DPERR_BUFFERTOOSMALL) { buffer.resize(size); continue; }
        if (code == DP_OK) continue;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        m.event.waitFor(int(left.count()));
    }
}

// Takes every waiting message that fits buffer, until one does not or none is left.
void takeWaiting(Member& m, std::vector<uint8_t>& buffer) {
    for (;;) {
        DPID from = 0, to = 0;
        uint32_t size = uint32_t(buffer.size());
        if (m.dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.data(), &size) != DP_OK) return;
    }
}

void stopChild(pid_t child) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// ---- bare ENet ---------------------------------------------------------------

void enetEchoChild(uint16_t port) {
    enet_initialize();
    ENetAddress address{ENET_HOST_ANY, port};
    ENetHost* host = enet_host_create(&address, 4, 2, 0, 0);
    if (!host) _exit(1);
    for (;;) {
        ENetEvent event;
        if (enet_host_service(host, &event, 100) <= 0) continue;
        if (event.type == ENET_EVENT_TYPE_CONNECT) enet_peer_throttle_configure(event.peer, 5000, 2, 0);
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
            ENetPacket* echo = enet_packet_create(event.packet->data, event.packet->dataLength, 0);
            enet_peer_send(event.peer, 1, echo);
            enet_host_flush(host);
            enet_packet_destroy(event.packet);
        }
    }
}

void BM_RoundTrip_BareEnet(benchmark::State& state) {
    enet_initialize();
    useBenchDiscoveryPort();
    const uint16_t port = bench::freeUdpPort(discoveryPort());
    pid_t child = fork();
    if (child == 0) enetEchoChild(port);
    ENetHost* client = enet_host_create(nullptr, 1, 2, 0, 0);
    ENetAddress address;
    enet_address_set_host(&address, "127.0.0.1");
    address.port = port;
    ENetPeer* peer = nullptr;
    for (int attempt = 0; attempt < 20 && !peer; ++attempt) {
        ENetPeer* trying = enet_host_connect(client, &address, 2, 0);
        ENetEvent event;
        if (enet_host_service(client, &event, 500) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) peer = trying;
        else enet_peer_reset(trying);
    }
    if (!peer) {
        state.SkipWithError("no echo server");
        stopChild(child);
        return;
    }
    enet_peer_throttle_configure(peer, 5000, 2, 0);
    uint8_t message[MESSAGE_SIZE] = {1};
    int64_t lost = 0;
    for (auto _ : state) {
        for (bool answered = false; !answered;) {
            enet_peer_send(peer, 1, enet_packet_create(message, sizeof message, 0));
            enet_host_flush(client);
            ENetEvent event;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(REPLY_WAIT_MS);
            while (!answered && std::chrono::steady_clock::now() < deadline) {
                if (enet_host_service(client, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_RECEIVE) {
                    enet_packet_destroy(event.packet);
                    answered = true;
                }
            }
            if (!answered) ++lost;
        }
    }
    state.counters["lost"] = double(lost);
    enet_host_destroy(client);
    stopChild(child);
}

// ---- the session service -------------------------------------------------------

// Hosts and echoes every message to its sender; with portFd, first writes
// the session's game port there.
void sessionEchoChild(const GUID& app, int portFd = -1) {
    Member m;
    if (!hostSession(m, app)) _exit(1);
    if (portFd >= 0) {
        DPSESSIONDESC2 desc;
        m.dp->GetSessionDesc(&desc);
        uint16_t port = uint16_t(desc.user[1]);
        (void)!write(portFd, &port, sizeof port);
    }
    std::vector<uint8_t> buffer(256);
    for (;;) {
        DPID from = 0;
        if (!receiveData(m, buffer, 1000, &from)) continue;
        m.dp->Send(m.id, from, 0, buffer.data(), MESSAGE_SIZE);
    }
}

// Round trips of a 16-byte unreliable message to the echoing host (a lost
// one is sent again), then the end of both.
void timeEchoes(benchmark::State& state, Member& m, pid_t child, int waitMs) {
    uint8_t message[MESSAGE_SIZE] = {1};
    std::vector<uint8_t> buffer(256);
    int64_t lost = 0;
    for (auto _ : state) {
        for (bool answered = false; !answered;) {
            m.dp->Send(m.id, DPID_ALLPLAYERS, 0, message, sizeof message);
            answered = receiveData(m, buffer, waitMs);
            if (!answered) ++lost;
        }
    }
    state.counters["lost"] = double(lost);
    m.dp->Release();
    stopChild(child);
}

void BM_RoundTrip_Session(benchmark::State& state) {
    useBenchDiscoveryPort();
    GUID app = GUID::random();
    pid_t child = fork();
    if (child == 0) sessionEchoChild(app);
    Member m;
    if (!joinSession(m, app)) {
        state.SkipWithError("could not join");
        stopChild(child);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the host learns our player
    timeEchoes(state, m, child, REPLY_WAIT_MS);
}

// The same echo, the joiner reaching the host through the relay with the
// given one-way delay (ms) in each direction.
void BM_RoundTrip_Relayed(benchmark::State& state) {
    useBenchDiscoveryPort();
    GUID app = GUID::random();
    int portPipe[2];
    if (pipe(portPipe) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    pid_t child = fork();
    if (child == 0) sessionEchoChild(app, portPipe[1]);
    close(portPipe[1]);
    uint16_t gamePort = 0;
    (void)!read(portPipe[0], &gamePort, sizeof gamePort);
    close(portPipe[0]);
    testing::RelayProcess relay;
    std::string delay = std::to_string(state.range(0));
    Member m;
    m.dp = boundObject();
    DPNAME name;
    name.shortName = "joiner";
    bool joined = gamePort && relay.start(gamePort, {"--delay", delay}) &&
                  joinSessionAt(m.dp, relay.address().c_str(), app, 5000) == DP_OK &&
                  m.dp->CreatePlayer(&m.id, &name, &m.event, nullptr, 0, 0) == DP_OK;
    if (!joined) {
        state.SkipWithError("could not join through the relay");
        m.dp->Release();
        stopChild(child);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the host learns our player
    timeEchoes(state, m, child, REPLY_WAIT_MS + 4 * int(state.range(0)));
}

// Sends padded discovery queries to this machine's discovery port at about
// `rate` a second, from one socket, and counts the replies that come back.
struct QueryFlood {
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0}, replies{0};
    std::thread thread;

    void start(long rate) {
        thread = std::thread([this, rate] {
            int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(discoveryPort());
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            wire::Query query;
            std::vector<uint8_t> bytes = wire::encodeQuery(query);
            const int burst = 64;
            const auto every = std::chrono::nanoseconds(1000000000L * burst / rate);
            auto next = std::chrono::steady_clock::now();
            while (!stop.load()) {
                for (int i = 0; i < burst; ++i)
                    if (sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0) ++sent;
                uint8_t answer[512];
                while (recv(fd, answer, sizeof answer, 0) > 0) ++replies;
                next += every;
                std::this_thread::sleep_until(next);
            }
            close(fd);
        });
    }

    ~QueryFlood() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

// A host's game thread under a discovery flood of state.range(0) queries a
// second (0: none). The frame stands in for the server's: a 300-byte snapshot
// to the one other player, the receive queue drained, and 100 µs of the
// match's own work.
void BM_HostFrame_UnderQueryFlood(benchmark::State& state) {
    useBenchDiscoveryPort();
    GUID app = GUID::random();
    Member host, client;
    if (!hostSession(host, app) || !joinSession(client, app)) {
        state.SkipWithError("no session");
        return;
    }
    QueryFlood flood;
    if (state.range(0) > 0) flood.start(state.range(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long sentBefore = flood.sent.load(), repliesBefore = flood.replies.load();
    uint8_t snapshot[300] = {7};
    std::vector<uint8_t> buffer(1024);
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        host.dp->Send(host.id, DPID_ALLPLAYERS, 0, snapshot, sizeof snapshot);
        takeWaiting(host, buffer);
        const auto workEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
        while (std::chrono::steady_clock::now() < workEnd) {}
        // The client keeps its queue short.
        takeWaiting(client, buffer);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["queries_per_s"] = double(flood.sent.load() - sentBefore) / seconds;
    state.counters["replies_per_s"] = double(flood.replies.load() - repliesBefore) / seconds;
    flood.stop = true;
    client.dp->Release();
    host.dp->Release();
}

// One player sends guaranteed messages to two others (separate processes),
// which answer once they have counted a whole batch.
void fanoutChild(const GUID& app, int batch) {
    Member m;
    if (!joinSession(m, app)) _exit(1);
    std::vector<uint8_t> buffer(256);
    int count = 0;
    for (;;) {
        DPID from = 0;
        if (!receiveData(m, buffer, 1000, &from)) continue;
        if (++count == batch) {
            count = 0;
            m.dp->Send(m.id, from, DPSEND_GUARANTEED, "done", 4);
        }
    }
}

void BM_Fanout_Session(benchmark::State& state) {
    useBenchDiscoveryPort();
    GUID app = GUID::random();
    const int batch = int(state.range(0));
    Member host;
    if (!hostSession(host, app)) {
        state.SkipWithError("could not host");
        return;
    }
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        if (child == 0) fanoutChild(app, batch);
    }
    int joined = 0;
    std::vector<uint8_t> buffer(256);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (joined < 2 && std::chrono::steady_clock::now() < until) {
        DPID from = 0, to = 0;
        uint32_t size = uint32_t(buffer.size());
        if (host.dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.data(), &size) == DP_OK && from == DPID_SYSMSG) {
            uint32_t type;
            std::memcpy(&type, buffer.data(), 4);
            if (type == DPSYS_CREATEPLAYERORGROUP) ++joined;
        } else {
            host.event.waitFor(50);
        }
    }
    if (joined < 2) {
        state.SkipWithError("joiners missing");
    } else {
        uint8_t message[MESSAGE_SIZE] = {2};
        double delivered = 0; // as the players count them: each answer stands for a batch received
        for (auto _ : state) {
            for (int i = 0; i < batch; ++i)
                host.dp->Send(host.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, message, sizeof message);
            for (int answers = 0; answers < 2;)
                if (receiveData(host, buffer, 5000)) {
                    ++answers;
                    delivered += batch;
                }
        }
        state.SetItemsProcessed(state.iterations() * batch); // messages sent, each to two players
        state.counters["delivered_per_s"] = benchmark::Counter(delivered, benchmark::Counter::kIsRate);
    }
    host.dp->Release();
    for (pid_t child : children) stopChild(child);
}

} // namespace

bool countSession(const DPSESSIONDESC2* desc, uint32_t*, uint32_t, void* context) {
    if (desc) ++*static_cast<int*>(context);
    return desc != nullptr;
}

// The configuration window's refresh (an asynchronous enumeration, as the
// window makes it each second) with KICKMERE_PEERS naming 10,000 hosts that
// do not resolve: the names are looked up once, off the refreshing thread.
void BM_DialogRefresh_UnresolvablePeers(benchmark::State& state) {
    useBenchDiscoveryPort();
    std::string names;
    for (int i = 0; i < 10000; ++i) names += (i ? "," : "") + std::string("dead-") + std::to_string(i) + ".invalid";
    setenv("KICKMERE_PEERS", names.c_str(), 1);
    DirectPlay* dp = boundObject();
    DPSESSIONDESC2 desc;
    desc.guidApplication = GUID::random();
    int listed = 0;
    for (auto _ : state)
        dp->EnumSessions(&desc, 0, countSession, &listed, DPENUMSESSIONS_AVAILABLE | DPENUMSESSIONS_ASYNC);
    dp->Release();
    unsetenv("KICKMERE_PEERS");
    state.counters["listed"] = listed;
}

BENCHMARK(BM_RoundTrip_BareEnet)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RoundTrip_Session)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Fanout_Session)->Arg(1000)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTrip_Relayed)->Arg(0)->Arg(50)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HostFrame_UnderQueryFlood)->Arg(0)->Arg(200000)->UseRealTime()->MinTime(3.0)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_DialogRefresh_UnresolvablePeers)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
