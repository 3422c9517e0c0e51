// Networked matches on loopback, each end a process of its own playing whole
// frames (decisions, balls, drawing into a 640 x 400 memory screen,
// separation) on headless Allegro: the server's frame rate with one and with
// two clients beside a standalone frame with as many players, and with one
// client through the test relay (20 and 75 ms each way); at the default
// network rate, with both ends held to 60 frames a second, on loopback and
// through the relay, the traffic each way (datagrams and UDP payload,
// counted where they arrive) and how long a key takes to move the disc it
// drives on the host and on the client; the time from a server's leaving
// to the first snapshot of the machine that takes over; and the CPU share of
// a real host and client, the game's own programs in windows of an Xvfb of
// the benchmark's own, under --max-fps 60.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include <allegro.h>

#include "match/Input.h"
#include "match/Match.h"
#include "match/MatchSettings.h"
#include "net/ConnectionInfo.h"
#include "session/DirectPlay.h"
#include "world/Heading.h"
#include "../tests/AllegroHeadless.h"
#include "../tests/PrivateDisplay.h"
#include "../tests/RelayProcess.h"
#include "BenchPorts.h"
#include "ProcessCpu.h"

using namespace kickmere;

namespace {

constexpr int SETTLE_FRAMES = 200;
// The frame limit of the paced cases, as a player on a laptop would set it.
constexpr int32_t PACED_FPS = 60;
// Presses of the cursor keys' forward and backward key, one after another.
constexpr int KEY_TRIALS = 15;
// A disc has moved once it is drawn on another pixel than when the key went
// down, the way the key runs it, in this many frames running: a client that
// moved it itself for a frame and was then set back by a snapshot has not
// moved it, and neither has a computer player that bumped it aside.
constexpr int MOVED_FRAMES = 3;
constexpr double ALONG_PIXELS = 0.5;
// Between presses the disc is let go this long: friction stops a disc at
// full speed within about a second, and a client sees it stop a round trip
// later. Then it must stay on its pixel this many frames running.
constexpr double REST_SECONDS = 1.2;
constexpr int STILL_FRAMES = 10;
constexpr double SETTLE_LIMIT_SECONDS = 3.0;
constexpr double MOTION_LIMIT_SECONDS = 1.5;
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

// Where a disc is drawn in the classic window, as the renderer places it:
// what a player sees move.
struct DiscPixel {
    int across = 0, down = 0;
    bool operator==(const DiscPixel& o) const { return across == o.across && down == o.down; }
};

DiscPixel placeOf(const MatchState& match, int32_t disc) {
    if (disc < 0 || disc >= match.world.playerCount()) return DiscPixel();
    const Player& p = match.world.players[disc];
    return DiscPixel{static_cast<int>(match.world.field.length - p.y), static_cast<int>(p.x)};
}

// Frames until the disc stands still (bounded), so that a press starts from
// rest: a disc still sliding slower than a pixel in a few frames would cross
// to the next one as if the key had moved it.
void settle(MatchState& match, const MatchSettings& settings, int32_t disc) {
    const auto start = std::chrono::steady_clock::now();
    while (secondsSince(start) < REST_SECONDS) playFrame(match, settings);
    int still = 0;
    DiscPixel last = placeOf(match, disc);
    while (still < STILL_FRAMES && secondsSince(start) < SETTLE_LIMIT_SECONDS) {
        playFrame(match, settings);
        const DiscPixel now = placeOf(match, disc);
        still = now == last ? still + 1 : 0;
        last = now;
    }
}

// Whether a disc drawn at `now` has left `rest` along its facing (forward
// when `sign` is 1, backward when -1) by at least half a pixel's worth; a
// step across the facing, which the rounding of the facing's sines would
// otherwise count, does not. The picture's across runs against y.
bool movedAlong(const DiscPixel& rest, const DiscPixel& now, double facing, int sign) {
    const double along = (now.down - rest.down) * headingX(facing) - (now.across - rest.across) * headingY(facing);
    return along * sign >= ALONG_PIXELS;
}

// One press of a key held until the disc moves: the time from the key going
// down to the end of the first frame that shows the disc moved, as it is
// drawn; negative when it never moved.
double pressToMotion(MatchState& match, const MatchSettings& settings, int32_t disc, GameKey gameKey, int sign) {
    settle(match, settings, disc);
    const DiscPixel rest = placeOf(match, disc);
    const double facing = disc >= 0 && disc < match.world.playerCount() ? match.world.players[disc].facing : 0;
    const int code = allegroKeyOf(gameKey);
    const auto pressed = std::chrono::steady_clock::now();
    key[code] = -1;
    double firstMoved = -1;
    int movedFrames = 0;
    while (movedFrames < MOVED_FRAMES && secondsSince(pressed) < MOTION_LIMIT_SECONDS) {
        playFrame(match, settings);
        if (!movedAlong(rest, placeOf(match, disc), facing, sign)) {
            movedFrames = 0;
            continue;
        }
        if (movedFrames++ == 0) firstMoved = secondsSince(pressed);
    }
    key[code] = 0;
    return movedFrames >= MOVED_FRAMES ? firstMoved : -1;
}

// The median of KEY_TRIALS presses in milliseconds, forward and backward in
// turn so that the disc stays near its place; -1 when fewer than half moved
// it. Where a disc stood within its pixel decides how soon it leaves it, by
// up to four frames, and a bump can still pass for a press: the median of
// many presses is steadier against both than their mean.
double keyToMotionMs(MatchState& match, const MatchSettings& settings, int32_t disc) {
    const Controller keys = settings.keys.keypad();
    std::vector<double> delays;
    for (int trial = 0; trial < KEY_TRIALS; ++trial) {
        const bool back = trial % 2 != 0;
        const double d = pressToMotion(match, settings, disc, back ? keys.backwardKey : keys.forwardKey, back ? -1 : 1);
        if (d >= 0) delays.push_back(d * 1000);
    }
    if (delays.size() * 2 < size_t(KEY_TRIALS)) return -1;
    std::sort(delays.begin(), delays.end());
    return delays[delays.size() / 2];
}

// The disc the cursor keys drive on the host: its first player of that key set.
int32_t hostKeysDisc(const MatchState& match, const MatchSettings& settings) {
    for (size_t i = 0; i < match.controllers.size() && i < match.world.players.size(); ++i)
        if (match.controllers[i].kind == Keys && match.controllers[i].forwardKey == settings.keys.keypad().forwardKey)
            return int32_t(i);
    return NONE;
}

// On a client the cursor keys take its lowest seat (the devices go to its
// seats in player order).
int32_t clientKeysDisc(const MatchState& match) {
    const std::vector<int32_t>& seats = match.client.ownSeats;
    return seats.empty() ? NONE : *std::min_element(seats.begin(), seats.end());
}

// Datagrams and bytes a second, between two counts.
struct WireRates {
    double datagrams = 0, bytes = 0;
};

WireRates ratesBetween(const WireTraffic& before, const WireTraffic& after, double seconds) {
    if (seconds <= 0) return WireRates();
    return WireRates{uint32_t(after.datagrams - before.datagrams) / seconds,
                     uint32_t(after.bytes - before.bytes) / seconds};
}

// A joining machine in a process of its own. It waits for "join FPS" (then
// finds the bench's session by discovery) or "join FPS ADDRESS" (then joins
// the session answering there), plays at that frame limit (0: flat out) and
// answers "keys" with the median time a key takes to move its disc, until
// "stop"; then it reports its frame rate, the bytes per second its game
// channel received, how long its join took, and the datagrams and bytes a
// second its game port received.
struct ClientChild {
    pid_t pid = -1;
    int commands = -1;
    int reports = -1;
};

[[noreturn]] void runClient(int commandFd, int reportFd) {
    const std::string command = readLine(commandFd, 30000);
    char address[64] = {};
    int32_t fps = 0;
    if (std::sscanf(command.c_str(), "join %d %63s", &fps, address) < 1) std::_Exit(1);
    startHeadlessAllegro();
    runTicks();
    DirectPlay* dp = boundObject();
    const bool joined = address[0] == 0 ? joinByDiscovery(dp) : succeeded(joinSessionAt(dp, address, benchApp(), 5000));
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
    match.pacer.maxFps = fps;
    const MatchSettings settings = settingsForBench();
    const auto joinStart = std::chrono::steady_clock::now();
    if (setUpMatch(match, settings, &info) != Joined) std::_Exit(4);
    const double joinSeconds = secondsSince(joinStart);
    writeLine(reportFd, "joined");
    double frames = 0;
    const auto playStart = std::chrono::steady_clock::now();
    const uint64_t bytesAtStart = match.channel.bytesReceived;
    const WireTraffic wireAtStart = wireReceived(dp);
    for (;;) {
        pollfd look{commandFd, POLLIN, 0};
        if (poll(&look, 1, 0) > 0) {
            const std::string line = readLine(commandFd, 1000);
            if (line != "keys") break;
            char answer[64];
            std::snprintf(answer, sizeof answer, "keys %f", keyToMotionMs(match, settings, clientKeysDisc(match)));
            writeLine(reportFd, answer);
        }
        if (matchOver(playFrame(match, settings))) break;
        frames += 1;
    }
    const double played = secondsSince(playStart);
    const WireRates down = ratesBetween(wireAtStart, wireReceived(dp), played);
    char report[200];
    std::snprintf(report, sizeof report, "%f %f %f %f %f", frames / played,
                  double(match.channel.bytesReceived - bytesAtStart) / played, joinSeconds, down.datagrams,
                  down.bytes);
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
    WireRates down; // at the client's game port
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
    // Frames until every client holds its seats (bounded), then a moment to
    // settle; the clients play at the server's own frame limit.
    bool admit(std::vector<ClientChild>& clients, const std::string& address = "") {
        for (ClientChild& c : clients) {
            const std::string join = "join " + std::to_string(match.pacer.maxFps);
            writeLine(c.commands, address.empty() ? join : join + " " + address);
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
            std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf", &r.fps, &r.bytesPerSecond, &r.joinMs, &r.down.datagrams,
                        &r.down.bytes);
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

// The clients' means, and what the server's game port received from them
// meanwhile, per client.
void reportClients(benchmark::State& state, const std::vector<ClientReport>& reports, const WireRates& up) {
    double fps = 0, bytes = 0, join = 0, downDatagrams = 0, downBytes = 0;
    for (const ClientReport& r : reports) {
        fps += r.fps / reports.size();
        bytes += r.bytesPerSecond / reports.size();
        downDatagrams += r.down.datagrams / reports.size();
        downBytes += r.down.bytes / reports.size();
        join = std::max(join, r.joinMs);
    }
    state.counters["client_fps"] = fps;
    state.counters["client_bytes_per_s"] = bytes;
    state.counters["join_ms"] = join;
    state.counters["down_datagrams_per_s"] = downDatagrams;
    state.counters["down_bytes_per_s"] = downBytes;
    if (reports.empty()) return;
    state.counters["up_datagrams_per_s"] = up.datagrams / reports.size();
    state.counters["up_bytes_per_s"] = up.bytes / reports.size();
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

// What a server's game port received while the frames were timed.
WireRates timeServerFrames(benchmark::State& state, ServerEnd& server) {
    const WireTraffic before = wireReceived(server.dp);
    const auto start = std::chrono::steady_clock::now();
    timeFrames(state, server.match, server.settings);
    return ratesBetween(before, wireReceived(server.dp), secondsSince(start));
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

// Both ends flat out, at the network rate given (0: the classic exchange).
void BM_ServerFrame(benchmark::State& state) {
    const int clientCount = int(state.range(0));
    std::vector<ClientChild> clients = forkClients(clientCount);
    ServerEnd server;
    server.match.options.netRate = int32_t(state.range(1));
    if (!server.host()) return skipRun(state, clients, "could not host");
    if (clientCount > 1) server.match.world.freeSeats = TWO_CLIENT_SEATS;
    if (!server.admit(clients)) return skipRun(state, clients, "a client never joined");
    const WireRates up = timeServerFrames(state, server);
    state.counters["snapshot_bytes"] = double(encodeSnapshot(server.match.world).size() * sizeof(uint16_t));
    reportClients(state, server.stop(clients), up);
    state.SetLabel("--net-rate " + std::to_string(state.range(1)));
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
    const WireRates up = timeServerFrames(state, server);
    reportClients(state, server.stop(clients), up);
}

// Both ends at 60 frames a second and the default network rate, on loopback
// (0) or through the relay with that delay each way: the traffic each way
// over the whole run, counted at each receiver, and the median time from a
// cursor key going down to its disc moving on the client's screen and then
// on the host's.
void BM_PacedMatch(benchmark::State& state) {
    const int delayMs = int(state.range(0));
    for (auto _ : state) {
        std::vector<ClientChild> clients = forkClients(1);
        ServerEnd server;
        server.match.pacer.maxFps = PACED_FPS;
        if (!server.host()) return skipRun(state, clients, "could not host");
        DPSESSIONDESC2 desc;
        server.dp->GetSessionDesc(&desc);
        testing::RelayProcess relay;
        if (delayMs > 0 && !relay.start(uint16_t(desc.user[1]), {"--delay", std::to_string(delayMs)}))
            return skipRun(state, clients, "no relay (build the test programs)");
        if (!server.admit(clients, delayMs > 0 ? relay.address() : ""))
            return skipRun(state, clients, "the client never joined");
        const WireTraffic before = wireReceived(server.dp);
        const auto start = std::chrono::steady_clock::now();
        writeLine(clients[0].commands, "keys");
        std::string answer;
        while (answer.empty() && secondsSince(start) < 60) {
            playFrame(server.match, server.settings);
            pollfd look{clients[0].reports, POLLIN, 0};
            if (poll(&look, 1, 0) > 0) answer = readLine(clients[0].reports, 1000);
        }
        double clientMs = -1;
        std::sscanf(answer.c_str(), "keys %lf", &clientMs);
        const double hostMs = keyToMotionMs(server.match, server.settings, hostKeysDisc(server.match, server.settings));
        const double seconds = secondsSince(start);
        const WireRates up = ratesBetween(before, wireReceived(server.dp), seconds);
        reportClients(state, server.stop(clients), up);
        state.counters.erase("client_fps"); // its frames of the key presses are not counted
        state.SetIterationTime(seconds);
        if (clientMs < 0 || hostMs < 0) return state.SkipWithError("a key never moved its disc");
        state.counters["client_key_ms"] = clientMs;
        state.counters["host_key_ms"] = hostMs;
    }
    state.SetLabel(delayMs > 0 ? "through the relay, " + std::to_string(delayMs) + " ms each way" : "loopback");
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

// The game's own programs in windows: kickmere-lobby, built beside the
// benchmarks' folder, started in a folder of its own (its trace, its
// settings) with the environment given; its output goes to a file there.
pid_t startLobby(const std::vector<std::string>& arguments, const std::string& folder,
                 const std::vector<std::pair<std::string, std::string>>& environment) {
    std::vector<std::string> args = {testing::thisProgramsFolder() + "/../kickmere-lobby"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    const int log = open("out.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

void endProcess(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Snapshots the relay has passed down so far, or -1.
long snapshotsPassed(testing::RelayProcess& relay) {
    relay.command("stats");
    long down = -1;
    std::sscanf(testing::readLine(relay.output, 2000).c_str(), "STATS up passed=%*d dropped=%*d down passed=%ld",
                &down);
    return down;
}

constexpr double CPU_WARM_UP_SECONDS = 4.0;
constexpr double CPU_MEASURE_SECONDS = 8.0;
constexpr double HOST_START_SECONDS = 10.0;

// A real host and client, each kickmere-lobby with --max-fps 60 --scale 1 in
// a window of the benchmark's own Xvfb, the client joined through the relay
// with no delay (so that the benchmark sees the snapshots pass); their CPU
// shares, all threads, after a warm-up.
void BM_HostAndClientCpuShare(benchmark::State& state) {
    if (!testing::startPrivateDisplay("1600x900x24")) return state.SkipWithError("Xvfb is not installed or did not start");
    char pattern[] = "/tmp/bench_net.XXXXXX";
    if (!mkdtemp(pattern)) return state.SkipWithError("no scratch folder");
    const std::string scratch = pattern;
    std::filesystem::create_directory(scratch + "/host");
    std::filesystem::create_directory(scratch + "/client");
    char app[39];
    GUID::random().format(app);
    const uint16_t hostPort = bench::freeUdpPort(discoveryPort());
    const std::vector<std::string> paced = {"--application", app, "--max-fps", std::to_string(PACED_FPS), "--scale", "1"};
    for (auto _ : state) {
        std::vector<std::string> hostArgs = {"host", "--session", "bench", "--player", "host"};
        hostArgs.insert(hostArgs.end(), paced.begin(), paced.end());
        const pid_t host = startLobby(hostArgs, scratch + "/host", {{"KICKMERE_GAME_PORT", std::to_string(hostPort)}});
        const auto started = std::chrono::steady_clock::now();
        while (bench::udpPortIsFree(hostPort) && secondsSince(started) < HOST_START_SECONDS)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        testing::RelayProcess relay;
        if (!relay.start(hostPort, {})) {
            endProcess(host);
            return state.SkipWithError("no relay (build the test programs)");
        }
        std::vector<std::string> clientArgs = {"join", relay.address(), "--player", "guest"};
        clientArgs.insert(clientArgs.end(), paced.begin(), paced.end());
        const pid_t client = startLobby(clientArgs, scratch + "/client", {});
        std::this_thread::sleep_for(std::chrono::duration<double>(CPU_WARM_UP_SECONDS));
        const long snapshotsBefore = snapshotsPassed(relay);
        const double hostBefore = bench::cpuSeconds(host), clientBefore = bench::cpuSeconds(client);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(CPU_MEASURE_SECONDS));
        const double hostAfter = bench::cpuSeconds(host), clientAfter = bench::cpuSeconds(client);
        const double wall = secondsSince(start);
        const long snapshotsAfter = snapshotsPassed(relay);
        endProcess(client);
        endProcess(host);
        state.SetIterationTime(wall);
        const double snapshotsPerSecond = double(snapshotsAfter - snapshotsBefore) / wall;
        if (hostBefore < 0 || clientBefore < 0 || hostAfter < 0 || clientAfter < 0 || snapshotsBefore < 0 ||
            snapshotsPerSecond < DEFAULT_NET_RATE / 2) {
            state.SkipWithError("the match did not run while it was measured");
            break;
        }
        state.counters["host_cpu_share"] = (hostAfter - hostBefore) / wall;
        state.counters["client_cpu_share"] = (clientAfter - clientBefore) / wall;
        state.counters["snapshots_per_s"] = snapshotsPerSecond;
    }
    std::filesystem::remove_all(scratch);
    state.SetLabel("--max-fps 60 --scale 1, real windows");
}

} // namespace

// Fixed iteration counts: each server run forks its clients once.
BENCHMARK(BM_ServerFrame)
    ->Args({1, DEFAULT_NET_RATE})
    ->Args({2, DEFAULT_NET_RATE})
    ->Args({1, 0})
    ->Iterations(20000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ServerFrameThroughRelay)->Arg(20)->Arg(75)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PacedMatch)->Arg(0)->Arg(20)->Arg(75)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_StandaloneFrame)->Arg(10)->Arg(12)->Iterations(20000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TakeOverAfterTheServerLeaves)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostAndClientCpuShare)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
int main(int argc, char** argv) {
    // Before any client is forked: every process of the run shares it.
    kickmere::bench::useOwnDiscoveryPort("bench_net");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
