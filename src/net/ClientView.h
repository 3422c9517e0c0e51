// What a client shows of a match it does not own, and how its own seats
// answer at once. The other players and the balls are drawn between the two
// latest timed snapshots, a little behind the newest; the client's own seats
// move from its own input in the frame a key is pressed, and each snapshot
// puts them back where the server has them with the moves the server has not
// seen yet replayed on top. The server stays the judge of every goal.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "net/TimedSnapshot.h"
#include "players/Controller.h"
#include "players/Decision.h"
#include "world/World.h"

namespace kickmere {

using ViewClock = std::chrono::steady_clock;

// The others are drawn this many network periods behind the newest snapshot,
// so that one lost or late snapshot leaves two to draw between.
constexpr double INTERPOLATION_PERIODS = 2.0;
// When no newer snapshot has come, the motion between the last two goes on
// for at most this many periods, and then the picture holds.
constexpr double EXTRAPOLATION_PERIODS = 3.0;
// A body that moved further than this between two snapshots was put there
// (a kick-off): it is shown at one place or the other, never slid across.
constexpr double TELEPORT_DISTANCE = 4.0 * PLAYER_RADIUS;
constexpr size_t KEPT_SNAPSHOTS = 8;
// The estimate of the server's clock follows each snapshot by this share of
// the difference; one that is off by more than CLOCK_RESYNC_MS is taken whole.
constexpr double CLOCK_FOLLOW = 0.05;
constexpr double CLOCK_RESYNC_MS = 250.0;
// Own frames kept for the replay, at most: a server that acknowledges
// nothing cannot make a snapshot replay more than this.
constexpr size_t MAX_REPLAYED_FRAMES = 1024;
// A correction no larger than the disc's radius is spread over a few frames:
// what is left of it falls to 1/e in this many milliseconds.
constexpr double CORRECTION_MS = 40.0;
// A ball this near an own disc (or held by one) is drawn where the
// prediction has it, so that a touch moves it at once; the change between
// drawn and predicted takes BALL_BLEND_MS either way.
constexpr double NEAR_BALL_DISTANCE = 3.0 * PLAYER_RADIUS + BALL_RADIUS;
constexpr double BALL_BLEND_MS = 120.0;

struct Pose {
    double x = 0;
    double y = 0;
    double facing = 0;
};

// One snapshot's bodies, at the server's time.
struct ViewPoint {
    double serverMs = 0;
    std::vector<Pose> players;
    std::vector<Pose> balls;
};

// One own frame: the number of the send that carries its moves, its time
// step, and the move of each own seat (in the seats' order).
struct OwnFrame {
    uint32_t number = 0;
    double motionScale = 1;
    std::vector<PlayerMove> moves;
};

struct ShownOffset {
    double x = 0;
    double y = 0;
};

struct ClientView {
    int32_t rate = DEFAULT_NET_RATE; // the server's network rate
    std::vector<ViewPoint> points;   // oldest first
    bool clockSet = false;
    double clockOffsetMs = 0; // the server's clock less this machine's
    double shownMs = 0;       // the server time drawn last; never goes back
    std::vector<OwnFrame> frames;
    // The newest snapshot, taken into the world at the top of the next frame.
    bool fresh = false;
    TimedSnapshot newest;
    std::vector<ShownOffset> playerOffsets;
    std::vector<ShownOffset> ballOffsets;
    std::vector<double> ballNearness; // 0: drawn between snapshots, 1: as predicted
    ViewClock::time_point lastShown{};
    World shown;
    // The server's tallies rose: the goal box (from 1) and the ball that went in.
    int32_t goalHeard = 0;
    int32_t goalBall = NONE;

    // A timed snapshot has come: the view draws.
    bool active() const { return !points.empty(); }
    double periodMs() const { return 1000.0 / (rate > 0 ? rate : DEFAULT_NET_RATE); }
};

double viewMs(ViewClock::time_point t);

// A snapshot as it arrives: kept for drawing, and, when it is the newest, for
// the next rebase. An older one than the newest fills the gap it belongs in.
void takeTimedSnapshot(ClientView& view, const TimedSnapshot& snapshot, ViewClock::time_point arrived);

// Keeps an own frame for the replays to come.
void recordOwnFrame(ClientView& view, uint32_t number, double motionScale, std::vector<PlayerMove> moves);

// At the top of a frame, when a snapshot came: the world takes the server's
// state, the own frames the server has not seen are replayed on it (own seats
// and balls, no goal booked), and what the own seats and balls moved by
// becomes an offset shown and spread out, unless it is larger than the disc.
void rebaseWorld(ClientView& view, World& world, const std::vector<int32_t>& ownSeats);

// The world as it is drawn now: the own seats and the balls near them as
// predicted, the others between two snapshots.
const World& shownWorld(ClientView& view, const World& predicted, const std::vector<int32_t>& ownSeats,
                        ViewClock::time_point now);

// A body of the kept points at server time ms (players or balls, by index):
// between the two around it, or carried on from the last two for a while.
// False when the points do not hold that body.
bool poseAt(const std::vector<ViewPoint>& points, bool ofPlayers, size_t index, double ms, double periodMs,
            Pose* out);

} // namespace kickmere
