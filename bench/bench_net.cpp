// Networked matches on loopback, each end a process of its own playing whole
// frames (decisions, balls, drawing into a 640 x 400 memory screen,
// separation) on headless Allegro: the server's frame rate with one and with
// two clients beside a standalone frame with as many players, and with one
// client through the test relay (20 ms each way), the time from a
// server's leaving to the first snapshot of the machine that takes over, and
// the bytes a client receives, counted where they arrive.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <allegro.h>

#include "match/Match.h"
#include "match/MatchSettings.h"
#include "net/ConnectionInfo.h"
#include "session/DirectPlay.h"
#include "../tests/AllegroHeadless.h"
#include "../tests/RelayProcess.h"
#include "BenchPorts.h"

using namespace kickmere;

namespace {

constexpr int SETTLE_FRAMES = 200;
// Room for two joining machines of two seats each (the game opens four, and
// a request needs more free seats than it asks for).
constexpr int32_t TWO_CLIENT_SEATS = 6;

// Allegro's timer does not run headless: a thread keeps the 25 ms ticks. A
// forked client starts its own (threads do not cross a fork).
void runTicks() {
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(TICK_PERIOD_MS));
            tickHook();
        }
    }).detach();
}
void startTicks() {
    static bool running = false;
    if (running) return;
    running = true;
    runTicks();
}

DirectPlay* boundObject() {
    DirectPlay* dp = nullptr;
    createDirectPlay(&dp);
    std::vector<uint8_t> connection;
    dp->EnumConnections(
        nullptr,
        [](const GUID*, const void* data, uint32_t size, const DPNAME*, uint32_t, void* context) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
            return true;
        },
        &connection, 0);
    dp->InitializeConnection(connection.data(), 0);
    return dp;
}

// One application of its own per run, so that the bench's clients never find
// another run's sessions, on a discovery port of its own (main sets it).
const GUID& benchApp() {
    static const GUID app = GUID::random();
    return app;
}

MatchSettings settingsForBench() {
    MatchSettings s = MatchSettings::dialogDefaults();
    s.networked = true;
    return s;
}

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The parent and its client children speak in lines, as the relay does.
using kickmere::testing::readLine;
using kickmere::testing::writeLine;

