#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "WorldFixtures.h"
#include "world/World.h"

using namespace kickmere;
using kickmere::fixtures::matchWorldOf;

namespace {
// Whether the player holds the key that stops the round wall's push-back.
constexpr bool STOP_KEY_UP = false;
constexpr bool STOP_KEY_HELD = true;

Ball ballAt(double x, double y, double heading, double speed) {
    Ball b;
    b.x = x;
    b.y = y;
    b.heading = heading;
    b.speed = speed;
    b.radius = BALL_RADIUS;
    return b;
}

const Field RECT = Field::makeRectangular(285, 560, 30);
const Field FOUR = Field::makeRound(220, 30, RoundFourGoals);
const Field THREE = Field::makeRound(220, 30, RoundThreeGoals);
} // namespace

TEST(StepBall, GoalMouthsAndTheirEdges) {
    struct Case {
        double x, y, heading;
        int32_t goal;
    };
    const Case cases[] = {
        {142.5, 4.9, 0, 1},    {112.6, 4.9, 0, 1}, {172.4, 4.9, 0, 1}, {112.5, 4.9, 0, 0},
        {172.5, 4.9, 0, 0},    {142.5, 5, 0, 0},   {142.5, 555.1, 180, 2}, {112.5, 555.1, 180, 0},
    };
    for (const Case& c : cases) {
        Ball b = ballAt(c.x, c.y, c.heading, 100);
        const Ball before = b;
        EXPECT_EQ(stepBall(40, b, RECT, STOP_KEY_UP), c.goal) << c.x << "," << c.y;
        if (c.goal) {
            // The scoring step leaves the ball exactly as it was.
            EXPECT_EQ(b.x, before.x);
            EXPECT_EQ(b.y, before.y);
            EXPECT_EQ(b.heading, before.heading);
            EXPECT_EQ(b.speed, before.speed);
        }
    }
}

TEST(StepBall, RectangularWallsReflectTheVelocity) {
    Ball b = ballAt(4, 300, 300, 100); // moving left and up into the left wall
    EXPECT_EQ(stepBall(40, b, RECT, STOP_KEY_UP), 0);
    EXPECT_NEAR(b.heading, 60, 1e-6);
    EXPECT_GT(b.x, 4);

    Ball top = ballAt(50, 4, 30, 100); // top end line outside the mouth
    EXPECT_EQ(stepBall(40, top, RECT, STOP_KEY_UP), 0);
    EXPECT_NEAR(top.heading, 150, 1e-6);

    // Straight up outside the mouth: vy turns round for this step, but with vx
    // exactly 0 the heading stays 0, so the ball comes back to the line.
    Ball straight = ballAt(50, 4, 0, 100);
    EXPECT_EQ(stepBall(40, straight, RECT, STOP_KEY_UP), 0);
    EXPECT_DOUBLE_EQ(straight.heading, 0);
    EXPECT_NEAR(straight.y, 4 + 100 / 40.0, 1e-9);
}

TEST(StepBall, ReportsAWallHitOnlyWhenTheWallTurnsTheBall) {
    struct Case {
        const char* what;
        const Field& field;
        double x, y, heading, speed;
        bool hit;
    };
    const Case cases[] = {
        {"into the side", RECT, 3, 280, 270, 80, true},
        {"away from the side it overlaps", RECT, 3, 280, 90, 80, false},
        {"backing into the side", RECT, 3, 280, 90, -80, true},
        {"resting on the side", RECT, 3, 280, 270, 0, false},
        {"into an end beside the mouth", RECT, 50, 3, 0, 80, true},
        {"into the mouth: a goal, not a hit", RECT, 142.5, 3, 0, 80, false},
        {"mid-field", RECT, 142.5, 280, 0, 80, false},
        {"out through the rim between goals", FOUR, 374.1, 374.1, 135, 80, true},
        {"in from the rim", FOUR, 374.1, 374.1, 315, 80, false},
    };
    for (const Case& c : cases) {
        Ball b = ballAt(c.x, c.y, c.heading, c.speed);
        bool hit = !c.hit;
        stepBall(40, b, c.field, STOP_KEY_UP, &hit);
        EXPECT_EQ(hit, c.hit) << c.what;
    }
}

