#include "players/Computer.h"

#include <cmath>
#include <vector>

namespace kickmere {

namespace {

// Starting values of the searches: farther than anything on the field.
constexpr double NO_GOAL_DISTANCE = 99999.0;
constexpr double NO_BALL_SQUARED_DISTANCE = 9999999.0;
constexpr double NO_PLAYER_SQUARED_DISTANCE = 999999.0;

struct Point {
    double x;
    double y;
};

double distance(double ax, double ay, double bx, double by) {
    double dx = ax - bx;
    double dy = ay - by;
    return std::sqrt(dx * dx + dy * dy);
}

double squaredDistance(double ax, double ay, double bx, double by) {
    double dx = ax - bx;
    double dy = ay - by;
    return dx * dx + dy * dy;
}

double goalDistance(const GoalBox& goal, double x, double y) {
    return distance(x, y, goal.cx, goal.cy);
}

Point fieldCentre(const Field& field) { return {field.width / 2, field.length / 2}; }

// Where a chosen ball lies; with no ball to choose, the field's centre stands in.
Point ballSpot(const World& world, int32_t ball) {
    if (ball >= 0 && ball < world.ballCount()) return {world.balls[ball].x, world.balls[ball].y};
    return fieldCentre(world.field);
}

const GoalBox* ownGoalOf(const PlayerFrame& f) { return f.world.field.ownGoal(f.player.side); }

double clampTo(double v, double low, double high) {
    if (v > high) v = high;
    if (v < low) v = low;
    return v;
}

double crowdingTerm(int32_t count) { return 2.0 * count * count; }

// A lane walks a straight line step by step and asks every player at every
// step whether it is within reach. A player farther than its reach from the
// whole line never is: only the others are asked. The margin covers the
// rounding of points stepped many times along the line, so the answers are
// those of asking everyone (a line that is not a number keeps everyone).
constexpr double LANE_MARGIN = 1e-6;

// The indices of the players, of the given side or every side (NONE), that
// may come within radius + extraReach of the line from (ox, oy) along (dx, dy).
void playersNearLine(const World& w, double ox, double oy, double dx, double dy, double extraReach,
                     int32_t exceptSide, std::vector<int32_t>& out) {
    out.clear();
    const double length = std::sqrt(dx * dx + dy * dy);
    const double margin = LANE_MARGIN * (1 + std::fabs(dx));
    for (int32_t i = 0; i < w.playerCount(); ++i) {
        const Player& j = w.players[i];
        if (exceptSide != NONE && j.side == exceptSide) continue;
        const double away = std::fabs((j.x - ox) * dy - (j.y - oy) * dx) / length;
        if (away >= j.radius + extraReach + margin) continue;
        out.push_back(i);
    }
}

thread_local std::vector<int32_t> laneCandidates;

// Walks the line along the motion one row of y at a time until it leaves the
// field; the shot is on when it leaves through the goal's mouth with no
// opponent within reach of the ball.
bool shotIsOpen(const PlayerFrame& f, const GoalBox& goal, double hx, double hy) {
    const Player& p = f.player;
    const World& w = f.world;
    double stepX = hx / std::fabs(hy);
    double stepY = hy / std::fabs(hy);
    Point at{p.x, p.y};
    bool blocked = false;
    // A finite line leaves the field within length + 1 rows; the cap only
    // stops a line that never leaves.
    int rowLimit = static_cast<int>(w.field.length) + 2;
    playersNearLine(w, p.x, p.y, stepX, stepY, 1 + w.ballRadius, p.side, laneCandidates);
    // Looked up once: a thread's own list costs a check on every look.
    const std::vector<int32_t>& lane = laneCandidates;
    for (int rows = 0; rows < rowLimit; ++rows) {
        if (pointOutside(w, at.x, at.y) || blocked) break;
        at.x += stepX;
        at.y += stepY;
        for (int32_t index : lane) {
            const Player& j = w.players[index];
            if (closerThan(at.x, at.y, j.x, j.y, j.radius + 1 + w.ballRadius)) {
                blocked = true;
                break;
            }
        }
    }
    return !blocked && goal.containsStrictly(at.x, at.y);
}

// Looks PASS_REACH rows ahead along the motion: a team-mate in the line is a
// pass, an opponent in it blocks; a free line is a pass when it ends closer to
// a team-mate than to any opponent.
bool passIsOn(const PlayerFrame& f, double hx, double hy) {
    const Player& p = f.player;
    const World& w = f.world;
    double targetRow = std::trunc(p.y + PASS_REACH * hy);
    double row = std::trunc(p.y);
    double column = p.x;
    double rowStep = hy / std::fabs(hy);
    double columnStep = hx / std::fabs(hy);
    bool blocked = false;
    bool pass = false;
    int rowLimit = static_cast<int>(PASS_REACH) + 2; // the walk spans at most PASS_REACH + 1 rows
    // Whole rows from a whole row: every point lies on this line.
    playersNearLine(w, column, row, columnStep, rowStep, w.ballRadius, NONE, laneCandidates);
    const std::vector<int32_t>& lane = laneCandidates;
    for (int rows = 0; rows < rowLimit && row != targetRow && !blocked && !pass; ++rows) {
        row = std::trunc(row + rowStep);
        column += columnStep;
        for (int32_t index : lane) {
            const Player& j = w.players[index];
            if (!closerThan(column, row, j.x, j.y, j.radius + w.ballRadius)) continue;
            if (j.side != p.side)
                blocked = true;
            else if (std::fabs(row - p.y) > PASS_MIN_ROWS)
                pass = true;
        }
    }
    if (blocked) return false;
    if (pass) return true;

    double best = NO_PLAYER_SQUARED_DISTANCE;
    const Player* nearest = nullptr;
    for (const Player& j : w.players) {
        double sq = std::trunc(squaredDistance(column, row, j.x, j.y));
        if (sq < best) {
            best = sq;
            nearest = &j;
        }
    }
    return nearest != nullptr && nearest->side == p.side;
}

void playTheBall(PlayerFrame& f, const Controller& controller) {
    Player& p = f.player;
    const Field& field = f.world.field;
    GoalChoice goal = nearestOpponentGoal(p, field);
    if (goal.index != NONE) {
        const GoalBox& k = field.goals[goal.index];
        // Steering moves no disc: the heading to the goal stays the one steered at.
        const double toGoal = headingOf(k.cx - p.x, k.cy - p.y);
        steerToHeading(f, toGoal);
        // Along the motion, taken only where a lane is walked.
        if (goal.distance < SHOT_RANGE) {
            if (shotIsOpen(f, k, headingX(p.heading), headingY(p.heading))) f.kick();
        } else if (std::fabs(headingDiff(toGoal, p.facing)) < PASS_AIM_TOLERANCE) {
            if (passIsOn(f, headingX(p.heading), headingY(p.heading))) f.kick();
        }
    }
    const GoalBox* own = ownGoalOf(f);
    if (controller.kind == Keeper && own != nullptr &&
        goalDistance(*own, p.x, p.y) > field.length / 3 - CLEARANCE_MARGIN)
        f.hardKick();
    if (p.holdTimer < 0 && f.holdsBall()) f.holdCheck();
}

// Steers at the chosen ball (NONE: the field's centre), or back to the post
// when the ball is nearer the own goal than the player.
void goForChosenBall(PlayerFrame& frame, int32_t ball) {
    const Player& p = frame.player;
    const GoalBox* own = ownGoalOf(frame);
    Point spot = ballSpot(frame.world, ball);
    if (own != nullptr) {
        double playerToGoal = goalDistance(*own, p.x, p.y);
        double ballToGoal = goalDistance(*own, spot.x, spot.y);
        if (ballToGoal < playerToGoal && ballToGoal > GOAL_MOUTH_REACH) {
            guardPost(frame, ball);
            return;
        }
    }
    steerToward(frame, spot.x - p.x, spot.y - p.y);
}

void keepGoal(PlayerFrame& f, const GoalBox& own, double ownGoalDistance) {
    double third = f.world.field.length / 3;
    BallChoice ball = nearestBall(f.player, f.world);
    Point spot = ballSpot(f.world, ball.index);
    if (ownGoalDistance > third || goalDistance(own, spot.x, spot.y) > third ||
        ball.distance > KEEPER_REACH)
        f.inPosition = guardPost(f, ball.index);
    else
        goForChosenBall(f, ball.index); // the ball goForBall would choose for a keeper
}

void playWithoutBall(PlayerFrame& f, const Controller& controller) {
    Player& p = f.player;
    const GoalBox* own = ownGoalOf(f);
    // A side without a goal has nothing to guard or run from: it chases.
    if (own == nullptr) {
        goForBall(f, Chaser);
        return;
    }
    double ownGoalDistance = goalDistance(*own, p.x, p.y);
    double third = f.world.field.length / 3;
    if (controller.kind == Striker && ownGoalDistance < third) {
        GoalChoice goal = nearestOpponentGoal(p, f.world.field);
        if (goal.index != NONE) {
            const GoalBox& k = f.world.field.goals[goal.index];
            steerToward(f, k.cx - p.x, k.cy - p.y);
            return;
        }
    }
    if (controller.kind == Keeper) {
        keepGoal(f, *own, ownGoalDistance);
        return;
    }
    goForBall(f, controller.kind);
}

} // namespace

GoalChoice nearestOpponentGoal(const Player& player, const Field& field) {
    GoalChoice best{NO_GOAL_DISTANCE, NONE};
    for (int32_t i = 0; i < static_cast<int32_t>(field.goals.size()); ++i) {
        double d = goalDistance(field.goals[i], player.x, player.y);
        if (d < best.distance && i != player.side) best = {d, i};
    }
    return best;
}

namespace {

// The ball with the least squared distance plus crowding; the first by
// index of equal ones, none at all beyond the starting value.
struct BallSearch {
    double bestSquared = NO_BALL_SQUARED_DISTANCE;
    double bestCrowding = 0;
    int32_t index = NONE;