bool joinByDiscovery(DirectPlay* dp) {
    DPSESSIONDESC2 wanted;
    wanted.guidApplication = benchApp();
    DPSESSIONDESC2 found;
    for (int i = 0; i < 50 && found.guidInstance.isNull(); ++i) {
        dp->EnumSessions(&wanted, 0,
                         [](const DPSESSIONDESC2* d, uint32_t*, uint32_t flags, void* c) {
                             if (!(flags & DPESC_TIMEDOUT)) *static_cast<DPSESSIONDESC2*>(c) = *d;
                             return false;
                         },
                         &found, DPENUMSESSIONS_AVAILABLE | DPENUMSESSIONS_ASYNC);
        if (found.guidInstance.isNull()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return !found.guidInstance.isNull() && succeeded(dp->Open(&found, DPOPEN_JOIN));
}

// A joining machine in a process of its own. It waits for "join" (then finds
// the bench's session by discovery) or "join ADDRESS" (then joins the session
// answering there), plays until "stop", then reports its frame rate, the
// bytes per second it received, and how long its join took.
struct ClientChild {
    pid_t pid = -1;
    int commands = -1;
    int reports = -1;
};

[[noreturn]] void runClient(int commandFd, int reportFd) {
    const std::string command = readLine(commandFd, 30000);
    if (command.compare(0, 4, "join") != 0) std::_Exit(1);
    const std::string address = command.size() > 5 ? command.substr(5) : "";
    startHeadlessAllegro();
    runTicks();
    DirectPlay* dp = boundObject();
    const bool joined = address.empty() ? joinByDiscovery(dp)
                                        : succeeded(joinSessionAt(dp, address.c_str(), benchApp(), 5000));
    if (!joined) std::_Exit(2);
    Event event;
    ConnectionInfo info;
    info.directPlay = dp;
    info.receiveEvent = &event;
    DPNAME name;
    name.shortName = "bench client";
    if (failed(dp->CreatePlayer(&info.localPlayerId, &name, &event, nullptr, 0, 0))) std::_Exit(3);
    MatchState match;
    match.installTickHook = [] {};
    const MatchSettings settings = settingsForBench();
    const auto joinStart = std::chrono::steady_clock::now();
    if (setUpMatch(match, settings, &info) != Joined) std::_Exit(4);
    const double joinSeconds = secondsSince(joinStart);
    writeLine(reportFd, "joined");
    double frames = 0;
    const auto playStart = std::chrono::steady_clock::now();
    const uint64_t bytesAtStart = match.channel.bytesReceived;
    fcntl(commandFd, F_SETFL, O_NONBLOCK);
    char c;
    while (read(commandFd, &c, 1) < 0 && errno == EAGAIN) {
        if (matchOver(playFrame(match, settings))) break;
        frames += 1;
    }
    const double played = secondsSince(playStart);
    char report[160];
    std::snprintf(report, sizeof report, "%f %f %f", frames / played,
                  double(match.channel.bytesReceived - bytesAtStart) / played, joinSeconds);
    writeLine(reportFd, report);
    std::_Exit(0);
}

// Before the parent starts any thread of the session service for this run.
ClientChild forkClient() {
    int commands[2], reports[2];
    ClientChild child;
    if (pipe(commands) != 0 || pipe(reports) != 0) return child;
    child.pid = fork();
    if (child.pid == 0) {
        close(commands[1]);
        close(reports[0]);
        runClient(commands[0], reports[1]);
    }
    close(commands[0]);
    close(reports[1]);
    child.commands = commands[1];
    child.reports = reports[0];
    return child;
}

struct ClientReport {
    double fps = 0, bytesPerSecond = 0, joinMs = 0;
};

// A hosting machine with its match set up.
struct ServerEnd {
    DirectPlay* dp = nullptr;
    Event event;
    ConnectionInfo info;
    MatchSettings settings = settingsForBench();
    MatchState match;

    bool host() {
        startHeadlessAllegro();
        startTicks();
        dp = boundObject();
        DPSESSIONDESC2 desc;
        desc.flags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
        desc.guidApplication = benchApp();
        desc.maxPlayers = 10;
        desc.sessionName = "bench";
        if (failed(dp->Open(&desc, DPOPEN_CREATE))) return false;
        info.directPlay = dp;
        info.receiveEvent = &event;
        DPNAME name;
        name.shortName = "bench server";
        dp->CreatePlayer(&info.localPlayerId, &name, &event, nullptr, 0, 0);
        info.isHost = 1;
        match.installTickHook = [] {};
        return setUpMatch(match, settings, &info) == Joined;
    }
    // Frames until every client holds its seats (bounded), then a moment to settle.
    bool admit(std::vector<ClientChild>& clients, const std::string& address = "") {
        for (ClientChild& c : clients) {
            writeLine(c.commands, address.empty() ? "join" : "join " + address);
            const auto start = std::chrono::steady_clock::now();
            bool joined = false;
            fcntl(c.reports, F_SETFL, O_NONBLOCK);
            char text[16];
            while (!joined && secondsSince(start) < 10) {
                playFrame(match, settings);
                joined = read(c.reports, text, 7) > 0;
            }
            fcntl(c.reports, F_SETFL, 0);
            if (!joined) return false;
        }
        for (int i = 0; i < SETTLE_FRAMES; ++i) playFrame(match, settings);
        return true;
    }
    // Stops each client, answering it meanwhile, and collects its report.
    std::vector<ClientReport> stop(std::vector<ClientChild>& clients) {
        std::vector<ClientReport> reports;
        for (ClientChild& c : clients) writeLine(c.commands, "stop");
        for (ClientChild& c : clients) {
            ClientReport r;
            std::string line;
            const auto start = std::chrono::steady_clock::now();
            while (line.empty() && secondsSince(start) < 5) {
                playFrame(match, settings);
                line = readLine(c.reports, 0);
            }
            std::sscanf(line.c_str(), "%lf %lf %lf", &r.fps, &r.bytesPerSecond, &r.joinMs);
            r.joinMs *= 1000;
            reports.push_back(r);
            waitpid(c.pid, nullptr, 0);
            close(c.commands);
            close(c.reports);
            c.pid = -1;
        }
        return reports;
    }
    ~ServerEnd() {
        if (dp) dp->Release();
    }
};

// A client that a failed run leaves behind is ended, not left playing.
void endClients(std::vector<ClientChild>& clients) {
    for (ClientChild& c : clients) {
        if (c.pid <= 0) continue;
        kill(c.pid, SIGKILL);
        waitpid(c.pid, nullptr, 0);
        close(c.commands);
        close(c.reports);
        c.pid = -1;
    }
}

std::vector<ClientChild> forkClients(int n) {
    benchApp(); // made before the fork, so that the clients look for this run's sessions
    std::vector<ClientChild> clients;
    for (int i = 0; i < n; ++i) clients.push_back(forkClient());
    return clients;
}

void reportClients(benchmark::State& state, const std::vector<ClientReport>& reports) {
    double fps = 0, bytes = 0, join = 0;
    for (const ClientReport& r : reports) {
        fps += r.fps / reports.size();
        bytes += r.bytesPerSecond / reports.size();
        join = std::max(join, r.joinMs);
    }
    state.counters["client_fps"] = fps;
    state.counters["client_bytes_per_s"] = bytes;
    state.counters["join_ms"] = join;
}

// A run that cannot go on ends the clients it forked.
void skipRun(benchmark::State& state, std::vector<ClientChild>& clients, const char* why) {
    state.SkipWithError(why);
    endClients(clients);
}

// Times whole frames of a match set up beforehand.
void timeFrames(benchmark::State& state, MatchState& match, const MatchSettings& settings) {
    for (auto _ : state) playFrame(match, settings);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["players"] = match.world.playerCount();
}

void BM_StandaloneFrame(benchmark::State& state) {
    startHeadlessAllegro();
    startTicks();
    MatchSettings settings = settingsForBench();
    settings.networked = false;
    // As many players as the server has with its clients' seats.
    settings.minComputerPlayers += int32_t(state.range(0)) - 8;
    MatchState match;
    match.installTickHook = [] {};
    setUpMatch(match, settings, nullptr);
    timeFrames(state, match, settings);
}

void BM_ServerFrame(benchmark::State& state) {
    const int clientCount = int(state.range(0));
    std::vector<ClientChild> clients = forkClients(clientCount);
    ServerEnd server;
    if (!server.host()) return skipRun(state, clients, "could not host");
    if (clientCount > 1) server.match.world.freeSeats = TWO_CLIENT_SEATS;
    if (!server.admit(clients)) return skipRun(state, clients, "a client never joined");
    timeFrames(state, server.match, server.settings);
    state.counters["snapshot_bytes"] = double(encodeSnapshot(server.match.world).size() * sizeof(uint16_t));
    reportClients(state, server.stop(clients));
}

// One client reaching the server through the test relay, with a delay each way.
void BM_ServerFrameThroughRelay(benchmark::State& state) {
    std::vector<ClientChild> clients = forkClients(1);
    ServerEnd server;
    if (!server.host()) return skipRun(state, clients, "could not host");
    DPSESSIONDESC2 desc;
    server.dp->GetSessionDesc(&desc);
    testing::RelayProcess relay;
    if (!relay.start(uint16_t(desc.user[1]), {"--delay", std::to_string(state.range(0))}))
        return skipRun(state, clients, "no relay (build the test programs)");
    if (!server.admit(clients, relay.address()))
        return skipRun(state, clients, "the client never joined through the relay");
    timeFrames(state, server.match, server.settings);
    reportClients(state, server.stop(clients));
}

// The server announces that its match has ended and stays in the session, as
// a host whose player pressed Escape does; the time is how long its successor
// takes to send the first snapshot of its own, as the old server hears it.
void BM_TakeOverAfterTheServerLeaves(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<ClientChild> clients = forkClients(1);
        ServerEnd server;
        if (!server.host() || !server.admit(clients)) return skipRun(state, clients, "no match to leave");
        const DPID self = server.info.localPlayerId;
        const auto left = std::chrono::steady_clock::now();
        leaveMatch(server.match);
        double seconds = -1;
        GameMessage buffer;
        while (seconds < 0 && secondsSince(left) < 5) {
            DPID from = 0;
            if (drainEnds(server.match.channel.receive(buffer, &from))) {
                server.event.waitFor(1);
                continue;
            }
            if (from != self && from != DPID_SYSMSG && kindOf(buffer) == SNAPSHOT) seconds = secondsSince(left);
        }
        state.SetIterationTime(seconds < 0 ? 5.0 : seconds);
        writeLine(clients[0].commands, "stop");
        readLine(clients[0].reports, 2000);
        endClients(clients);
        if (seconds < 0) state.SkipWithError("no snapshot from the successor");
    }
}

} // namespace

// Fixed iteration counts: each server run forks its clients once.
BENCHMARK(BM_ServerFrame)->Arg(1)->Arg(2)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerFrameThroughRelay)->Arg(20)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StandaloneFrame)->Arg(10)->Arg(12)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TakeOverAfterTheServerLeaves)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
int main(int argc, char** argv) {
    // Before any client is forked: every process of the run shares it.
    kickmere::bench::useOwnDiscoveryPort("bench_net");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
