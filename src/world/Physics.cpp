#include <algorithm>
#include <cmath>

#include "world/CellGrid.h"
#include "world/World.h"

namespace kickmere {

namespace {

// Returns a goal number when the ball touches an end line inside a mouth.
// A ball already moving away from a line it overlaps is not turned, so it is
// no hit.
int32_t bounceOffRectangle(const Ball& ball, const Field& field, double& vx, double& vy, bool& hit) {
    const double r = ball.radius;
    const double oldX = vx, oldY = vy;
    if (ball.x - r < 0) vx = std::fabs(vx);
    if (ball.x + r > field.width) vx = -std::fabs(vx);
    if (ball.y - r < 0) {
        vy = std::fabs(vy);
        if (field.goals[0].mouthHolds(ball.x)) return 1;
    }
    if (ball.y + r > field.length) {
        vy = -std::fabs(vy);
        if (field.goals[1].mouthHolds(ball.x)) return 2;
    }
    hit = vx != oldX || vy != oldY;
    return 0;
}

int32_t bounceOffCircle(Ball& ball, const Field& field, double& vx, double& vy, bool pushBackStop, bool& hit) {
    const double big = field.radius, r = ball.radius;
    double dx = ball.x - big, dy = ball.y - big;
    if (std::sqrt(dx * dx + dy * dy) + r <= big) return 0;
    // Moving outward: the velocity points along the offset from the centre.
    hit = ball.speed != 0 && (headingX(ball.heading) * dx + headingY(ball.heading) * dy) * ball.speed > 0;
    const double t = headingOf(dx, dy);
    double h = (180 + t) + (t - ball.heading);
    while (h > 360) h -= 360;
    while (h < 0) h += 360;
    ball.heading = h;
    vx = headingX(h) * std::fabs(ball.speed);
    vy = headingY(h) * std::fabs(ball.speed);
    pushInsideCircle(ball, field, t, pushBackStop);
    for (size_t i = 0; i < field.goals.size(); ++i)
        if (field.goals[i].containsStrictly(ball.x, ball.y)) return static_cast<int32_t>(i) + 1;
    return 0;
}
} // namespace

double frictionStep(double speed, double deceleration, double motionScale) {
    if (speed > 0) speed -= deceleration / motionScale;
    if (speed < 0) speed += deceleration / motionScale;
    return speed;
}

void pushInsideCircle(Body& disc, const Field& field, double outward, bool pushBackStop) {
    const double big = field.radius, r = disc.radius;
    const double stepX = headingX(outward) / WALL_PUSH_DIVISOR, stepY = headingY(outward) / WALL_PUSH_DIVISOR;
    double dx = disc.x - big, dy = disc.y - big;
    while (std::sqrt(dx * dx + dy * dy) + r > big && !pushBackStop) {
        dx = disc.x - big;
        dy = disc.y - big;
        disc.x -= stepX;
        disc.y -= stepY;
    }
}

int32_t stepBall(double motionScale, Ball& ball, const Field& field, bool pushBackStop, bool* hitWall) {
    double vx = headingX(ball.heading) * ball.speed;
    double vy = headingY(ball.heading) * ball.speed;
    bool hit = false;
    const int32_t goal = field.isRectangular() ? bounceOffRectangle(ball, field, vx, vy, hit)
                                               : bounceOffCircle(ball, field, vx, vy, pushBackStop, hit);
    if (hitWall) *hitWall = hit && !goal;
    if (goal) return goal;
    ball.x += vx / motionScale;
    ball.y += vy / motionScale;
    if (vx != 0 && vy != 0) ball.heading = headingOf(vx, vy);
    ball.speed = frictionStep(ball.speed, BALL_DECELERATION, motionScale);
    return 0;
}

namespace {

// Apart along one axis alone by the whole-number reach: no overlap, as the
// separation loop would find, without its square root (most pairs, most frames).
bool apartAlongAnAxis(const Body& a, const Body& b) {
    const double reach = a.radius + b.radius;
    return std::fabs(b.x - a.x) >= reach || std::fabs(b.y - a.y) >= reach;
}

} // namespace

int32_t separatePair(Body& a, Body& b, int32_t ballIndex, World& world) {
    if (ballIndex >= 0 && a.heldBall == ballIndex) return 0;
    const double reach = a.radius + b.radius;
    if (apartAlongAnAxis(a, b)) return 1;
    double dx = 0, dy = 0;
    int rounds = 0;
    while (std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y)) < reach) {
        // Two discs whose offset cancels the nudge never move apart: leave
        // them for this frame rather than spin or end the game.
        if (rounds == SEPARATION_ROUND_LIMIT) return 1;
        ++rounds;
        dx = b.x - a.x;
        dy = b.y - a.y;
        const double px = (dx + SEPARATION_NUDGE) * SEPARATION_FACTOR;
        const double py = (dy + SEPARATION_NUDGE) * SEPARATION_FACTOR;
        b.x += px;
        a.x -= px;
        b.y += py;
        a.y -= py;
    }
    if (rounds == 0 || ballIndex < 0 || a.heldBall != NONE || a.holdTimer >= 0) return 1;
    const double t = headingOf(dx, dy);
    if (std::fabs(headingDiff(t, a.facing)) >= CAPTURE_CONE) return 1;
    // A capture near one's own goal holds the ball without taking the credit.
    const GoalBox* own = world.field.ownGoal(a.side);
    const double gx = own ? a.x - own->cx : 0, gy = own ? a.y - own->cy : 0;
    if (!own || std::sqrt(gx * gx + gy * gy) > world.field.width / 3) {
        const int32_t scorer = world.playerIndexOf(a);
        if (scorer != NONE) world.lastToucher[ballIndex] = scorer;
    }
    a.heldBall = ballIndex;
    a.holdTimer = HOLD_TIME_AFTER_CAPTURE;
    return 1;
}

