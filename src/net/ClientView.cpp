/*
 * Keeps a client's picture of the match smooth between the server's snapshots. An arriving
 * snapshot goes into a short list ordered by server time, and the newest also corrects the clock
 * estimate and waits for the next rebase. The rebase overwrites the predicted world with it,
 * replays the recorded own frames the server has not acknowledged, and turns the jump in position
 * into offsets. Drawing works on a copy of the predicted world: own seats get their fading
 * offsets, other players are placed from the list at a slightly past server time, and balls are
 * blended between the two.
 */
#include "net/ClientView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "players/Step.h"

namespace kickmere {

namespace {
// fmod keeps the sign of its argument, so -30 stays -30 and becomes 330 here.
double wrapped(double degrees) {
    const double d = std::fmod(degrees, 360.0);
    return d < 0 ? d + 360.0 : d;
}

// Turns the shorter way round. From 350 to 10, fmod(200, 360) - 180 gives a delta of 20, so
// halfway is 360, wrapped to 0. The 540 is a half turn plus a full one, which keeps the fmod
// argument positive for differences above -540.
double turnBetween(double from, double to, double u) {
    double delta = std::fmod(to - from + 540.0, 360.0) - 180.0;
    return wrapped(from + delta * u);
}

ViewPoint pointOf(const TimedSnapshot& t) {
    ViewPoint p;
    p.serverMs = t.serverMs;
    for (const TimedBody& b : t.players) p.players.push_back({b.x, b.y, b.facing});
    for (const TimedBody& b : t.balls) p.balls.push_back({b.x, b.y, b.heading});
    return p;
}

const std::vector<Pose>& bodiesOf(const ViewPoint& p, bool ofPlayers) { return ofPlayers ? p.players : p.balls; }

bool ownSeat(const std::vector<int32_t>& ownSeats, size_t i) {
    return std::find(ownSeats.begin(), ownSeats.end(), int32_t(i)) != ownSeats.end();
}

// Keeps the points strictly ascending in server time, which poseAt relies on for its search and
// its division. When the list is full, a point older than all the kept ones is inserted at the
// front and erased again at once.
void keepPoint(ClientView& v, ViewPoint point) {
    auto at = std::find_if(v.points.begin(), v.points.end(),
                           [&](const ViewPoint& p) { return p.serverMs >= point.serverMs; });
    if (at != v.points.end() && at->serverMs == point.serverMs) return; // a repeat
    v.points.insert(at, std::move(point));
    if (v.points.size() > KEPT_SNAPSHOTS) v.points.erase(v.points.begin());
}

// With an offset of 1000, a raw difference of 1040 moves the estimate to 1002, so uneven arrival
// times hardly show. A raw difference of 1300 is 300 away and replaces the estimate, as the first
// snapshot does.
void followClock(ClientView& v, double serverMs, double localMs) {
    const double raw = serverMs - localMs;
    if (!v.clockSet || std::fabs(raw - v.clockOffsetMs) > CLOCK_RESYNC_MS) {
        v.clockOffsetMs = raw;
        v.clockSet = true;
        return;
    }
    v.clockOffsetMs += (raw - v.clockOffsetMs) * CLOCK_FOLLOW;
}

// A seat the snapshot does not list yields 0, so its recorded frames numbered above 0 count as
// unseen and are replayed.
uint32_t numberOf(const TimedSnapshot& t, int32_t seat) {
    for (const TimedSeat& s : t.seats)
        if (s.seat == seat) return s.number;
    return 0;
}

void takeSeatState(Player& p, const TimedSeat& s, int32_t balls) {
    p.heading = s.heading;
    p.speed = s.speed;
    p.holdTimer = s.holdTimer;
    p.turnTimer = s.turnTimer;
    // An index outside this world's balls becomes NONE, so that later code does not index past the
    // list with it.
    p.heldBall = s.heldBall >= 0 && s.heldBall < balls ? s.heldBall : NONE;
}

int32_t nearestBall(const World& w, const GoalBox& box) {
    int32_t best = NONE;
    double bestDistance = 0;
    for (int32_t b = 0; b < w.ballCount(); ++b) {
        const double d = std::hypot(w.balls[b].x - box.cx, w.balls[b].y - box.cy);
        if (best == NONE || d < bestDistance) best = b, bestDistance = d;
    }
    return best;
}

// A position outside the snapshot box is skipped and the body stays where it was, though its
// facing or heading is still taken. The tallies come after the balls because nearestBall has to
// measure from the new ball positions.
void takeSnapshotState(ClientView& v, World& w, const TimedSnapshot& t, const std::vector<int32_t>& ownSeats) {
    for (size_t i = 0; i < t.players.size() && i < w.players.size(); ++i) {
        Player& p = w.players[i];
        p.facing = wrapped(t.players[i].facing);
        if (!insideSnapshotBox(w.field, t.players[i].x, t.players[i].y)) continue;
        p.x = t.players[i].x;
        p.y = t.players[i].y;
    }
    for (const TimedSeat& s : t.seats)
        if (s.seat >= 0 && s.seat < w.playerCount() && ownSeat(ownSeats, size_t(s.seat)))
            takeSeatState(w.players[size_t(s.seat)], s, w.ballCount());
    for (size_t b = 0; b < t.balls.size() && b < w.balls.size(); ++b) {
        Ball& ball = w.balls[b];
        ball.heading = wrapped(t.balls[b].heading);
        ball.speed = t.balls[b].speed;
        if (!insideSnapshotBox(w.field, t.balls[b].x, t.balls[b].y)) continue;
        ball.x = t.balls[b].x;
        ball.y = t.balls[b].y;
    }
    for (size_t g = 0; g < t.tallies.size() && g < w.goalTallies.size(); ++g) {
        if (t.tallies[g] > w.goalTallies[g] && g < w.field.goals.size()) {
            v.goalHeard = int32_t(g) + 1;
            v.goalBall = nearestBall(w, w.field.goals[g]);
        }
        w.goalTallies[g] = t.tallies[g];
    }
}

// The own frames the server has not seen, stepped on the server's state:
// own seats decide with their recorded moves, nobody else does, and no goal
// is booked. The kicks heard stay those of this machine's own frame.
void replayOwnFrames(ClientView& v, World& w, const std::vector<int32_t>& ownSeats) {
    // Each own seat may be acknowledged up to a different number. If the server has seen 7 for one
    // seat and 9 for the other, frames up to 7 are dropped, 8 and 9 are replayed with only the
    // first seat deciding, and from 10 on both decide.
    std::vector<uint32_t> seen(ownSeats.size());
    uint32_t leastSeen = UINT32_MAX;
    for (size_t k = 0; k < ownSeats.size(); ++k) {
        seen[k] = numberOf(v.newest, ownSeats[k]);
        leastSeen = std::min(leastSeen, seen[k]);
    }
    // With no own seats leastSeen is still UINT32_MAX, which would match every frame, hence the
    // guard.
    if (!ownSeats.empty())
        v.frames.erase(std::remove_if(v.frames.begin(), v.frames.end(),
                                      [&](const OwnFrame& f) { return f.number <= leastSeen; }),
                       v.frames.end());
    const HeardEvents heard = w.heard;
    const std::vector<Controller> remote(w.players.size(), Controller::ofKind(Remote));
    std::vector<uint8_t> deciding(w.players.size(), 0);
    std::vector<PlayerMove> received(w.players.size());
    // Every disc may capture, given once for the whole replay rather than
    // made afresh by each step.
    const std::vector<uint8_t> capturing(w.players.size(), 1);
    const FrameInput noInput;
    StepWatch watch;
    watch.booksGoals = false;
    for (const OwnFrame& f : v.frames) {
        // Cleared for each frame, so that a seat decides only where this frame holds an unseen
        // move for it.
        std::fill(deciding.begin(), deciding.end(), 0);
        for (size_t k = 0; k < ownSeats.size() && k < f.moves.size(); ++k) {
            const int32_t seat = ownSeats[k];
            if (seat < 0 || seat >= w.playerCount() || f.number <= seen[k]) continue;
            deciding[size_t(seat)] = 1;
            received[size_t(seat)] = f.moves[k];
        }
        stepWorld(w, SeatMoves{remote, noInput, &received, &deciding, &capturing}, f.motionScale, watch);
    }
    w.heard = heard;
}

// What was shown less where the body is now: kept to be spread out, unless
// it is larger than the body's radius, which is taken at once.
void keepOffset(ShownOffset& offset, double shownX, double shownY, const Body& now) {
    const double dx = shownX - now.x, dy = shownY - now.y;
    offset = std::hypot(dx, dy) > now.radius ? ShownOffset() : ShownOffset{dx, dy};
}

void shrink(std::vector<ShownOffset>& offsets, double keep) {
    for (ShownOffset& o : offsets) {
        o.x *= keep;
        o.y *= keep;
    }
}

// A held ball counts at any distance; otherwise the distance between the centres decides.
bool nearOwnDisc(const World& w, const std::vector<int32_t>& ownSeats, int32_t ball) {
    for (int32_t seat : ownSeats) {
        if (seat < 0 || seat >= w.playerCount()) continue;
        const Player& p = w.players[size_t(seat)];
        if (p.heldBall == ball) return true;
        if (std::hypot(p.x - w.balls[size_t(ball)].x, p.y - w.balls[size_t(ball)].y) < NEAR_BALL_DISTANCE)
            return true;
    }
    return false;
}

// What is drawn stays in the field's box and its margin, whatever the
// snapshots said.
void keepInBox(const Field& field, Body& b) {
    const double m = SNAPSHOT_POSITION_MARGIN;
    b.x = std::clamp(b.x, -m, field.width + m);
    b.y = std::clamp(b.y, -m, field.length + m);
}

double shownTime(ClientView& v, ViewClock::time_point now) {
    // With a 50 ms period the target lies 100 ms behind the estimated server time. A clock
    // correction can lower the target; shownMs then holds until the target has passed it again.
    const double target = viewMs(now) + v.clockOffsetMs - INTERPOLATION_PERIODS * v.periodMs();
    // Never back in time, unless the clock was set afresh far behind.
    if (target > v.shownMs || v.shownMs - target > CLOCK_RESYNC_MS) v.shownMs = target;
    return v.shownMs;
}
} // namespace

// The steady clock's epoch is arbitrary, so the value means something only in differences or
// together with clockOffsetMs.
double viewMs(ViewClock::time_point t) {
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

void takeTimedSnapshot(ClientView& v, const TimedSnapshot& t, ViewClock::time_point arrived) {
    // Must be worked out before keepPoint, which may make this snapshot the last point itself. A
    // late snapshot only fills in the list: letting it into the clock or the rebase would pull
    // both back to an older state.
    const bool newest = v.points.empty() || double(t.serverMs) > v.points.back().serverMs;
    keepPoint(v, pointOf(t));
    if (!newest) return;
    followClock(v, t.serverMs, viewMs(arrived));
    v.newest = t;
    v.fresh = true;
}

// Frames are kept in the order recorded, which is the order of the replay; past the limit the
// oldest goes first.
void recordOwnFrame(ClientView& v, uint32_t number, double motionScale, std::vector<PlayerMove> moves) {
    v.frames.push_back(OwnFrame{number, motionScale, std::move(moves)});
    if (v.frames.size() > MAX_REPLAYED_FRAMES) v.frames.erase(v.frames.begin());
}

// The shown positions are taken down before the snapshot overwrites the world. A disc predicted at
// x 98 with an offset of 2 is seen at 100; if the replay ends at 97, the new offset is 3 and the
// disc is still drawn at 100 before the offset fades.
void rebaseWorld(ClientView& v, World& w, const std::vector<int32_t>& ownSeats) {
    if (!v.fresh) return;
    v.fresh = false;
    v.playerOffsets.resize(w.players.size());
    v.ballOffsets.resize(w.balls.size());
    std::vector<ShownOffset> shownPlayers(w.players.size()), shownBalls(w.balls.size());
    for (size_t i = 0; i < w.players.size(); ++i)
        shownPlayers[i] = {w.players[i].x + v.playerOffsets[i].x, w.players[i].y + v.playerOffsets[i].y};
    for (size_t b = 0; b < w.balls.size(); ++b)
        shownBalls[b] = {w.balls[b].x + v.ballOffsets[b].x, w.balls[b].y + v.ballOffsets[b].y};
    takeSnapshotState(v, w, v.newest, ownSeats);
    replayOwnFrames(v, w, ownSeats);
    for (size_t i = 0; i < w.players.size(); ++i)
        keepOffset(v.playerOffsets[i], shownPlayers[i].x, shownPlayers[i].y, w.players[i]);
    for (size_t b = 0; b < w.balls.size(); ++b)
        keepOffset(v.ballOffsets[b], shownBalls[b].x, shownBalls[b].y, w.balls[b]);
}

// Looks for the first point later than ms; that point and the one before it enclose the time. If
// there is no later point, the motion is carried on from the last two, and the facing stays that
// of the last.
bool poseAt(const std::vector<ViewPoint>& points, bool ofPlayers, size_t index, double ms, double periodMs,
            Pose* out) {
    size_t later = 0;
    while (later < points.size() && points[later].serverMs <= ms) ++later;
    if (later == points.size()) {
        // Nothing newer has come: go on from the last two, for a while.
        if (points.empty() || index >= bodiesOf(points.back(), ofPlayers).size()) return false;
        const ViewPoint& last = points.back();
        *out = bodiesOf(last, ofPlayers)[index];
        if (points.size() < 2 || index >= bodiesOf(points[points.size() - 2], ofPlayers).size()) return true;
        const ViewPoint& before = points[points.size() - 2];
        const Pose& a = bodiesOf(before, ofPlayers)[index];
        // For points 50 ms apart and a 50 ms period, a time 80 ms past the last gives u = 1.6, and
        // u stops growing at 3. A jump longer than TELEPORT_DISTANCE is not carried on, since it
        // is no speed.
        const double span = last.serverMs - before.serverMs;
        if (span <= 0 || std::hypot(out->x - a.x, out->y - a.y) > TELEPORT_DISTANCE) return true;
        // Two snapshots close together say little of a speed: over less than
        // a period the motion is taken as spread over a whole one.
        const double u = std::min(ms - last.serverMs, EXTRAPOLATION_PERIODS * periodMs) / std::max(span, periodMs);
        out->x += (out->x - a.x) * u;
        out->y += (out->y - a.y) * u;
        return true;
    }
    const ViewPoint& b = points[later];
    if (index >= bodiesOf(b, ofPlayers).size()) return false;
    // A time before the oldest point, or a body missing from the earlier one, leaves nothing to
    // draw from, so the later pose is used as it is.
    if (later == 0 || index >= bodiesOf(points[later - 1], ofPlayers).size()) {
        *out = bodiesOf(b, ofPlayers)[index];
        return true;
    }
    const ViewPoint& a = points[later - 1];
    const Pose& pa = bodiesOf(a, ofPlayers)[index];
    const Pose& pb = bodiesOf(b, ofPlayers)[index];
    // The earlier time is at most ms and the later one above it, so the divisor is positive and u
    // lies from 0 up to but not including 1: for points at 100 and 150, ms 120 gives 0.4.
    const double u = (ms - a.serverMs) / (b.serverMs - a.serverMs);
    if (std::hypot(pb.x - pa.x, pb.y - pa.y) > TELEPORT_DISTANCE) {
        *out = u < 0.5 ? pa : pb;
        return true;
    }
    *out = Pose{pa.x + (pb.x - pa.x) * u, pa.y + (pb.y - pa.y) * u, turnBetween(pa.facing, pb.facing, u)};
    return true;
}

// Call it once per drawn frame: it ages the offsets, the ball blend and the shown time by the time
// since the last call. The result refers to view.shown, which the next call overwrites.
const World& shownWorld(ClientView& v, const World& predicted, const std::vector<int32_t>& ownSeats,
                        ViewClock::time_point now) {
    // The first call counts no time, and a long stall counts as 100 ms at most. After 40 ms an
    // offset has shrunk to about 0.37 of its size.
    const double elapsed =
        v.lastShown == ViewClock::time_point{} ? 0 : std::clamp(viewMs(now) - viewMs(v.lastShown), 0.0, 100.0);
    v.lastShown = now;
    shrink(v.playerOffsets, std::exp(-elapsed / CORRECTION_MS));
    shrink(v.ballOffsets, std::exp(-elapsed / CORRECTION_MS));
    v.playerOffsets.resize(predicted.players.size());
    v.ballOffsets.resize(predicted.balls.size());
    // A ball new to the list starts at 1, as predicted; the ones already there keep their blend.
    v.ballNearness.resize(predicted.balls.size(), 1.0);
    // A copy, so that offsets and interpolated poses never get into the world the next prediction
    // steps on.
    v.shown = predicted;
    const double ms = shownTime(v, now);
    for (size_t i = 0; i < v.shown.players.size(); ++i) {
        Player& p = v.shown.players[i];
        Pose pose;
        // Own seats keep the predicted facing and only have their position shifted. Another player
        // without a pose in the points stays where the prediction has it.
        if (ownSeat(ownSeats, i)) {
            p.x += v.playerOffsets[i].x;
            p.y += v.playerOffsets[i].y;
        } else if (poseAt(v.points, true, i, ms, v.periodMs(), &pose)) {
            p.x = pose.x;
            p.y = pose.y;
            p.facing = pose.facing;
        }
        keepInBox(v.shown.field, p);
    }
    for (size_t b = 0; b < v.shown.balls.size(); ++b) {
        Ball& ball = v.shown.balls[b];
        double& near = v.ballNearness[b];
        const double step = elapsed / BALL_BLEND_MS;
        // At 30 ms a frame the step is 0.25, so a ball goes from one way of drawing to the other
        // in four frames instead of jumping.
        near = std::clamp(near + (nearOwnDisc(predicted, ownSeats, int32_t(b)) ? step : -step), 0.0, 1.0);
        const double px = ball.x + v.ballOffsets[b].x, py = ball.y + v.ballOffsets[b].y;
        Pose pose;
        // Without a pose both ends of the blend are the same place, so nearness has no effect.
        if (!poseAt(v.points, false, b, ms, v.periodMs(), &pose)) pose = Pose{px, py, ball.heading};
        // With the pose at x 100, the prediction at 108 and a nearness of 0.25, the ball is drawn
        // at 102.
        ball.x = pose.x + (px - pose.x) * near;
        ball.y = pose.y + (py - pose.y) * near;
        keepInBox(v.shown.field, ball);
    }
    return v.shown;
}

} // namespace kickmere
