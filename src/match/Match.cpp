#include "match/Match.h"

#include <algorithm>
#include <climits>
#include <string>
#include <chrono>
#include <thread>

#include <unistd.h>

#include <allegro.h>

#include "match/Input.h"
#include "match/MatchSettings.h"
#include "net/ConnectionInfo.h"
#include "players/Decision.h"
#include "render/Renderer.h"

namespace kickmere {

std::atomic<double> tickCount{1.0};
double motionScale = 0;
std::atomic<bool> closeRequested{false};

namespace {
const char* const DATA_FILE_NAME = "kickmere.dat";

// Black until the next frame is drawn, when the game gets the display back.
constexpr int SWITCH_IN_CLEAR_W = 800;
constexpr int SWITCH_IN_CLEAR_H = 600;

// The folder of the running program, with a trailing slash, or "".
std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    std::string folder(path, static_cast<size_t>(n));
    return folder.substr(0, folder.rfind('/') + 1);
}

// The working folder's data file first; an installed game, started from any
// folder, then finds its own copy beside its program or at its prefix.
DATAFILE* loadGameData() {
    if (DATAFILE* data = loadDataFile(DATA_FILE_NAME)) return data;
    const std::string installed = programFolder() + KICKMERE_DATA_FROM_BIN + "/" + DATA_FILE_NAME;
    if (DATAFILE* data = loadDataFile(installed.c_str())) return data;
    return loadDataFile(KICKMERE_DATA_DIR "/kickmere.dat");
}

void emptyKeyBuffer() {
    while (keypressed()) readkey();
}

bool quitAsked(const FrameInput& in) { return in.held(KeyEscape) || closeRequested.load(); }

// Asked between the join's polls.
bool joinGivenUp() { return quitAsked(sampleFrameInput()); }

void installRealTickHook() { install_int(tickHook, TICK_PERIOD_MS); }

// With a frame limit the pause polls the keys this often at most.
constexpr auto LIMITED_PAUSE_POLL = std::chrono::milliseconds(10);

// Returns whether the frame paused, so that its input is sampled afresh.
bool pauseUntilSpace(const FrameInput& in, FramePacer& pacer) {
    if (!in.held(KeyP)) return false;
    // The pause polls the key array: nothing is drawn, sent or received.
    // Unlimited it spins; with a frame limit it sleeps between looks. The
    // close box may still end it, so that closing the window always works.
    const auto poll = std::min<FramePacer::Clock::duration>(pacer.period(), LIMITED_PAUSE_POLL);
    while (!key[KEY_SPACE] && !closeRequested.load()) {
        if (pacer.limited()) std::this_thread::sleep_for(poll);
    }
    pacer.restart();
    return true;
}

void updateTiming(MatchState& state) {
    state.frameRate = TICKS_PER_SECOND * state.frameCount / tickCount.load();
    state.frameCount += 1;
    motionScale = state.frameRate / FRAME_RATE_PER_MOTION_SCALE;
}

void decideLocalPlayers(MatchState& state, const FrameInput& input) {
    World& world = state.world;
    for (size_t i = 0; i < world.players.size(); ++i)
        decidePlayer(motionScale, world.players[i], world.field, state.controllers[i], world, input, nullptr);
}

MoveScene sceneOf(MatchState& state, const FrameInput& input) {
    return MoveScene{state.world, state.controllers, motionScale, tickCount, input};
}

DeviceSides sidesOf(const MatchSettings& s) { return DeviceSides{s.keypadSide, s.keyboardSide, s.mouseSide}; }

// Returns the session's result code of the phase's sends.
int32_t runMoves(MatchState& state, const MatchSettings& settings, const FrameInput& input) {
    switch (state.role) {
    case Alone:
        decideLocalPlayers(state, input);
        break;
    case Server:
        runServerMoves(state.server, state.channel, sceneOf(state, input));
        state.parameters.remoteHumans = state.server.terms.remoteHumans;
        break;
    case Client: {
        const int32_t code = runClientMoves(state.client, state.channel, sceneOf(state, input), sidesOf(settings));
        if (state.client.takeOver) {
            // The server left and this machine is next in line: it serves
            // the match from here on, from the world it holds.
            takeOverMatch(state.server, state.client, state.channel, sceneOf(state, input), state.parameters,
                          sidesOf(settings));
            state.role = Server;
        }
        return code;
    }
    }
    return DP_OK;
}

bool sessionLost(const MatchState& state) {
    return (state.role == Server && state.server.sessionLost) || (state.role == Client && state.client.sessionLost);
}

MatchEnd endOfJoin(JoinResult result) {
    switch (result) {
    case Abandoned: return EndedJoinAbandoned;
    case Refused: return EndedJoinRefused;
    default: return EndedSendFailed;
    }
}

MatchRole roleOf(const ConnectionInfo* connection) {
    if (!connection) return Alone;
    return connection->isHost.load() != 0 ? Server : Client;
}

// The client builds its world as the server built its own: set up for the
// server's own players, then one added player per seat granted so far, so
// that both worlds hold the same players on the same sides. The counts come
// from a typed number or from the wire: beyond the bounds below a match would
// only run out of memory or stall in its pairwise separation.
World buildWorld(const MatchParameters& p, MatchRole role) {
    const int64_t added = role == Client ? std::max<int64_t>(p.remoteHumans, 0) : 0;
    const int64_t ownPlayers = int64_t(p.hostHumans) + p.minComputerPlayers + p.remoteHumans - added;
    const int32_t setUpPlayers = static_cast<int32_t>(std::clamp<int64_t>(ownPlayers, 0, MAX_MATCH_PLAYERS));
    const int32_t balls = std::clamp(p.ballCount, 0, MAX_MATCH_BALLS);
    WorldPlan plan;
    plan.playerCount = setUpPlayers;
    plan.ballCount = balls;
    plan.continuousPlay = p.continuousPlay;
    plan.shape = p.shape;
    plan.freeSeats = p.freeSeats;
    World world(plan);
    for (int64_t k = 0; k < added && world.playerCount() < MAX_MATCH_PLAYERS; ++k) world.addPlayer();
    return world;
}

// Every player has a controller: a computer-player count larger than the
// list's computer rounds leaves the extra players undriven, as Remote.
void coverEveryPlayer(std::vector<Controller>& controllers, const World& world) {
    const size_t wanted = world.players.size() + REMOTE_TAIL;
    if (controllers.size() < wanted) controllers.resize(wanted, Controller::ofKind(Remote));
}

// Returns true when a goal stopped the ball steps for this frame.
bool stepBalls(World& world, double scale, bool pushBackStop) {
    for (int32_t b = 0; b < world.ballCount(); ++b) {
        const int32_t goal = stepBall(scale, world.balls[b], world.field, pushBackStop);
        if (goal > 0) {
            world.bookGoal(b, goal);
            return true;
        }
    }
    return false;
}

void separateDiscs(World& world) {
    auto& players = world.players;
    auto& balls = world.balls;
    for (size_t i = 0; i < players.size(); ++i)
        for (size_t j = i + 1; j < players.size(); ++j) separatePair(players[i], players[j], NONE, world);
    for (size_t b = 0; b < balls.size(); ++b)
        for (size_t i = 0; i < players.size(); ++i)
            separatePair(players[i], balls[b], static_cast<int32_t>(b), world);
    for (size_t b = 0; b < balls.size(); ++b)
        for (size_t c = b + 1; c < balls.size(); ++c) separatePair(balls[b], balls[c], NONE, world);
}

void closeButtonPressed() { closeRequested = true; }

MatchEnd endOf(FrameOutcome outcome) {
    switch (outcome) {
    case FrameSendFailed: return EndedSendFailed;
    case FrameSessionLost: return EndedSessionLost;
    default: return EndedByPlayer;
    }
}
} // namespace

