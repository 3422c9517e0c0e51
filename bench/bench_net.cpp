// A networked match on loopback: the server's frame rate with one client beside
// the same machine's standalone rate, the time a join takes, and the bytes per
// second a client receives. Both ends run whole frames (decisions, balls,
// drawing into a 640 x 400 memory screen, separation) on headless Allegro; the
// client is a forked process, so each end has its own match state.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <allegro.h>

#include "session/DirectPlay.h"
#include "match/Match.h"
#include "match/MatchSettings.h"
#include "net/ConnectionInfo.h"

using namespace kickmere;

namespace {

const char* BENCH_APP = "{6A0E4B11-2C55-4D3A-9E7F-00B0C0FFEE01}";

void startAllegro() {
    static bool started = false;
    if (started) return;
    started = true;
    install_allegro(SYSTEM_NONE, &errno, std::atexit);
    set_color_depth(24);
    screen = create_bitmap(640, 400);
}

// Allegro's timer does not run headless: a thread keeps the 25 ms ticks.
void startTicks() {
    static bool running = false;
    if (running) return;
    running = true;
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(TICK_PERIOD_MS));
            tickHook();
        }
    }).detach();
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

GUID benchApp() {
    GUID app;
    GUID::parse(BENCH_APP, &app);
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

// The client process: joins, reports the join time and snapshot count on the
// pipe, plays frames until the parent closes its end of the stop pipe.
[[noreturn]] void runClient(int reportFd, int stopFd) {
    startAllegro();
    startTicks();
    DirectPlay* dp = boundObject();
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
    if (found.guidInstance.isNull() || failed(dp->Open(&found, DPOPEN_JOIN))) std::_Exit(2);
    Event event;
    ConnectionInfo info;
    info.directPlay = dp;
    info.receiveEvent = &event;
    DPNAME name;
    name.shortName = "bench client";
    if (failed(dp->CreatePlayer(&info.localPlayerId, &name, &event, nullptr, 0, 0))) std::_Exit(3);
    info.isHost = 0;
    MatchState match;
    match.installTickHook = [] {};
    const MatchSettings settings = settingsForBench();
    const auto joinStart = std::chrono::steady_clock::now();
    setUpMatch(match, settings, &info);
    const double joinSeconds = secondsSince(joinStart);
    double frames = 0;
    const auto playStart = std::chrono::steady_clock::now();
    fcntl(stopFd, F_SETFL, O_NONBLOCK);
    char c;
    while (read(stopFd, &c, 1) < 0 && errno == EAGAIN) {
        playFrame(match, settings);
        frames += 1;
    }
    const double playSeconds = secondsSince(playStart);
    const std::string report = std::to_string(joinSeconds) + " " + std::to_string(frames / playSeconds) + " " +
                               std::to_string(double(match.channel.bytesReceived) / playSeconds) + "\n";
    (void)!write(reportFd, report.data(), report.size());
    std::_Exit(0);
}

void BM_StandaloneFrame(benchmark::State& state) {
    startAllegro();
    startTicks();
    MatchSettings settings = settingsForBench();
    settings.networked = false;
    MatchState match;
    match.installTickHook = [] {};
    setUpMatch(match, settings, nullptr);
    for (auto _ : state) playFrame(match, settings);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    currentWorld = nullptr;
}

// Must run first: the client is forked before this process starts any thread
// of the session service.
void BM_ServerFrameWithOneClient(benchmark::State& state) {
    int report[2], stop[2];
    if (pipe(report) != 0 || pipe(stop) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(report[0]);
        close(stop[1]);
        runClient(report[1], stop[0]);
    }
    close(report[1]);
    close(stop[0]);
    startAllegro();
    startTicks();
    DirectPlay* dp = boundObject();
    DPSESSIONDESC2 desc;
    desc.flags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
    desc.guidApplication = benchApp();
    desc.maxPlayers = 10;
    desc.sessionName = "bench";
    dp->Open(&desc, DPOPEN_CREATE);
    Event event;
    ConnectionInfo info;
    info.directPlay = dp;
    info.receiveEvent = &event;
    DPNAME name;
    name.shortName = "bench server";
    dp->CreatePlayer(&info.localPlayerId, &name, &event, nullptr, 0, 0);
    info.isHost = 1;
    MatchSettings settings = settingsForBench();
    MatchState match;
    match.installTickHook = [] {};
    setUpMatch(match, settings, &info);
    // Frames until the client holds its seats, then a moment to settle.
    const auto waitStart = std::chrono::steady_clock::now();
    while (match.server.holders.empty() && secondsSince(waitStart) < 10) playFrame(match, settings);
    for (int i = 0; i < 200; ++i) playFrame(match, settings);
    const size_t snapshotBytes = encodeSnapshot(match.world).size() * sizeof(uint16_t);
    for (auto _ : state) playFrame(match, settings);
    const double elapsedFrames = double(state.iterations());
    close(stop[1]);
    // Keep answering while the client reports, then collect it.
    char text[128] = {};
    ssize_t got = 0;
    fcntl(report[0], F_SETFL, O_NONBLOCK);
    const auto reportStart = std::chrono::steady_clock::now();
    while (got <= 0 && secondsSince(reportStart) < 5) {
        playFrame(match, settings);
        got = read(report[0], text, sizeof text - 1);
    }
    waitpid(child, nullptr, 0);
    double joinSeconds = 0, clientFps = 0, clientBytesPerSecond = 0;
    if (got > 0) std::sscanf(text, "%lf %lf %lf", &joinSeconds, &clientFps, &clientBytesPerSecond);
    state.counters["fps"] = benchmark::Counter(elapsedFrames, benchmark::Counter::kIsRate);
    state.counters["client_fps"] = clientFps;
    state.counters["join_ms"] = joinSeconds * 1000;
    state.counters["snapshot_bytes"] = double(snapshotBytes);
    // Counted by the client's game channel over its whole run: the messages'
    // own bytes, without the session's and the network's headers.
    state.counters["client_received_bytes_per_s"] = clientBytesPerSecond;
    state.SetLabel(match.server.holders.empty() ? "client never joined" : "one client on loopback");
    currentWorld = nullptr;
}

} // namespace

// Fixed iteration counts: the server's run forks its client once.
BENCHMARK(BM_ServerFrameWithOneClient)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StandaloneFrame)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
