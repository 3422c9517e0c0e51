// The game entry and the match loop.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "match/Fullscreen.h"
#include "match/GameOptions.h"
#include "match/MatchChat.h"
#include "net/Exchange.h"
#include "net/GameChannel.h"
#include "players/Controller.h"
#include "players/Step.h"
#include "render/Renderer.h"
#include "replay/ReplayFile.h"
#include "sound/Samples.h"
#include "world/MatchLimits.h"
#include "world/MatchParameters.h"
#include "world/MatchRole.h"
#include "world/World.h"

struct DATAFILE;

namespace kickmere {

struct ConnectionInfo;
struct MatchSettings;

// The parameters of a match that this machine owns, from the dialog's settings.
MatchParameters parametersFromSettings(const MatchSettings& settings);

constexpr double TICKS_PER_SECOND = 40.0; // one tick every 25 ms
constexpr int TICK_PERIOD_MS = 25;
constexpr int MOUSE_SAMPLE_PERIOD_MS = 90;
constexpr double START_FRAME_COUNT = 10.0;
constexpr double FRAME_RATE_PER_MOTION_SCALE = 1.3; // game time runs 1.3 times real time
constexpr int INITIAL_FREE_SEATS = 4;
static_assert(MAX_OPENED_SEATS <= REMOTE_TAIL, "every seat a host may open has a remote controller");
// The most players and balls a match is built with, whatever number was typed
// or received: the controller list drives at most a few hundred players, and
// the dialog offers at most five balls.
constexpr int32_t MAX_MATCH_PLAYERS = 400;
constexpr int32_t MAX_MATCH_BALLS = 64;
// One effect sounds at most once in this much game time, so that a ball
// pressed against a wall does not rattle; slower balls make no sound off it.
constexpr double SOUND_REPEAT_GAP = 0.1;
// How long the banner naming the scorers stays up after a goal.
constexpr double GOAL_BANNER_SECONDS = 1.0;

// Ticks since the end of the first complete frame, plus one. Written whole by
// the timer thread, read whole by the loop.
extern std::atomic<double> tickCount;
extern double motionScale;

// "kickmere.dat" from the working folder, else the installed copy; null when none.
DATAFILE* loadGameData();

void tickHook();
void switchInHook();
// Takes back every callback the match and the replay gave Allegro: the close
// box's, the display-switch hook, the tick and the mouse sampler. Allegro's
// own threads would otherwise call them while it shuts down.
void removeAllegroHooks();

// Seconds of play: the ticks since the anchor, less the ticks spent paused. A
// client re-anchors it to each clock reading the server sends.
struct MatchClock {
    double anchorSeconds = 0;
    double anchorTicks = 1.0;
    double pausedTicks = 0;