bool matchOver(FrameOutcome outcome) {
    return outcome == FrameQuit || outcome == FrameSendFailed || outcome == FrameSessionLost;
}

void leaveMatch(MatchState& state) {
    // Guaranteed, so that the others go on without waiting for a timeout.
    if (state.role != Alone) state.channel.announce(encodeLeavingMatch());
}

void tickHook() { tickCount.store(tickCount.load() + 1.0); }

void switchInHook() { rectfill(screen, 0, 0, SWITCH_IN_CLEAR_W, SWITCH_IN_CLEAR_H, makecol(0, 0, 0)); }

MatchParameters parametersFromSettings(const MatchSettings& s) {
    MatchParameters p;
    p.hostHumans = (s.keypadSide != 0) + (s.keyboardSide != 0) + (s.mouseSide != 0);
    p.remoteHumans = 0;
    p.minComputerPlayers = s.minComputerPlayers;
    p.freeSeats = INITIAL_FREE_SEATS;
    p.ballCount = s.ballCount;
    p.continuousPlay = s.continuousPlay ? 1 : 0;
    p.shape = s.fieldShape;
    return p;
}

JoinResult setUpMatch(MatchState& state, const MatchSettings& settings, ConnectionInfo* connection) {
    state.frameCount = START_FRAME_COUNT;
    state.parameters = parametersFromSettings(settings);
    state.connection = connection;
    state.role = roleOf(connection);
    if (state.role != Alone) state.channel.bind(*connection);
    if (state.role == Client) {
        const JoinResult joined = joinMatch(state.channel, state.client, &state.parameters, joinGivenUp);
        if (joined != Joined) return joined;
    }
    const MatchParameters& p = state.parameters;
    state.world = buildWorld(p, state.role);
    state.server.terms = p;
    state.client.firstAddedSeat = std::max(state.world.playerCount() - std::max(p.remoteHumans, 0), 0);
    state.controllers = buildControllers(settings.keypadSide, settings.keyboardSide, settings.mouseSide,
                                         p.minComputerPlayers, state.world.field.goalCount);
    coverEveryPlayer(state.controllers, state.world);
    currentWorld = &state.world;
    state.firstFrame = true;
    if (!state.installTickHook) state.installTickHook = installRealTickHook;
    return Joined;
}