    void consider(const Player& player, const World& world, const CrowdView& crowds, int32_t i) {
        const Ball& ball = world.balls[i];
        take(i, squaredDistance(player.x, player.y, ball.x, ball.y), crowdingTerm(crowds.around(i)));
    }

    void take(int32_t i, double squared, double crowding) {
        const double sum = squared + crowding, best = bestSquared + bestCrowding;
        if (sum < best || (sum == best && index != NONE && i < index)) {
            bestSquared = squared;
            bestCrowding = crowding;
            index = i;
        }
    }
};

// In a small world: a ball whose squared distance alone is more than the sum
// of the nearest ball by distance cannot win, so only the others have their
// team-mates counted, and they are compared in turn as every ball would be.
BallChoice nearestCountingAfresh(const Player& player, const World& world) {
    int32_t nearest = NONE;
    double least = NO_BALL_SQUARED_DISTANCE;
    for (int32_t i = 0; i < world.ballCount(); ++i) {
        const double squared = squaredDistance(player.x, player.y, world.balls[i].x, world.balls[i].y);
        if (squared < least) least = squared, nearest = i;
    }
    BallSearch search;
    if (nearest == NONE) return {std::sqrt(search.bestSquared), NONE};
    const int32_t nearestCrowd = countedAround(world, player, nearest);
    const double reach = least + crowdingTerm(nearestCrowd);
    for (int32_t i = 0; i < world.ballCount(); ++i) {
        const Ball& ball = world.balls[i];
        const double squared = squaredDistance(player.x, player.y, ball.x, ball.y);
        if (!(squared <= reach)) continue; // no number: never the nearest
        search.take(i, squared, crowdingTerm(i == nearest ? nearestCrowd : countedAround(world, player, i)));
    }
    return {std::sqrt(search.bestSquared), search.index};
}

} // namespace

BallChoice nearestBall(const Player& player, const World& world) {
    if (world.balls.empty()) {
        Point centre = fieldCentre(world.field);
        return {distance(player.x, player.y, centre.x, centre.y), NONE};
    }
    if (countedAfresh(world)) return nearestCountingAfresh(player, world);
    // Team-mates near a ball spread the team over the balls.
    const CrowdView crowds = crowdsFor(world, player);
    BallSearch search;
    if (crowds.ballCells != nullptr && std::isfinite(player.x) && std::isfinite(player.y)) {
        // A ball whose distance alone is no less than the best sum yet cannot
        // win, and rings farther out hold only such balls: balls that are no
        // finite number never win either, and stand in no cell.
        crowds.ballCells->visitByRings(
            player.x, player.y,
            [&](double away) { return away <= 0 || away * away < search.bestSquared + search.bestCrowding; },
            [&](int32_t i) { search.consider(player, world, crowds, i); });
    } else {
        for (int32_t i = 0; i < world.ballCount(); ++i) search.consider(player, world, crowds, i);
    }
    return {std::sqrt(search.bestSquared), search.index};
}

int32_t farthestBall(const Player& player, const World& world) {
    const GoalBox* own = world.field.ownGoal(player.side);
    if (own == nullptr) return NONE;
    double best = -1;
    int32_t index = NONE;
    for (int32_t i = 0; i < world.ballCount(); ++i) {
        double d = goalDistance(*own, world.balls[i].x, world.balls[i].y);
        if (d > best) {
            best = d;
            index = i;
        }
    }
    return index;
}

bool pointOutside(const World& world, double px, double py) {
    const Field& field = world.field;
    if (field.isRectangular()) return px < 0 || px > field.width || py < 0 || py > field.length;
    return distance(px, py, field.radius, field.radius) > field.radius;
}

// The overshoot tests compare raw numbers, so a turn whose shorter way
// crosses heading 0 lands on its target at once.
void steerToward(PlayerFrame& frame, double dx, double dy) { steerToHeading(frame, headingOf(dx, dy)); }

void steerToHeading(PlayerFrame& frame, double target) {
    Player& p = frame.player;
    double delta = wrapHeading(target - p.facing);
    if (delta < 180) {
        frame.move.turnRight = 1.0;
        p.facing += TURN_RATE / frame.motionScale;
        if (p.facing > target) p.facing = target;
    } else {
        frame.move.turnLeft = 1.0;
        p.facing -= TURN_RATE / frame.motionScale;
        if (p.facing < target) p.facing = target;
    }
}

bool guardPost(PlayerFrame& frame, int32_t ball) {
    const Player& p = frame.player;
    const Field& field = frame.world.field;
    Point spot = ballSpot(frame.world, ball);
    const GoalBox* own = ownGoalOf(frame);
    if (own == nullptr) {
        steerToward(frame, spot.x - p.x, spot.y - p.y);
        return false;
    }
    const GoalBox& g = *own;
    double r = p.radius;
    double tx = (spot.x - field.width / 2) / 2 + g.cx;
    double ty = (spot.y - field.length / 2) / 2 + g.cy;
    tx = clampTo(clampTo(tx, g.x1, g.x2), r, field.width - r);
    ty = clampTo(clampTo(ty, g.y1, g.y2), r, field.length - r);
    // A tenth of the way from the goal's centre toward the field's centre.
    double towardCentreX = field.width / 2 - g.cx;
    double towardCentreY = field.length / 2 - g.cy;
    double ex = tx - p.x + towardCentreX / 10;
    double ey = ty - p.y + towardCentreY / 10;
    bool inPosition = std::fabs(ey) < POST_TOLERANCE && std::fabs(ex) < POST_TOLERANCE;
    if (inPosition) {
        double a = headingOf(towardCentreX, towardCentreY);
        ex = headingX(a);
        ey = headingY(a);
    }
    steerToward(frame, ex, ey);
    return inPosition;
}

void goForBall(PlayerFrame& frame, int32_t kind) {
    const Player& p = frame.player;
    int32_t ball = kind == Striker && ownGoalOf(frame) != nullptr ? farthestBall(p, frame.world)
                                                                  : nearestBall(p, frame.world).index;
    goForChosenBall(frame, ball);
}

void computerChoice(PlayerFrame& frame, const Controller& controller) {
    if (frame.holdsBall())
        playTheBall(frame, controller);
    else
        playWithoutBall(frame, controller);
}

} // namespace kickmere
