#include "launcher/Server.h"

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "launcher/Chat.h"
#include "launcher/ConfigDialog.h"
#include "launcher/Controls.h"
#include "launcher/MessageBox.h"
#include "launcher/Names.h"
#include "match/Match.h"
#include "match/MatchSettings.h"
#include "net/ConnectionInfo.h"
#include "session/ResultWords.h"

namespace kickmere {

namespace {
using Clock = std::chrono::steady_clock;

// The 25 ms tick, from a thread of our own: there is no Allegro timer here.
struct TickThread {
    std::thread thread;
    std::atomic<bool> stop{false};

    void start() {
        thread = std::thread([this] {
            Clock::time_point next = Clock::now();
            while (!stop.load()) {
                next += std::chrono::milliseconds(TICK_PERIOD_MS);
                std::this_thread::sleep_until(next);
                tickHook();
            }
        });
    }
    void end() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

TickThread ticks;

void startTicks() { ticks.start(); }

// SIGTERM and SIGINT end the match as the window's close box ends it, even
// when the server was started where SIGINT is ignored (a script's background
// job): stopping it is what they are for here. SIGHUP (a logout) ends it too,
// unless it is ignored, as under nohup.
void askToClose(int) { closeRequested = true; }

void installSignalHandlers() {
    struct sigaction action = {};
    action.sa_handler = askToClose;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    struct sigaction hangUp = {};
    sigaction(SIGHUP, nullptr, &hangUp);
    if (hangUp.sa_handler != SIG_IGN) sigaction(SIGHUP, &action, nullptr);
    // A reader of standard output that goes away is no reason to stop serving.
    std::signal(SIGPIPE, SIG_IGN);
}

void say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A notice line without its line end.
void reportNotice(void*, const GameMessage& message) {
    std::string line = playerNoticeLine(reinterpret_cast<const uint8_t*>(message.data()), message.size() * 2);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) say(line);
}

std::string scoreLine(const char* what, const World& world) {
    char text[96];
    std::snprintf(text, sizeof text, "%s: %d %d %d %d", what, world.goalTallies[0], world.goalTallies[1],
                  world.goalTallies[2], world.goalTallies[3]);
    return text;
}

// The host's own seats are played by the computer.
void seatComputerPlayers(std::vector<Controller>& controllers) {
    for (Controller& c : controllers)
        if (c.kind == Keys || c.kind == Mouse || c.kind == Gamepad) c = Controller::ofKind(Chaser);
}

int32_t openSession(ConnectionInfo& info, const std::string& name) {
    DirectPlay* directPlay = nullptr;
    int32_t code = createDirectPlay(&directPlay);
    if (failed(code) || !directPlay) return failed(code) ? code : E_FAIL;
    uint8_t connection[MAX_CONNECTION_DATA];
    makeConnectionData(nullptr, connection, sizeof connection);
    code = directPlay->InitializeConnection(connection, 0);
    if (succeeded(code)) code = hostSession(directPlay, name, playerName(), info);
    if (failed(code)) directPlay->Release();
    return code;
}

void closeSession(ConnectionInfo& info) {
    if (info.directPlay) {
        if (info.localPlayerId != 0) info.directPlay->DestroyPlayer(info.localPlayerId);
        info.directPlay->Close();
        info.directPlay->Release();
    }
    info.directPlay = nullptr;
    info.localPlayerId = 0;
}

// False when the session failed the match (a send it could not make).
bool serveMatch(ConnectionInfo& info) {
    MatchSettings settings = MatchSettings::dialogDefaults();
    MatchState state;
    state.options = gameOptions;
    state.options.headless = true;
    state.installTickHook = startTicks;
    state.server.noticeHook = reportNotice;
    setUpMatch(state, settings, &info);
    seatComputerPlayers(state.controllers);
    // Nobody watches this match: it keeps to a frame limit, --max-fps or its own.
    state.pacer.maxFps = gameOptions.maxFps > 0 ? gameOptions.maxFps : SERVER_FRAMES_PER_SECOND;
    std::array<int32_t, GOAL_TALLY_COUNT> tallies = state.world.goalTallies;
    FrameOutcome outcome = FrameComplete;
    // A server that finds it played apart from the session's other host ends;
    // the other host goes on serving the match.
    while (outcome != FrameQuit && outcome != FrameSendFailed && outcome != FrameSessionLost) {
        outcome = playFrame(state, settings);
        if (state.world.goalTallies == tallies) continue;
        tallies = state.world.goalTallies;
        // Who scored, by colour, as the match window's banner names them.
        if (!state.banner.empty()) say(state.banner);
        say(scoreLine("score", state.world));
    }
    say(scoreLine("final score", state.world));
    finishMatch(state);
    leaveMatch(state);
    ticks.end();
    if (outcome == FrameSessionLost) say("session lost: another host serves the match");
    return outcome != FrameSendFailed;
}
} // namespace

int runServer(const std::string& requestedName) {
    installSignalHandlers();
    if (failed(coInitialize())) return 1;
    ConnectionInfo info;
    Event received;
    info.receiveEvent = &received;
    const std::string name = requestedName.empty() ? sessionName() : requestedName;
    const int32_t code = openSession(info, name);
    if (failed(code)) {
        std::fprintf(stderr, "kickmere: %s\n", resultText(HOST_ERROR, code).c_str());
        coUninitialize();
        return 1;
    }
    DPSESSIONDESC2 desc;
    info.directPlay->GetSessionDesc(&desc);
    // The name may come from a lobby or a script: it is shown as peers' names are.
    say("hosting \"" + shownText(name.data(), name.size(), MAX_NAME_LENGTH) + "\" on UDP port " +
        std::to_string(desc.user[1]));
    const bool served = serveMatch(info);
    if (!served) std::fprintf(stderr, "kickmere: the session failed a send; the match ends\n");
    closeSession(info);
    coUninitialize();
    say("server ended");
    return served ? 0 : 1;
}

} // namespace kickmere
