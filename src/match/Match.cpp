#include "match/Match.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include <unistd.h>

#include <allegro.h>

#include "match/Input.h"
#include "match/KeyHelp.h"
#include "match/MatchSettings.h"
#include "net/ConnectionInfo.h"
#include "net/JoinSides.h"
#include "players/Decision.h"
#include "render/Overlay.h"
#include "render/Renderer.h"
#include "session/TestTime.h"
#include "sound/Sound.h"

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

} // namespace

// The working folder's data file first; an installed game, started from any
// folder, then finds its own copy beside its program or at its prefix.
DATAFILE* loadGameData() {
    if (DATAFILE* data = loadDataFile(DATA_FILE_NAME)) return data;
    const std::string installed = programFolder() + KICKMERE_DATA_FROM_BIN + "/" + DATA_FILE_NAME;
    if (DATAFILE* data = loadDataFile(installed.c_str())) return data;
    return loadDataFile(KICKMERE_DATA_DIR "/kickmere.dat");
}

namespace {

// How long a frame of the result waits before the next, so that the result
// does not take a whole core for its few seconds.
constexpr auto RESULT_FRAME_PAUSE = std::chrono::milliseconds(5);

void emptyKeyBuffer() {
    while (keypressed()) readkey();
}

bool quitAsked(const FrameInput& in) { return in.held(KeyEscape) || closeRequested.load(); }

FrameInput sampledInput(const MatchState& state) { return state.options.headless ? FrameInput() : sampleFrameInput(); }

// Asked between the join's polls.
bool joinGivenUp() { return quitAsked(sampleFrameInput()); }

// The join's wait, shown on the window so that it is not a black one: the
// line is drawn again only when its seconds change.
std::chrono::steady_clock::time_point joinWaitStarted;
int64_t joinWaitShown = -1;

bool joinWaitShowing() {
    const auto waited = std::chrono::steady_clock::now() - joinWaitStarted;
    const int64_t left = std::chrono::ceil<std::chrono::seconds>(JOIN_ANSWER_LIMIT - waited).count();
    if (left != joinWaitShown && left >= 0) {
        joinWaitShown = left;
        showWaitLine(joinWaitLine(left));
    }
    return joinGivenUp();
}

void installRealTickHook() { install_int(tickHook, TICK_PERIOD_MS); }

// With a frame limit the pause polls the keys this often at most.
constexpr auto LIMITED_PAUSE_POLL = std::chrono::milliseconds(10);

// Returns whether the frame paused, so that its input is sampled afresh. The
// ticks of a pause are no time of play.
bool pauseUntilSpace(const FrameInput& in, MatchState& state) {
    if (!in.held(KeyP)) return false;
    FramePacer& pacer = state.pacer;
    const double before = tickCount.load();
    // One line says so, drawn once before the wait; then the pause polls the
    // key array: nothing else is drawn, sent or received. Unlimited it spins;
    // with a frame limit it sleeps between looks. The close box may still
    // end it, so that closing the window always works.
    if (state.options.banners) showPauseLine();
    const auto poll = std::min<FramePacer::Clock::duration>(pacer.period(), LIMITED_PAUSE_POLL);
    while (!key[KEY_SPACE] && !closeRequested.load()) {
        if (pacer.limited()) std::this_thread::sleep_for(poll);
    }
    pacer.restart();
    // The frame rate is an average over the whole match: counting the ticks
    // of a pause would make every later frame move too far.
    state.pausedTicks += tickCount.load() - before;
    state.clock.pausedTicks += tickCount.load() - before;
    return true;
}

void updateTiming(MatchState& state) {
    state.frameRate = TICKS_PER_SECOND * state.frameCount / (tickCount.load() - state.pausedTicks);
    state.frameCount += 1;
    motionScale = state.frameRate / FRAME_RATE_PER_MOTION_SCALE;
}

MoveScene sceneOf(MatchState& state, const FrameInput& input) {
    return MoveScene{state.world, state.controllers, motionScale, tickCount, input};
}

DeviceSides sidesOf(const MatchSettings& s) {
    return DeviceSides{s.keypadSide, s.keyboardSide, s.mouseSide, s.keys, s.gamepadSide};
}

// Returns the session's result code of the phase's sends.
int32_t runMoves(MatchState& state, const MatchSettings& settings, const FrameInput& input) {
    switch (state.role) {
    case Alone:
        state.everyDecides = true;
        break;
    case Server:
        gatherServerMoves(state.server, state.channel, sceneOf(state, input));
        state.everyDecides = false;
        takeServerSeatMoves(state.server, state.controllers, state.world.players.size(), &state.stepDeciding,
                            &state.stepMoves);
        state.parameters.remoteHumans = state.server.terms.remoteHumans;
        tellMatchRoom(state.server, state.channel, state.world);
        break;
    case Client: {
        // The client decides its own seats as it sends their moves; every
        // other seat is the server's to move.
        state.everyDecides = false;
        state.stepDeciding.assign(state.world.players.size(), 0);
        state.stepMoves.clear();
        const int32_t code = runClientMoves(state.client, state.channel, sceneOf(state, input), sidesOf(settings));
        if (state.client.takeOver) {
            // The server left and this machine is next in line: it serves
            // the match from here on, from the world it holds.
            takeOverMatch(state.server, state.client, state.channel, sceneOf(state, input), state.parameters,
                          sidesOf(settings));
            state.role = Server;
            state.scores.followTallies(state.world);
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
    case Unanswered: return EndedJoinUnanswered;
    default: return EndedSendFailed;
    }
}

MatchRole roleOf(const ConnectionInfo* connection) {
    if (!connection) return Alone;
    return connection->isHost.load() != 0 ? Server : Client;
}

} // namespace

// The client builds its world as the server built its own: set up for the
// server's own players, then one added player per seat granted so far, so
// that both worlds hold the same players on the same sides. The counts come
// from a typed number or from the wire: beyond the bounds below a match would
// only run out of memory or stall in its pairwise separation.
World buildMatchWorld(const MatchParameters& p, MatchRole role) {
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

namespace {

// The goal's banner, shown for GOAL_BANNER_SECONDS from now.
void startGoalBanner(MatchState& state, const World& world, int32_t ballIndex, int32_t goalNumber) {
    state.banner = goalBanner(world, ballIndex, goalNumber, &state.bannerSide);
    state.bannerUntil = tickCount.load() + TICKS_PER_SECOND * GOAL_BANNER_SECONDS;
}

// Before the goal is booked: its banner, and the scores where the match is owned.
void goalSeen(void* context, const World& world, int32_t ballIndex, int32_t goalNumber) {
    MatchState& state = *static_cast<MatchState*>(context);
    startGoalBanner(state, world, ballIndex, goalNumber);
    state.scores.book(world, ballIndex, goalNumber);
}

uint32_t recordingMs(const MatchState& state) {
    const auto elapsed = std::chrono::steady_clock::now() - state.recordStart;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

// Most frames come sooner than the recorder keeps them: those are not encoded.
void recordFrame(MatchState& state, bool force) {
    if (!state.recorder.recording()) return;
    const uint32_t ms = recordingMs(state);
    if (state.recorder.keeps(ms, force)) state.recorder.frame(ms, encodeSnapshotWith(state.world, 0), force);
}

void startRecording(MatchState& state) {
    if (state.options.recordPath.empty()) return;
    state.recordStart = std::chrono::steady_clock::now();
    state.recorder.open(state.options.recordPath, state.parameters, state.limits);
}

void announceResult(const std::vector<int32_t>& scored) {
    std::printf("match over: %s\n", resultText(scored, TEXT_DASH).c_str());
    std::fflush(stdout);
}

// The match has reached a limit here, or the server says its match has.
void endAtLimit(MatchState& state, const std::vector<int32_t>& result) {
    state.result.reached = true;
    state.result.scored = result;
    state.result.since = std::chrono::steady_clock::now();
    if (state.role == Server) state.channel.sendTo(DPID_ALLPLAYERS, encodeMatchResult(result));
    recordFrame(state, true);
    state.recorder.result(result);
    announceResult(result);
}

// A test may run a match's minutes faster (session/TestTime.h): the limit,
// the clock shown and the clock sent all follow.
double playedSeconds(const MatchState& state) { return state.clock.played(tickCount.load()) * testTimeScale(); }

void checkLimits(MatchState& state) {
    if (state.role == Client || !state.limits.any()) return;
    const bool goalsReached = state.limits.goals > 0 && state.scores.best() >= state.limits.goals;
    if (goalsReached || state.limits.timeUp(playedSeconds(state))) endAtLimit(state, state.scores.scored);
}

// The server tells its clients the time played once a second, so that their
// clocks follow its pauses; it also goes to each machine that joins.
void sendClock(MatchState& state) {
    if (state.role != Server || !state.limits.any()) return;
    const int32_t played = static_cast<int32_t>(playedSeconds(state));
    state.server.limits = LimitsMessage{state.limits, played};
    if (played == state.clockSent) return;
    state.clockSent = played;
    state.channel.sendTo(DPID_ALLPLAYERS, encodeMatchLimits(state.server.limits));
}

// What the server said since the last frame: its limits and clock, its result.
void takeServerWord(MatchState& state) {
    ClientExchange& c = state.client;
    if (c.limitsFresh) {
        c.limitsFresh = false;
        state.limits = c.limits.limits;
        state.clock.anchor(c.limits.playedSeconds, tickCount.load());
    }
    if (c.resultHeard && !state.result.reached) endAtLimit(state, c.result);
}

// A goal the server's tallies told: its banner and its sound, as a goal
// booked here shows them.
void takeServerGoal(MatchState& state) {
    ClientView& view = state.client.view;
    if (view.goalHeard == 0) return;
    startGoalBanner(state, state.world, view.goalBall, view.goalHeard);
    state.serverGoalHeard = true;
    view.goalHeard = 0;
}

// A press of F1 shows the keys, the next one hides them.
void toggleKeyHelp(MatchState& state, const MatchSettings& settings, const FrameInput& input) {
    const bool held = input.held(KeyF1);
    if (held && !state.helpKeyHeld) {
        state.keysShown = !state.keysShown;
        state.overlay.keyHelp.clear();
        if (state.keysShown)
            state.overlay.keyHelp = keyHelpLines(settings, settings.keys.keypad(), settings.keys.keyboard());
    }
    state.helpKeyHeld = held;
}

bool chatLineOn(const MatchState& state) {
    return state.role != Alone && state.connection && !state.options.headless;
}

void showOverlay(MatchState& state) {
    MatchOverlay& overlay = state.overlay;
    if (chatLineOn(state)) {
        state.chat.follow(*state.connection, MatchChat::Clock::now());
        overlay.chatLines = state.chat.shownLines();
        if (state.chat.open) overlay.chatLines.push_back(state.chat.openLine());
    }
    overlay.framesPerSecond = state.options.showFps ? int32_t(std::lround(state.frameRate)) : NO_FRAME_RATE;
    overlay.secondsLeft = state.limits.minutes > 0 ? state.limits.secondsLeft(playedSeconds(state)) : NO_CLOCK;
    if (state.result.reached && overlay.banner.empty()) overlay.banner = resultLines(state.result.scored);
}

// A client drawn from timed snapshots: its own seats as predicted, the
// others between the server's snapshots (net/ClientView.h).
bool viewDraws(const MatchState& state) { return state.role == Client && state.client.view.active(); }

void draw(MatchState& state) {
    if (state.options.headless) return;
    showOverlay(state);
    const World& shown = viewDraws(state) ? shownWorld(state.client.view, state.world, state.client.ownSeats,
                                                       ViewClock::now())
                                          : state.world;
    drawFrame(FrameView{shown, state.controllers, state.overlay}, state.data);
}

FrameOutcome showResult(MatchState& state) {
    if (std::chrono::steady_clock::now() - state.result.since >= std::chrono::duration<double>(RESULT_SHOW_SECONDS))
        return FrameQuit;
    draw(state);
    std::this_thread::sleep_for(RESULT_FRAME_PAUSE);
    return FrameComplete;
}

// Each effect that happened in the frame, in the order it happened, unless
// it sounded too recently.
void soundFrame(MatchState& state, const HeardEvents& heard, bool wallHit, bool goal) {
    const double elapsed = motionScale > 0 ? 1.0 / motionScale : 0;
    for (double& quiet : state.soundQuiet) quiet -= elapsed;
    auto cue = [&state](SoundEffect effect, bool happened) {
        if (!happened || state.soundQuiet[effect] > 0) return;
        playSound(effect);
        state.soundQuiet[effect] = SOUND_REPEAT_GAP;
    };
    cue(KickSound, heard.kicks > 0);
    cue(HardKickSound, heard.hardKicks > 0);
    cue(WallSound, wallHit);
    cue(GoalSound, goal);
}

// The last goal's banner for its second, unless the match's result shows.
void showGoalBanner(MatchState& state) {
    MatchOverlay& overlay = state.overlay;
    if (state.options.banners && tickCount.load() < state.bannerUntil && !state.result.reached) {
        overlay.goalBanner = state.banner;
        overlay.goalBannerSide = state.bannerSide;
    } else {
        overlay.goalBanner.clear();
    }
}

int32_t keySetDevice(const Controller& c, const KeyBindings& keys) {
    return c.forwardKey == keys.keypad().forwardKey ? CursorKeysMarker : LetterKeysMarker;
}

// Between the balls and the separation, as a frame always ran them: the
// limits, the clock, the recording, the picture and the sounds.
void ballsStepped(void* context, const World&, const StepEvents& events) {
    MatchState& state = *static_cast<MatchState*>(context);
    checkLimits(state);
    sendClock(state);
    recordFrame(state, false);
    showGoalBanner(state);
    draw(state);
    soundFrame(state, events.heard, events.wallHit, events.goal > 0 || state.serverGoalHeard);
    state.serverGoalHeard = false;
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

// Who may capture a ball this frame. A Remote player that no machine holds
// (the seats that round a field's sides up, on a standalone machine or a
// server) is never driven and would never let a ball go again.
void markCapturingPlayers(MatchState& state) {
    const size_t count = state.world.players.size();
    state.capturesBalls.assign(count, 1);
    if (state.role == Client) return; // a client cannot tell whose seat is whose
    for (size_t i = 0; i < count && i < state.controllers.size(); ++i)
        if (state.controllers[i].kind == Remote && state.server.holderOf(static_cast<int32_t>(i)) == 0)
            state.capturesBalls[i] = 0;
}

void separateDiscs(MatchState& state) {
    markCapturingPlayers(state);
    separateAllPairs(state.world, state.capturesBalls);
}

StepEvents stepMatchWorld(MatchState& state, const FrameInput& input) {
    markCapturingPlayers(state);
    const SeatMoves moves{state.controllers, input, state.everyDecides ? nullptr : &state.stepMoves,
                          state.everyDecides ? nullptr : &state.stepDeciding, &state.capturesBalls};
    StepWatch watch{goalSeen, ballsStepped, &state};
    // Drawn from timed snapshots, a client books no goal of its own: the
    // server's tallies say when one went in.
    watch.booksGoals = !viewDraws(state);
    return stepWorld(state.world, moves, motionScale, watch);
}

bool matchOver(FrameOutcome outcome) {
    return outcome == FrameQuit || outcome == FrameSendFailed || outcome == FrameSessionLost;
}

void leaveMatch(MatchState& state) {
    // Guaranteed, so that the others go on without waiting for a timeout.
    if (state.role != Alone) state.channel.announce(encodeLeavingMatch());
    // This machine no longer knows the match's room: its listing tells none.
    if (state.role == Server) state.channel.tellSession(0);
}

void tickHook() { tickCount.store(tickCount.load() + 1.0); }

void MatchClock::anchor(double seconds, double ticks) {
    anchorSeconds = seconds;
    anchorTicks = ticks;
    pausedTicks = 0;
}

double MatchClock::played(double ticks) const {
    return anchorSeconds + std::max(0.0, ticks - anchorTicks - pausedTicks) / TICKS_PER_SECOND;
}

namespace {
std::string goalsOf(int32_t goals) { return std::to_string(goals) + (goals == 1 ? " goal" : " goals"); }

// The side with the most goals, or NONE when two or more share the most.
int32_t leadingSide(const std::vector<int32_t>& scored) {
    int32_t leader = NONE;
    for (size_t s = 0; s < scored.size(); ++s)
        if (leader == NONE || scored[s] > scored[leader]) leader = int32_t(s);
    for (size_t s = 0; s < scored.size(); ++s)
        if (int32_t(s) != leader && scored[s] == scored[leader]) return NONE;
    return leader;
}
} // namespace

std::string resultText(const std::vector<int32_t>& scored, const char* dash) {
    const int32_t leader = leadingSide(scored);
    std::string text = leader == NONE ? "Draw" : std::string(sideName(leader)) + " wins";
    if (scored.size() == 2) {
        // The winner's goals first; a draw's are the same either way.
        const int32_t first = leader == NONE ? 0 : leader;
        return text + " " + std::to_string(scored[first]) + dash + std::to_string(scored[1 - first]);
    }
    for (size_t s = 0; s < scored.size(); ++s)
        text += std::string(s ? ", " : ": ") + sideName(int32_t(s)) + " " + std::to_string(scored[s]);
    return text;
}

std::vector<std::string> resultLines(const std::vector<int32_t>& scored) {
    std::vector<std::string> lines = {"Match over"};
    if (scored.size() == 2) {
        lines.push_back(resultText(scored, SCREEN_DASH));
        return lines;
    }
    const int32_t leader = leadingSide(scored);
    lines.push_back(leader == NONE ? "Draw" : std::string(sideName(leader)) + " wins");
    for (size_t s = 0; s < scored.size(); ++s) lines.push_back(std::string(sideName(int32_t(s))) + ": " + goalsOf(scored[s]));
    return lines;
}

void switchInHook() { clearOpenScreen(SWITCH_IN_CLEAR_W, SWITCH_IN_CLEAR_H); }

void removeAllegroHooks() {
    set_close_button_callback(nullptr);
    remove_display_switch_callback(switchInHook);
    remove_int(mouseSampleHook);
    remove_int(tickHook);
}

std::vector<int32_t> localDevices(const MatchState& state, const MatchSettings& settings) {
    std::vector<int32_t> devices(state.world.players.size(), NONE);
    if (state.role != Client) {
        for (std::size_t i = 0; i < devices.size() && i < state.controllers.size(); ++i) {
            const Controller& c = state.controllers[i];
            if (c.kind == Keys) devices[i] = keySetDevice(c, settings.keys);
            if (c.kind == Mouse) devices[i] = MouseMarker;
            if (c.kind == Gamepad) devices[i] = GamepadMarker;
        }
        return devices;
    }
    // A client's seats take its devices in player order: the cursor keys,
    // then the letter keys, then the mouse, each only if it takes part.
    std::vector<int32_t> present;
    if (settings.keypadSide != 0) present.push_back(CursorKeysMarker);
    if (settings.keyboardSide != 0) present.push_back(LetterKeysMarker);
    if (settings.mouseSide != 0) present.push_back(MouseMarker);
    if (settings.gamepadSide != 0) present.push_back(GamepadMarker);
    std::vector<int32_t> seats = state.client.ownSeats;
    std::sort(seats.begin(), seats.end());
    // Seats come from the wire: only those a match can hold are marked.
    if (!seats.empty() && seats.back() < MAX_MATCH_PLAYERS && static_cast<std::size_t>(seats.back()) >= devices.size())
        devices.resize(static_cast<std::size_t>(seats.back()) + 1, NONE);
    for (std::size_t k = 0; k < seats.size() && k < present.size(); ++k)
        if (seats[k] >= 0 && static_cast<std::size_t>(seats[k]) < devices.size()) devices[seats[k]] = present[k];
    return devices;
}

std::string goalBanner(const World& world, int32_t ballIndex, int32_t goalNumber, int32_t* side) {
    const int32_t conceding = goalNumber - 1;
    const bool known = ballIndex >= 0 && ballIndex < static_cast<int32_t>(world.lastToucher.size());
    const int32_t toucher = known ? world.lastToucher[ballIndex] : NONE;
    const int32_t toucherSide =
        toucher >= 0 && toucher < world.playerCount() ? world.players[toucher].side : NONE;
    int32_t scorer = toucherSide != conceding ? toucherSide : NONE;
    // With two goals, a goal against one side is always the other's.
    if (world.field.goals.size() == 2) scorer = 1 - conceding;
    const bool own = toucherSide == conceding;
    if (scorer == NONE) {
        *side = conceding;
        return std::string(own ? "Own goal by " : "Goal against ") + sideName(conceding);
    }
    *side = scorer;
    return std::string(own ? "Own goal - " : "GOAL! ") + sideName(scorer) + " scores";
}

MatchParameters parametersFromSettings(const MatchSettings& s) {
    MatchParameters p;
    p.hostHumans = s.humans();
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
    state.pausedTicks = 0;
    state.parameters = parametersFromSettings(settings);
    if (state.options.seats > 0) state.parameters.freeSeats = state.options.seats;
    state.connection = connection;
    state.role = roleOf(connection);
    if (state.role != Alone) state.channel.bind(*connection);
    if (state.role == Client) {
        state.client.seatsWanted = settings.seatsToAsk();
        state.client.asksTimed = state.options.netRate > 0;
        state.client.wantedSides = wantedSides(sidesOf(settings));
        joinWaitStarted = std::chrono::steady_clock::now();
        joinWaitShown = -1;
        const JoinResult joined =
            joinMatch(state.channel, state.client, &state.parameters, state.options.headless ? joinGivenUp : joinWaitShowing);
        if (joined == Refused) connection->joinRefusal = state.client.refusal;
        if (joined != Joined) return joined;
    }
    const MatchParameters& p = state.parameters;
    state.world = buildMatchWorld(p, state.role);
    applySeatSides(state.client.seatSides, state.world);
    state.server.terms = p;
    if (state.role == Server) state.server.netRate = state.server.snapshots.rate = state.options.netRate;
    state.client.firstAddedSeat = std::max(state.world.playerCount() - std::max(p.remoteHumans, 0), 0);
    state.controllers = buildControllers(settings.keypadSide, settings.keyboardSide, settings.mouseSide,
                                         p.minComputerPlayers, state.world.field.goalCount, settings.keys,
                                         settings.gamepadSide);
    coverEveryPlayer(state.controllers, state.world);
    state.firstFrame = true;
    state.overlay = MatchOverlay();
    if (state.options.markers) state.overlay.markers = localDevices(state, settings);
    if (!state.installTickHook) state.installTickHook = installRealTickHook;
    state.limits = state.role == Client ? MatchLimits() : state.options.limits;
    state.scores.start(playingSides(state.world));
    state.clock.anchor(0, tickCount.load());
    state.clockSent = -1;
    state.result = MatchResult();
    if (state.role == Client) takeServerWord(state);
    state.server.limits = LimitsMessage{state.limits, 0};
    startRecording(state);
    return Joined;
}

FrameOutcome playFrame(MatchState& state, const MatchSettings& settings) {
    state.pacer.waitForNextFrame();
    // The frame's one look at the keyboard and the mouse; only a pause makes
    // it stale before the players have moved. With no screen there are none.
    FrameInput input = sampledInput(state);
    // A send the chat line fails ends nothing, as in the chat window.
    if (chatLineOn(state)) state.chat.takeKeys(*state.connection, input, nextBufferedKey);
    if (quitAsked(input)) return FrameQuit;
    toggleKeyHelp(state, settings, input);
    if (!state.options.headless) state.fullscreen.follow(input, FullscreenSwitch::Clock::now());
    if (state.result.reached) return showResult(state);
    if (state.role == Server && state.server.snapshots.due(ExchangeClock::now()) &&
        failed(sendSnapshots(state.server, state.channel, state.world)))
        return FrameSendFailed;
    if (!state.options.headless) {
        // An open chat line takes its keys from the buffer at the top of the
        // frame: what was typed since stays there for the next frame's line.
        if (!state.chat.open) emptyKeyBuffer();
        if (pauseUntilSpace(input, state)) input = sampleFrameInput();
    }
    updateTiming(state);
    if (failed(runMoves(state, settings, input))) return FrameSendFailed;
    if (sessionLost(state)) return FrameSessionLost;
    if (state.role == Client) takeServerWord(state);
    if (viewDraws(state)) takeServerGoal(state);
    if (stepMatchWorld(state, input).goal > 0) return FrameGoal;
    if (state.firstFrame) {
        state.installTickHook();
        state.firstFrame = false;
    }
    return FrameComplete;
}

MatchEnd runMatch(ConnectionInfo* connection) {
    MatchState state;
    state.options = gameOptions;
    state.pacer.maxFps = gameOptions.maxFps;
    state.data = loadGameData();
    useSoundSamples(state.data);
    set_close_button_callback(closeButtonPressed);
    const JoinResult joined = setUpMatch(state, matchSettings, connection);
    if (joined != Joined) {
        emptyKeyBuffer();
        return endOfJoin(joined);
    }
    emptyKeyBuffer();
    set_display_switch_callback(SWITCH_IN, switchInHook);
    if (matchSettings.mouseSide != 0) install_int(mouseSampleHook, MOUSE_SAMPLE_PERIOD_MS);
    // Only a match with a gamepad human looks for one.
    if (matchSettings.gamepadSide != 0) startGamepad();
    if (gameOptions.fullscreen) state.fullscreen.enter();
    FrameOutcome outcome = FrameComplete;
    while (!matchOver(outcome)) outcome = playFrame(state, matchSettings);
    finishMatch(state);
    leaveMatch(state);
    emptyKeyBuffer();
    return endOf(outcome);
}

void finishMatch(MatchState& state) {
    recordFrame(state, true);
    state.recorder.close();
    state.overlay = MatchOverlay();
    if (state.fullscreen.on) setCentredPicture(0, 0, 0);
    stopGamepad();
}

} // namespace kickmere