    void anchor(double seconds, double ticks);
    double played(double ticks) const;
};

// A match that has reached a limit shows its result for a while, then ends.
struct MatchResult {
    bool reached = false;
    std::vector<int32_t> scored; // goals scored per side
    std::chrono::steady_clock::time_point since;
};

// The result as every machine prints it, each side by its colour: "Blue wins
// 5–2" or "Draw 2–2" on the two-goal field, "Blue wins: Red 1, Blue 3, ..."
// on a round one. The match window's font has no en dash: it shows a hyphen.
const char* const TEXT_DASH = "\u2013";
const char* const SCREEN_DASH = "-";
std::string resultText(const std::vector<int32_t>& scoredPerSide, const char* dash);
// The lines the match window shows over the field.
std::vector<std::string> resultLines(const std::vector<int32_t>& scoredPerSide);

// The state of one running match, so that a frame can be run on its own.
struct MatchState {
    MatchRole role = Alone;
    MatchParameters parameters;
    World world;
    std::vector<Controller> controllers;
    DATAFILE* data = nullptr;
    ConnectionInfo* connection = nullptr;
    GameChannel channel;
    ServerExchange server; // Server only
    ClientExchange client; // Client only: the seats granted, the last move
    double frameCount = START_FRAME_COUNT;
    double frameRate = 0;
    std::vector<uint8_t> capturesBalls; // per player, worked out each frame
    // The seats the frame's step decides, and the moves other machines sent
    // for them, as the move phase found them; everyDecides leaves both unread.
    bool everyDecides = true;
    std::vector<uint8_t> stepDeciding;
    std::vector<PlayerMove> stepMoves;
    // Every tick spent paused in this match, left out of the frame rate (the
    // clock's own count restarts whenever a client's clock is set).
    double pausedTicks = 0;
    bool firstFrame = true;
    // Frames per second held by a --max-fps limit; unlimited unless asked for.
    FramePacer pacer;
    // Game seconds until each effect may sound again.
    std::array<double, SOUND_EFFECT_COUNT> soundQuiet{};
    MatchOverlay overlay; // what the frame shows over the field
    // The last goal's banner, shown until tickCount reaches bannerUntil.
    std::string banner;
    int32_t bannerSide = 0;
    double bannerUntil = 0;
    bool serverGoalHeard = false; // a client drawn from timed snapshots heard of a goal this frame
    // F1 shows the keys over the field until it is pressed again.
    bool keysShown = false;
    bool helpKeyHeld = false;
    FullscreenSwitch fullscreen; // F11, --fullscreen and the window manager's request
    MatchChat chat;              // T's line, and the lines that arrive, in a networked match
    // Installs the 25 ms tick; replaced by tests that run without a timer.
    void (*installTickHook)() = nullptr;
    // What the command line asked for; set before setUpMatch.
    GameOptions options;
    MatchLimits limits; // this machine's own, or on a client the server's
    SideScores scores;  // counted where the match is owned (standalone, server)
    MatchClock clock;
    int32_t clockSent = -1; // the server's last clock reading sent, in whole seconds
    MatchResult result;
    ReplayWriter recorder;
    std::chrono::steady_clock::time_point recordStart;
};

// The world a match is built with from its terms: as the server builds it, or
// on a client (and in a replay) with one added player per seat granted so far.
World buildMatchWorld(const MatchParameters& p, MatchRole role);

// Builds the world and the controllers from the settings (set-up steps 2 to 9
// without Allegro's hooks): used by runMatch and by tests. With a connection
// the role follows its isHost; a client joins the server's match first and
// builds its world from the server's terms. Anything but Joined means that
// the client's join ended without a match, and nothing was built.
JoinResult setUpMatch(MatchState& state, const MatchSettings& settings, ConnectionInfo* connection);

enum FrameOutcome { FrameQuit, FrameGoal, FrameComplete, FrameSendFailed, FrameSessionLost };

// Per player, the device that drives it on this machine (a MarkerDevice), or
// NONE: this machine's humans when it owns the match, its seats on a client.
std::vector<int32_t> localDevices(const MatchState& state, const MatchSettings& settings);

// What the banner says when ball b enters goal box goalNumber - 1, read
// before the goal is booked; *side is the side whose colour it is shown in.
std::string goalBanner(const World& world, int32_t ballIndex, int32_t goalNumber, int32_t* side);

// Runs one frame from the Escape test at its top to the separation passes.
// Once a limit is reached, a frame only shows the result, until it has been
// shown long enough and the frame answers FrameQuit. A client whose server
// left may come out of it serving the match.
FrameOutcome playFrame(MatchState& state, const MatchSettings& settings);
bool matchOver(FrameOutcome outcome);
// Tells the other machines that this machine's match has ended.
void leaveMatch(MatchState& state);

// Who may capture a ball this frame, into state.capturesBalls.
void markCapturingPlayers(MatchState& state);
// The separation passes alone, with those captures: players, players and
// balls, balls.
void separateDiscs(MatchState& state);

// The frame's simulation, one call of the step function: the seats the move
// phase left to it, the balls and goals (the goal banner and the scores
// booked on the way), the separation.
StepEvents stepMatchWorld(MatchState& state, const FrameInput& input);

// The last recorded frame and the end of the recording; the overlay cleared.
void finishMatch(MatchState& state);

// Asked for by the window's close box; ends the match as Escape does.
extern std::atomic<bool> closeRequested;

// Why a match ended. The match ends calmly in every case; what the process
// does next is the program entry's to decide.
enum MatchEnd : int32_t {
    EndedByPlayer = 0, // Escape or the window's close box, or a limit reached
    EndedJoinAbandoned,
    EndedJoinRefused, // the connection's joinRefusal says why
    EndedJoinUnanswered,
    EndedSendFailed,
    // This machine played the match apart from the others, on the wrong side
    // of an outage; the chat window says so.
    EndedSessionLost,
    // SIGTERM, SIGINT or SIGHUP: a logout or kill wants the program gone, so
    // the teardown says goodbye to the others at once, with no chat window.
    EndedBySignal,
    // No window could be opened (no display, or no graphics mode); the
    // reason is on standard error.
    EndedWithoutWindow,
};

// Runs one match until Escape, or until its session fails it.
MatchEnd runMatch(ConnectionInfo* connection);

// Starts Allegro with the graphics-mode ladder, runs one match, shuts down.
// SIGTERM, SIGINT and SIGHUP end the match as Escape does, as EndedBySignal.
MatchEnd runGame(ConnectionInfo* connection);

// The pieces of runGame: Allegro with keyboard, timer, mouse and sound
// (false when there is no display at all), the graphics-mode ladder, and the
// shutdown once Escape is let go.
bool startAllegro();
// Opens the game's window, every size times scale: at the desktop's colour
// depth when it can, else through the ladder of depths and sizes. False when
// no mode can be set.
bool setGraphicsMode(int32_t scale = 1);
// Opens the match window at --scale N, else at the largest multiple of the
// picture that fits the desktop, falling back to scale 1, and tells the
// renderer. Returns the scale, or 0 when no mode can be set.
int32_t openMatchWindow();
void shutDownAllegro();

// Plays a recorded match back in the match window; the exit status: 0 when it
// played to its end or Escape ended it, 1 when the file is not a whole replay
// or no window could be opened (with a message on standard error).
int runReplay(const char* path);

} // namespace kickmere