namespace {

// Up to this many discs, looking at every pair costs less than the grids.
constexpr std::size_t DIRECT_SEPARATION_DISCS = 40;
// Cells a little wider than the widest reach: a disc's partners lie in the
// three by three cells around its own, the same for every spot in its cell.

// Most pairs are far apart: they are passed over here, where the test is
// inlined, rather than in a call per pair.
void separateEveryPair(World& world, const std::vector<uint8_t>& capturesBalls) {
    auto& players = world.players;
    auto& balls = world.balls;
    for (size_t i = 0; i < players.size(); ++i)
        for (size_t j = i + 1; j < players.size(); ++j)
            if (!apartAlongAnAxis(players[i], players[j])) separatePair(players[i], players[j], NONE, world);
    // Without a ball index the pair is pushed apart all the same, but no capture follows.
    for (size_t b = 0; b < balls.size(); ++b)
        for (size_t i = 0; i < players.size(); ++i)
            if (!apartAlongAnAxis(players[i], balls[b]))
                separatePair(players[i], balls[b], capturesBalls[i] ? static_cast<int32_t>(b) : NONE, world);
    for (size_t b = 0; b < balls.size(); ++b)
        for (size_t c = b + 1; c < balls.size(); ++c)
            if (!apartAlongAnAxis(balls[b], balls[c])) separatePair(balls[b], balls[c], NONE, world);
}

template <typename Disc>
int32_t widestRadius(const std::vector<Disc>& discs) {
    int32_t widest = 0;
    for (const Disc& d : discs) widest = std::max(widest, d.radius);
    return widest;
}

template <typename Disc>
void placeInGrid(CellGrid& grid, const std::vector<Disc>& discs, double reach) {
    grid.build(static_cast<int32_t>(discs.size()), [&](int32_t i) { return discs[i].x; },
               [&](int32_t i) { return discs[i].y; }, reach + ROUNDING_MARGIN);
}

// The discs in the cells around `from` after index `after`, in index order.
void gatherAfter(const CellGrid& grid, const Body& from, int32_t after, std::vector<int32_t>& near) {
    near.clear();
    grid.visitAround(from.x, from.y, [&](int32_t j) {
        if (j > after) near.push_back(j);
    });
    std::sort(near.begin(), near.end());
}

// Pushes `from` apart from each disc of the grid's list after index `after`
// that is not apart from it along an axis as they stand then, in index
// order, as looking at every pair does; push(j) does it for disc j. Only
// `from` and the disc it meets move, so the discs gathered around `from`
// hold all the later ones near it until it leaves its cell.
template <typename Disc, typename Push>
void separateFrom(const CellGrid& grid, const std::vector<Disc>& discs, const Body& from, int32_t after,
                  std::vector<int32_t>& near, Push push) {
    int32_t cell = grid.cellAt(from.x, from.y);
    gatherAfter(grid, from, after, near);
    for (std::size_t k = 0; k < near.size(); ++k) {
        const int32_t j = near[k];
        if (apartAlongAnAxis(from, discs[j])) continue;
        push(j);
        const int32_t now = grid.cellAt(from.x, from.y);
        if (now == cell) continue;
        cell = now;
        gatherAfter(grid, from, j, near);
        k = static_cast<std::size_t>(-1);
    }
}

// Every pair of one list in the every-pair order, from the grid of that list.
template <typename Disc>
void separateWithinList(CellGrid& grid, std::vector<Disc>& discs, World& world, std::vector<int32_t>& near) {
    for (int32_t i = 0; i < static_cast<int32_t>(discs.size()); ++i) {
        separateFrom(grid, discs, discs[i], i, near, [&](int32_t j) {
            separatePair(discs[i], discs[j], NONE, world);
            grid.move(i, discs[i].x, discs[i].y);
            grid.move(j, discs[j].x, discs[j].y);
        });
    }
}

} // namespace

// The same pairs in the same order as every pair looked at in turn, so the
// same discs move the same way: the grids only skip the pairs that are apart.
// A disc's next partner is looked for from where it stands after its last
// push, among discs that stand where their own pushes left them.
void separateAllPairs(World& world, const std::vector<uint8_t>& capturesBalls) {
    auto& players = world.players;
    auto& balls = world.balls;
    if (players.size() + balls.size() <= DIRECT_SEPARATION_DISCS) {
        separateEveryPair(world, capturesBalls);
        return;
    }
    const int32_t playerRadius = widestRadius(players), ballRadius = widestRadius(balls);
    CellGrid grid;
    std::vector<int32_t> near;
    placeInGrid(grid, players, std::max(2 * playerRadius, playerRadius + ballRadius));
    separateWithinList(grid, players, world, near);
    for (int32_t b = 0; b < static_cast<int32_t>(balls.size()); ++b) {
        separateFrom(grid, players, balls[b], NONE, near, [&](int32_t i) {
            separatePair(players[i], balls[b], capturesBalls[i] ? b : NONE, world);
            grid.move(i, players[i].x, players[i].y);
        });
    }
    placeInGrid(grid, balls, 2 * ballRadius);
    separateWithinList(grid, balls, world, near);
}

} // namespace kickmere