TEST(StepBall, FrictionCreepsInsteadOfStopping) {
    struct Case {
        double speed, after1, after2;
    };
    const Case cases[] = {{2.0, 2.0, 2.0}, {200, 196.75, 193.5}, {6.5, 3.25, 0}, {-1, 2.25, 2.25}};
    for (const Case& c : cases) {
        Ball b = ballAt(100, 300, 45, c.speed);
        stepBall(40, b, RECT, STOP_KEY_UP);
        EXPECT_NEAR(b.speed, c.after1, 1e-9) << c.speed;
        stepBall(40, b, RECT, STOP_KEY_UP);
        EXPECT_NEAR(b.speed, c.after2, 1e-9) << c.speed;
    }
    Ball rest = ballAt(100, 300, 45, 6.5);
    for (int i = 0; i < 5; ++i) stepBall(40, rest, RECT, STOP_KEY_UP);
    EXPECT_EQ(rest.speed, 0);
}

TEST(StepBall, RoundWallSendsAnOutwardBallBackAndPushesItIn) {
    // Moving straight out to the right wall, between the goals of the three-goal field.
    Ball b = ballAt(220 + 215.5 * std::cos(0.2), 220 + 215.5 * std::sin(0.2), 0, 50);
    b.heading = headingOf(b.x - 220, b.y - 220);
    const double out = b.heading;
    EXPECT_EQ(stepBall(40, b, THREE, STOP_KEY_UP), 0);
    EXPECT_NEAR(b.heading, wrapHeading(out + 180), 1e-6);
    EXPECT_LE(std::hypot(b.x - 220, b.y - 220) + 5, 220);
}

TEST(StepBall, RoundWallPushBackEndsOneStepInside) {
    Ball b = ballAt(220, 4.955, 90, 0); // 0.045 beyond the wall, at rest
    stepBall(40, b, FOUR, STOP_KEY_UP);
    // Five moves clear 0.045 and one more follows.
    EXPECT_NEAR(b.y, 4.955 + 0.06, 1e-9);
}

TEST(StepBall, RoundFieldGoalsScoreAfterThePushBack) {
    struct Case {
        const Field* field;
        double x, y;
        int32_t goal;
    };
    const Case cases[] = {
        {&FOUR, 220, 4, 1},  {&FOUR, 220, 436, 2},       {&FOUR, 4, 220, 3},   {&FOUR, 436, 220, 4},
        {&THREE, 220, 436, 1}, {&THREE, 220, 4, 0},      {&FOUR, 60, 60, 0},
    };
    for (const Case& c : cases) {
        Ball b = ballAt(c.x, c.y, 45, 30);
        EXPECT_EQ(stepBall(40, b, *c.field, STOP_KEY_UP), c.goal) << c.x << "," << c.y;
        if (c.goal) {
            EXPECT_LE(std::hypot(b.x - 220, b.y - 220) + 5, 220.0001);
        }
    }
    // Upper right goal of the three-goal field, at heading 60 from the centre.
    Ball upper = ballAt(220 + 216 * headingX(60), 220 + 216 * headingY(60), 60, 30);
    EXPECT_EQ(stepBall(40, upper, THREE, STOP_KEY_UP), 2);
}

TEST(StepBall, PushBackStopsWhileTheStopKeyIsHeld) {
    Ball b = ballAt(220, 2, 90, 0);
    stepBall(40, b, FOUR, STOP_KEY_HELD);
    EXPECT_DOUBLE_EQ(b.y, 2);
}

TEST(SeparatePair, PushesOverlappingDiscsApart) {
    World w = matchWorldOf(2, 1, Rectangular);
    Player& a = w.players[0];
    Player& b = w.players[1];
    a.x = 100, a.y = 100, b.x = 105, b.y = 100;
    EXPECT_EQ(separatePair(a, b, NONE, w), 1);
    EXPECT_GE(std::hypot(b.x - a.x, b.y - a.y), 16);
    EXPECT_NEAR((a.x + b.x) / 2, 102.5, 1e-9); // both move by the same amount

    // Two discs on the very same spot still come apart.
    b.x = a.x, b.y = a.y;
    separatePair(a, b, NONE, w);
    EXPECT_GE(std::hypot(b.x - a.x, b.y - a.y), 16);
}