FrameOutcome playFrame(MatchState& state, const MatchSettings& settings) {
    state.pacer.waitForNextFrame();
    // The frame's one look at the keyboard and the mouse; only a pause makes
    // it stale before the players have moved.
    FrameInput input = sampleFrameInput();
    if (quitAsked(input)) return FrameQuit;
    if (state.role == Server && failed(broadcastSnapshot(state.channel, state.world))) return FrameSendFailed;
    emptyKeyBuffer();
    if (pauseUntilSpace(input, state.pacer)) input = sampleFrameInput();
    updateTiming(state);
    if (failed(runMoves(state, settings, input))) return FrameSendFailed;
    if (sessionLost(state)) return FrameSessionLost;
    const bool goal = stepBalls(state.world, motionScale, input.pushBackStopHeld());
    drawFrame(state.world, state.controllers, state.role, state.data);
    if (goal) return FrameGoal;
    separateDiscs(state.world);
    if (state.firstFrame) {
        state.installTickHook();
        state.firstFrame = false;
    }
    return FrameComplete;
}

MatchEnd runMatch(ConnectionInfo* connection) {
    MatchState state;
    state.pacer.maxFps = gameOptions.maxFps;
    state.data = loadGameData();
    set_close_button_callback(closeButtonPressed);
    const JoinResult joined = setUpMatch(state, matchSettings, connection);
    if (joined != Joined) {
        emptyKeyBuffer();
        return endOfJoin(joined);
    }
    emptyKeyBuffer();
    set_display_switch_callback(SWITCH_IN, switchInHook);
    if (matchSettings.mouseSide != 0) install_int(mouseSampleHook, MOUSE_SAMPLE_PERIOD_MS);
    state.firstFrame = true;
    FrameOutcome outcome = FrameComplete;
    while (!matchOver(outcome)) outcome = playFrame(state, matchSettings);
    leaveMatch(state);
    emptyKeyBuffer();
    currentWorld = nullptr;
    return endOf(outcome);
}

} // namespace kickmere