TEST(SeparatePair, AnOffsetThatCancelsTheNudgeDoesNotHangOrEnd) {
    World w = matchWorldOf(2, 1, Rectangular);
    Player& a = w.players[0];
    Player& b = w.players[1];
    a.x = 100.01, a.y = 100.01, b.x = 100, b.y = 100;
    EXPECT_EQ(separatePair(a, b, NONE, w), 1);
    EXPECT_DOUBLE_EQ(a.x, 100.01);
    EXPECT_DOUBLE_EQ(b.x, 100);
}

TEST(SeparatePair, CaptureByTheFrontCreditsAwayFromTheOwnGoal) {
    struct Case {
        double px, py, facing, holdTimer;
        bool captured, credited;
    };
    const Case cases[] = {
        {100, 300, 0, -1, true, true},     // ball straight ahead
        {100, 300, 80, -1, true, true},    // inside the cone
        {100, 300, 180, -1, false, false}, // touches the back
        {100, 300, 0, 0, false, false},    // hold timer not negative
        {142.5, 60, 0, -1, true, false},   // within a third of the width of the own goal
        {142.5, 100, 0, -1, true, true},   // just beyond it
    };
    for (const Case& c : cases) {
        World w = matchWorldOf(2, 1, Rectangular);
        Player& p = w.players[0]; // side 0, own goal at the top
        p.x = c.px, p.y = c.py, p.facing = c.facing, p.holdTimer = c.holdTimer;
        Ball& ball = w.balls[0];
        ball.x = c.px, ball.y = c.py - 10;
        separatePair(p, ball, 0, w);
        EXPECT_EQ(p.heldBall == 0, c.captured) << c.px << "," << c.py << " facing " << c.facing;
        EXPECT_EQ(w.lastToucher[0] == 0, c.credited) << c.px << "," << c.py << " facing " << c.facing;
        if (c.captured) {
            EXPECT_DOUBLE_EQ(p.holdTimer, 0.25);
        }
        EXPECT_GE(std::hypot(ball.x - p.x, ball.y - p.y), 13);
    }
}

TEST(SeparatePair, HeldBallIsNeverPushedAndNoSecondCaptureByTheHolder) {
    World w = matchWorldOf(2, 2, Rectangular);
    Player& p = w.players[0];
    p.x = 100, p.y = 300, p.facing = 0, p.holdTimer = -1, p.heldBall = 0;
    w.balls[0].x = 100, w.balls[0].y = 292;
    EXPECT_EQ(separatePair(p, w.balls[0], 0, w), 0);
    EXPECT_DOUBLE_EQ(w.balls[0].y, 292);
    w.balls[1].x = 100, w.balls[1].y = 295;
    EXPECT_EQ(separatePair(p, w.balls[1], 1, w), 1);
    EXPECT_EQ(p.heldBall, 0);
    EXPECT_EQ(w.lastToucher[1], NONE);
}

TEST(SeparatePair, SideWithoutAGoalBoxAlwaysCredits) {
    World w = matchWorldOf(4, 1, RoundThreeGoals);
    Player& p = w.players[3];
    ASSERT_EQ(p.side, 3);
    p.x = 220, p.y = 220, p.facing = 0, p.holdTimer = -1;
    w.balls[0].x = 220, w.balls[0].y = 211;
    separatePair(p, w.balls[0], 0, w);
    EXPECT_EQ(p.heldBall, 0);
    EXPECT_EQ(w.lastToucher[0], 3);
}

namespace {
// Every pair in the order separateAllPairs documents, each as separatePair takes it.
void separateEveryPairInTurn(World& w, const std::vector<uint8_t>& captures) {
    for (size_t i = 0; i < w.players.size(); ++i)
        for (size_t j = i + 1; j < w.players.size(); ++j) separatePair(w.players[i], w.players[j], NONE, w);
    for (size_t b = 0; b < w.balls.size(); ++b)
        for (size_t i = 0; i < w.players.size(); ++i)
            separatePair(w.players[i], w.balls[b], captures[i] ? static_cast<int32_t>(b) : NONE, w);
    for (size_t b = 0; b < w.balls.size(); ++b)
        for (size_t c = b + 1; c < w.balls.size(); ++c) separatePair(w.balls[b], w.balls[c], NONE, w);
}

bool sameDisc(const Body& a, const Body& b) {
    auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    return same(a.x, b.x) && same(a.y, b.y) && a.heldBall == b.heldBall && same(a.holdTimer, b.holdTimer);
}
} // namespace

// Crowds many times too large for every pair to be looked at: packed discs
// that push each other on across cells, discs beyond the field and far
// beyond it, discs at one spot, and discs at no number at all. Round after
// round the pass moves, captures and credits exactly as looking at every
// pair in turn does.
TEST(SeparateAllPairs, ACrowdMovesAsEveryPairLookedAtInTurnMovesIt) {
    std::mt19937 random(20261225);
    auto within = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    for (FieldShape shape : {Rectangular, RoundFourGoals}) {
        World grid = matchWorldOf(300, 60, shape);
        for (Player& p : grid.players) {
            p.x = within(100, 180), p.y = within(200, 330), p.facing = within(0, 360), p.holdTimer = within(-1, 1);
        }
        for (Ball& b : grid.balls) b.x = within(90, 190), b.y = within(190, 340);
        grid.players[3].x = grid.players[4].x, grid.players[3].y = grid.players[4].y;
        grid.players[5].x = 1e9;
        grid.players[6].y = -4000;
        grid.players[7].x = std::nan("");
        grid.balls[2].y = std::numeric_limits<double>::infinity();
        grid.balls[3].x = 1e12;
        std::vector<uint8_t> captures(grid.players.size());
        for (size_t i = 0; i < captures.size(); ++i) captures[i] = i % 3 != 0;
        World inTurn = grid;
        for (int round = 0; round < 40; ++round) {
            separateAllPairs(grid, captures);
            separateEveryPairInTurn(inTurn, captures);
            int32_t differing = 0;
            for (size_t i = 0; i < grid.players.size(); ++i) differing += !sameDisc(grid.players[i], inTurn.players[i]);
            for (size_t b = 0; b < grid.balls.size(); ++b) differing += !sameDisc(grid.balls[b], inTurn.balls[b]);
            EXPECT_EQ(differing, 0) << "round " << round;
            EXPECT_EQ(grid.lastToucher, inTurn.lastToucher) << "round " << round;
        }
    }
}

// A disc pushed far by its first partner meets, from where it lands, a later
// disc it was nowhere near before: the pass looks for partners from there.
TEST(SeparateAllPairs, ADiscPushedIntoTheNextCellMeetsTheDiscsWhereItLands) {
    World w = matchWorldOf(2, 0, Rectangular);
    auto placeAt = [&](size_t i, double x, double y) { w.players[i].x = x, w.players[i].y = y; };
    w.players.resize(48, w.players[0]);
    placeAt(0, 101.9, 300); // pushed to the right by the next, which stands just left of it
    placeAt(1, 101.4, 300);
    placeAt(3, 0, 300);     // where the cells begin
    for (size_t i = 4; i < w.players.size(); ++i) placeAt(i, 20.0 * i, 360); // apart, and few cells away
    World alone = w;
    separatePair(alone.players[0], alone.players[1], NONE, alone);
    const double landed = alone.players[0].x;
    ASSERT_GT(landed + 12, 119) << "the push does not reach past the cells around its start";
    placeAt(2, landed + 12, 300); // near where it lands, beyond the cells around where it stood
    World inTurn = w;
    const std::vector<uint8_t> captures(w.players.size(), 0);
    separateAllPairs(w, captures);
    separateEveryPairInTurn(inTurn, captures);
    for (size_t i = 0; i < w.players.size(); ++i) EXPECT_TRUE(sameDisc(w.players[i], inTurn.players[i])) << i;
    EXPECT_GE(std::fabs(w.players[2].x - w.players[0].x), 16 - 1e-9);
}
