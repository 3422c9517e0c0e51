#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "PlayerFixtures.h"
#include "players/Computer.h"

namespace kickmere {
namespace {

using namespace fixtures;

// At one frame per second a turn of 300 degrees always reaches its target, so
// the facing after one choice is exactly the direction that was chosen.
constexpr double COARSE = 1.0;
constexpr double FINE = 100.0;

class Computer : public ::testing::Test {
protected:
    // Runs one computer choice of player p and keeps what it did.
    PlayerFrame choose(World& w, int32_t p, ControllerKind kind, double motionScale = COARSE) {
        PlayerFrame f(w.players[p], w, motionScale);
        computerChoice(f, Controller::ofKind(kind));
        return f;
    }

    World world = rectangularWorld();
};

double towards(const Player& p, double x, double y) { return headingOf(x - p.x, y - p.y); }

TEST_F(Computer, KeeperLeavesItsPostOnlyForANearBallInsideItsThird) {
    struct Case {
        const char* what;
        double keeperY, ballY;
        bool goesForBall;
    };
    const Case cases[] = {
        {"ball 75 away", 100, 175, true},
        {"ball 75.5 away", 100, 175.5, false},
        {"keeper beyond its third", 190, 200, false},
        {"ball beyond the third", 150, 190, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w = rectangularWorld();
        int32_t k = addPlayer(w, 0, 142.5, c.keeperY, 90);
        addBall(w, 142.5, c.ballY);
        PlayerFrame f = choose(w, k, Keeper);
        // Straight down the field at the ball, or straight back to the post at (142.5, 36).
        double expected = c.goesForBall ? towards(w.players[k], 142.5, c.ballY)
                                        : towards(w.players[k], 142.5, 36);
        EXPECT_EQ(w.players[k].facing, expected);
        EXPECT_FALSE(f.inPosition);
    }
}

TEST_F(Computer, GuardPostFollowsTheBallSideways) {
    struct Case {
        int32_t side;
        double x, y;
        bool inPosition;
        double ballX = 200;
        double postX = 171.25;
    };
    // With the ball at (200, 300) side 0's post is (171.25, 36), side 1's
    // (171.25, 524); a ball far to the side leaves the post at the goal's edge.
    const Case cases[] = {
        {0, 100, 200, false},     {0, 250, 36, false},      {0, 171.25, 300, false},
        {0, 171.25, 39.5, false}, {0, 173.5, 38.5, true},   {0, 171.25, 36, true},
        {1, 100, 300, false},     {1, 171.25, 524, true},   {0, 100, 200, false, 280, 172.5},
        {1, 100, 300, false, 10, 112.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "side " << c.side << " at " << c.x << ", " << c.y);
        World w = rectangularWorld();
        int32_t k = addPlayer(w, c.side, c.x, c.y, 90);
        int32_t b = addBall(w, c.ballX, 300);
        PlayerFrame f(w.players[k], w, COARSE);
        EXPECT_EQ(guardPost(f, b), c.inPosition);
        double postY = c.side == 0 ? 36 : 524;
        // At the post the keeper turns to face the field's centre, through the
        // unit vector of that heading.
        double centre = headingOf(0, c.side == 0 ? 280 : -280);
        double expected = c.inPosition ? headingOf(headingX(centre), headingY(centre))
                                       : towards(w.players[k], c.postX, postY);
        EXPECT_EQ(w.players[k].facing, expected);
    }
}

TEST_F(Computer, KeeperAtItsPostStandsStill) {
    int32_t k = addPlayer(world, 0, 171.25, 36, 90);
    addBall(world, 200, 300);
    PlayerMove m = decidePlayer(FINE, world.players[k], world.field, Controller::ofKind(Keeper), world,
                                FrameInput(), nullptr);
    EXPECT_EQ(m.forward, 0.0);
    EXPECT_EQ(world.players[k].x, 171.25);
    EXPECT_EQ(world.players[k].y, 36);
    EXPECT_EQ(world.players[k].thrustTime, 0);
}

TEST_F(Computer, StrikerRunsOutOfItsThirdTowardTheOtherGoal) {
    struct Case {
        const char* what;
        ControllerKind kind;
        double y;
        double targetX, targetY;
    };
    // Side 1 defends (142.5, 560); its third reaches 186.67 from there. Ball A
    // at (60, 350) is the nearer, ball B at (142.5, 200) the farther from the goal.
    const Case cases[] = {
        {"striker inside its third", Striker, 400, 142.5, 0},
        {"chaser there goes for the nearer ball", Chaser, 400, 60, 350},
        {"striker beyond its third goes for the farther ball", Striker, 300, 142.5, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w = rectangularWorld();
        int32_t s = addPlayer(w, 1, 100, c.y, 90);
        addBall(w, 60, 350);
        addBall(w, 142.5, 200);
        choose(w, s, c.kind);
        EXPECT_EQ(w.players[s].facing, towards(w.players[s], c.targetX, c.targetY));
    }
}

TEST_F(Computer, ChaserFallsBackToTheGuardPostForABallBehindIt) {
    struct Case {
        const char* what;
        double x, y, ballX, ballY;
        double targetX, targetY;
    };
    const Case cases[] = {
        {"ball nearer the goal", 142.5, 300, 200, 100, 171.25, 36},
        {"ball at the goal mouth", 142.5, 300, 150, 20, 150, 20},
        {"ball ahead", 142.5, 100, 142.5, 200, 142.5, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w = rectangularWorld();
        int32_t p = addPlayer(w, 0, c.x, c.y, 90);
        addBall(w, c.ballX, c.ballY);
        choose(w, p, Chaser);
        EXPECT_EQ(w.players[p].facing, towards(w.players[p], c.targetX, c.targetY));
    }
}

TEST_F(Computer, ChaserAtTheGuardPostKeepsRunning) {
    // Ball 41.05 from the goal, the post (163, 36) 41.43: the ball is the nearer.
    int32_t p = addPlayer(world, 0, 163, 36, 90);
    addBall(world, 183.5, 2);
    PlayerMove m = decidePlayer(COARSE, world.players[p], world.field, Controller::ofKind(Chaser),
                                world, FrameInput(), nullptr);
    EXPECT_EQ(m.forward, 1.0);
    EXPECT_NEAR(world.players[p].facing, 180, 1e-6); // it faced the field's centre
}

TEST_F(Computer, EqualGoalDistancesPickTheLowerIndex) {
    World round = roundWorld(RoundFourGoals);
    const int32_t expected[] = {1, 0, 0, 0};
    for (int32_t side = 0; side < 4; ++side) {
        SCOPED_TRACE(side);
        round.players.clear();
        int32_t p = addPlayer(round, side, 220, 220);
        GoalChoice g = nearestOpponentGoal(round.players[p], round.field);
        EXPECT_EQ(g.index, expected[side]);
        EXPECT_EQ(g.distance, 220);
    }
}

TEST_F(Computer, WithoutAnotherGoalTheSearchFindsNone) {
    Field lonely = world.field;
    lonely.goals.resize(1);
    int32_t p = addPlayer(world, 0, 100, 100);
    GoalChoice g = nearestOpponentGoal(world.players[p], lonely);
    EXPECT_EQ(g.index, NONE);
    EXPECT_EQ(g.distance, 99999);
}

// A side-1 player on the rectangular field holding a ball, at x 142.5: goal 0
// at (142.5, 0) is y away.
struct HoldingCase {
    const char* what;
    double y, heading;
    bool mateInLine;      // a team-mate in the line of motion, 30 rows from the end line
    double opponentX, opponentY; // an opponent there, or none if x < 0
    bool kicks;
};

const HoldingCase HOLDING_CASES[] = {
    {"114.5 away, line through the mouth: shot", 114.5, 0, false, 170, 0, true},
    {"115 away, same line ending nearer an opponent: no pass", 115, 0, false, 170, 0, false},
    {"114.5 away, line past the mouth: no shot, passes are not looked for", 114.5, 20, true, -1, 0,
     false},
    {"115 away, team-mate in the line: pass", 115, 20, true, -1, 0, true},
    {"shot past an opponent at exactly its reach", 114.5, 0, false, 156.5, 50.5, true},
    {"shot past an opponent just within its reach", 114.5, 0, false, 156.4, 50.5, false},
    {"pass past an opponent at exactly its reach", 115, 0, true, 155.5, 60, true},
    {"pass past an opponent just within its reach", 115, 0, true, 155.4, 60, false},
    {"115 away, free line ending nearest the kicker itself", 115, 0, false, -1, 0, true},
};

TEST_F(Computer, ShootsInsideTheShotRangeAndPassesBeyondIt) {
    for (const HoldingCase& c : HOLDING_CASES) {
        SCOPED_TRACE(c.what);
        World w = rectangularWorld();
        int32_t p = addPlayer(w, 1, 142.5, c.y, 0, c.heading);
        int32_t b = addBall(w, 142.5, c.y - 8);
        giveBall(w, p, b);
        if (c.mateInLine) {
            double rows = std::trunc(c.y) - 30;
            double column = 142.5 + rows * headingX(c.heading) / std::fabs(headingY(c.heading));
            addPlayer(w, 1, column, 30);
        }
        if (c.opponentX >= 0) addPlayer(w, 0, c.opponentX, c.opponentY);
        PlayerFrame f = choose(w, p, Chaser, FINE);
        EXPECT_EQ(f.move.kick, c.kicks ? 1.0 : 0.0);
        EXPECT_EQ(w.players[p].heldBall, c.kicks ? NONE : b);
        if (c.kicks) {
            EXPECT_DOUBLE_EQ(w.balls[b].speed, 113.3333);
        }
    }
}

TEST_F(Computer, PassLaneBlockedBeforeTheTeamMate) {
    int32_t p = addPlayer(world, 1, 142.5, 200, 0, 0);
    int32_t b = addBall(world, 142.5, 192);
    giveBall(world, p, b);
    addPlayer(world, 1, 142.5, 100);  // team-mate 100 rows ahead
    addPlayer(world, 0, 150, 150);    // opponent in the lane before it
    PlayerFrame f = choose(world, p, Chaser, FINE);
    EXPECT_EQ(f.move.kick, 0.0);
    EXPECT_EQ(world.players[p].heldBall, b);
}

TEST_F(Computer, KeeperClearsTheBallFarFromItsGoal) {
    struct Case {
        double y;
        bool clears;
    };
    // A third less 10 is 176.67 on the rectangular field.
    for (Case c : {Case{177, true}, Case{176, false}}) {
        SCOPED_TRACE(c.y);
        World w = rectangularWorld();
        int32_t k = addPlayer(w, 0, 142.5, c.y, 180, 180);
        int32_t b = addBall(w, 142.5, c.y + 8);
        giveBall(w, k, b);
        addPlayer(w, 1, 162.5, c.y + 115); // the line ends nearest this opponent: no pass
        PlayerFrame f = choose(w, k, Keeper, FINE);
        EXPECT_EQ(f.move.kick, c.clears ? 1.0 : 0.0);
        EXPECT_EQ(w.players[k].heldBall, c.clears ? NONE : b);
        if (c.clears) {
            EXPECT_DOUBLE_EQ(w.balls[b].speed, 170);
        }
    }
}

TEST_F(Computer, ComputerDropsTheBallWhenItsHoldTimeRunsOut) {
    int32_t p = addPlayer(world, 1, 142.5, 400, 0, 90, 30);
    int32_t b = addBall(world, 142.5, 392);
    giveBall(world, p, b, -0.01);
    addPlayer(world, 0, 100, 0); // makes sure no pass is found
    choose(world, p, Chaser, FINE);
    EXPECT_EQ(world.players[p].heldBall, NONE);
    EXPECT_EQ(world.players[p].holdTimer, 0.125);
    EXPECT_EQ(world.balls[b].speed, 30);
}

TEST_F(Computer, TeamMatesAroundABallSendTheChooserToAnother) {
    struct Case {
        const char* what;
        int32_t crowderSide; // -1: nobody near ball 0
        double crowderY;
        double ball1Y;
        int32_t expected;
        double distance; // of the chosen ball, without the crowding
    };
    // Ball 0 is 50 away; ball 1 50.01 or 60.
    const Case cases[] = {
        {"nobody near", -1, 0, 49.99, 0, 50},
        {"a team-mate near ball 0", 0, 170, 49.99, 1, 50.01},
        {"an opponent near ball 0", 1, 170, 49.99, 0, 50},
        {"a team-mate just outside the crowding radius", 0, 190, 49.99, 0, 50},
        {"a crowded ball still wins by more than the crowding", 0, 170, 40, 0, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w = rectangularWorld();
        int32_t p = addPlayer(w, 0, 100, 100);
        addBall(w, 100, 150);
        addBall(w, 100, c.ball1Y);
        if (c.crowderSide >= 0) addPlayer(w, c.crowderSide, 100, c.crowderY);
        BallChoice choice = nearestBall(w.players[p], w);
        EXPECT_EQ(choice.index, c.expected);
        EXPECT_NEAR(choice.distance, c.distance, 1e-9);
    }
}

TEST_F(Computer, ChooserDoesNotCrowdItsOwnBall) {
    int32_t p = addPlayer(world, 0, 100, 100);
    addBall(world, 100, 139.99); // within the crowding radius of the chooser
    addBall(world, 100, 60);     // exactly at it
    EXPECT_EQ(nearestBall(world.players[p], world).index, 0);
}

// Every team-mate of the chooser near the ball, counted one by one.
int32_t crowdCountedAfresh(const World& w, const Body& chooser, int32_t ball) {
    int32_t count = 0;
    for (const Player& mate : w.players) {
        if (&mate == &chooser || mate.side != chooser.side) continue;
        const double dx = mate.x - w.balls[ball].x, dy = mate.y - w.balls[ball].y;
        if (std::sqrt(dx * dx + dy * dy) < CROWDING_RADIUS) ++count;
    }
    return count;
}

// The balls whose kept count around chooser is not the one counted afresh.
int32_t crowdMismatches(const World& w, const Body& chooser) {
    int32_t mismatches = 0;
    for (int32_t b = 0; b < w.ballCount(); ++b)
        mismatches += crowdAround(w, chooser, b) != crowdCountedAfresh(w, chooser, b);
    return mismatches;
}

// The kept counts answer as counting afresh does, whatever moved in between:
// players a little or across the radius, balls, a side, the lists' lengths
// (the world grows and shrinks across the size where counts start to be
// kept), a chooser from outside the world and another world.
TEST_F(Computer, KeptCrowdCountsAnswerAsCountingAfresh) {
    std::mt19937 random(20261224);
    auto anywhere = [&](double limit) { return std::uniform_real_distribution<double>(0, limit)(random); };
    auto pick = [&](int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(random); };
    World w = rectangularWorld();
    for (int i = 0; i < 30; ++i) addPlayer(w, i % 3, anywhere(285), anywhere(120));
    for (int b = 0; b < 5; ++b) addBall(w, anywhere(285), anywhere(120));
    World other = rectangularWorld();
    addPlayer(other, 0, 50, 50);
    addPlayer(other, 0, 60, 60);
    addBall(other, 55, 55);
    Player stranger;
    int32_t mismatches = 0;
    for (int step = 0; step < 3000; ++step) {
        switch (pick(8)) {
        case 0: { Player& p = w.players[pick(w.playerCount())]; p.x += anywhere(10) - 5; p.y += anywhere(10) - 5; break; }
        case 1: { Player& p = w.players[pick(w.playerCount())]; p.x = anywhere(285); p.y = anywhere(120); break; }
        case 2: { Ball& b = w.balls[pick(w.ballCount())]; b.x += anywhere(20) - 10; b.y += anywhere(20) - 10; break; }
        case 3: w.players[pick(w.playerCount())].side = pick(4); break;
        case 4:
            if (pick(3) > 0 && w.playerCount() < 70) addPlayer(w, pick(3), anywhere(285), anywhere(120));
            else if (w.playerCount() > 2) w.players.pop_back();
            break;
        case 5:
            if (pick(2) > 0 && w.ballCount() < 9) addBall(w, anywhere(285), anywhere(120));
            else if (w.ballCount() > 1) w.balls.pop_back();
            break;
        case 6:
            EXPECT_EQ(crowdAround(other, other.players[0], 0), 1);
            stranger.x = anywhere(285), stranger.y = anywhere(120), stranger.side = pick(3);
            mismatches += crowdAround(w, stranger, 0) != crowdCountedAfresh(w, stranger, 0);
            break;
        default: break;
        }
        for (const Player& chooser : w.players) mismatches += crowdMismatches(w, chooser);
    }
    EXPECT_EQ(mismatches, 0);
}

// Discs packed round a few balls that creep, a step at a time, across the
// crowding radius and back, as a match's discs do between two questions:
// the kept counts follow every step, however little the disc moved, and
// whether its partner moved last or it did.
TEST_F(Computer, KeptCrowdCountsFollowDiscsCreepingAcrossTheRadius) {
    std::mt19937 random(20261226);
    auto within = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    World w = rectangularWorld();
    for (int i = 0; i < 48; ++i) addPlayer(w, i % 2, within(40, 160), within(40, 160));
    for (int b = 0; b < 8; ++b) addBall(w, within(60, 140), within(60, 140));
    // Far out, where distances round coarser, a ball and two players creep
    // round the radius too; one player stands at no number until halfway.
    addPlayer(w, 0, 1e12, 1e12);
    addPlayer(w, 0, 1e12 + 60, 1e12 + 1);
    addBall(w, 1e12 + 20, 1e12 + 1);
    const int32_t lost = addPlayer(w, 1, std::nan(""), 100);
    // Each disc creeps along a heading of its own, now and then turned about.
    std::vector<double> headings(w.players.size() + w.balls.size());
    for (double& h : headings) h = within(0, 360);
    int32_t mismatches = 0;
    for (int step = 0; step < 400; ++step) {
        if (step == 200) w.players[lost].x = 100;
        for (std::size_t k = 0; k < headings.size(); ++k) {
            if (within(0, 1) < 0.05) headings[k] += 180;
            Body& disc = k < w.players.size() ? static_cast<Body&>(w.players[k]) : w.balls[k - w.players.size()];
            const double pace = k < w.players.size() ? 0.4 : 1.5;
            disc.x += pace * headingX(headings[k]);
            disc.y += pace * headingY(headings[k]);
            if (k % 7 == 0) mismatches += crowdMismatches(w, w.players[0]);
        }
        for (const Player& chooser : w.players) mismatches += crowdMismatches(w, chooser);
    }
    EXPECT_EQ(mismatches, 0);
}

// The ball every ball compared in turn gives: the least squared distance
// plus crowding, the first of equal ones.
BallChoice nearestByEveryBall(const World& w, const Player& chooser) {
    double best = 9999999.0, bestSquared = 9999999.0;
    int32_t index = NONE;
    for (int32_t b = 0; b < w.ballCount(); ++b) {
        const double dx = chooser.x - w.balls[b].x, dy = chooser.y - w.balls[b].y;
        const int32_t crowd = crowdCountedAfresh(w, chooser, b);
        const double squared = dx * dx + dy * dy, sum = squared + 2.0 * crowd * crowd;
        if (sum < best) best = sum, bestSquared = squared, index = b;
    }
    return {std::sqrt(bestSquared), index};
}

// Crowds large enough for the balls to be looked for ring by ring: the
// choice is the one comparing every ball gives, ties to the first ball
// included, for choosers on the field, beyond it and far beyond it, with
// balls beyond it, two at one spot, and one at no number at all.
TEST_F(Computer, TheNearestBallOfACrowdIsTheOneEveryBallComparedGives) {
    std::mt19937 random(20261226);
    auto within = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    World w = rectangularWorld();
    for (int i = 0; i < 120; ++i) addPlayer(w, i % 4, within(0, 285), within(0, 560));
    for (int b = 0; b < 14; ++b) addBall(w, within(0, 285), within(0, 560)); // sparse: the rings reach far
    w.balls[1].x = w.balls[0].x, w.balls[1].y = w.balls[0].y; // equal: the first wins
    w.balls[2].x = -300;
    w.balls[3].y = std::nan("");
    w.balls[4].y = 700;
    w.players[5].x = -5000;
    w.players[6].x = 1e6, w.players[6].y = -1e6;
    w.players[7].x = w.balls[0].x, w.players[7].y = w.balls[0].y + 3;
    int32_t mismatches = 0;
    for (int step = 0; step < 40; ++step) {
        for (const Player& chooser : w.players) {
            const BallChoice got = nearestBall(chooser, w), want = nearestByEveryBall(w, chooser);
            mismatches += got.index != want.index || got.distance != want.distance;
        }
        for (int k = 0; k < 30; ++k) {
            Player& p = w.players[8 + (step * 30 + k) % 112];
            p.x += within(-20, 20), p.y += within(-20, 20);
        }
        Ball& moved = w.balls[5 + step % 9];
        moved.x = within(0, 285), moved.y = within(0, 560);
    }
    EXPECT_EQ(mismatches, 0);
}

// A small world, whose team-mates are counted for only the balls that can
// win: the choice is still the one comparing every ball gives, on layouts
// where passing over a ball would show.
TEST_F(Computer, TheNearestBallOfAFewIsTheOneEveryBallComparedGives) {
    const double NAN_ = std::nan(""), INF = HUGE_VAL;
    struct Layout {
        const char* what;
        std::vector<std::array<double, 2>> balls;
        std::vector<std::array<double, 3>> mates; // side, x, y; the chooser is side 0 at (100, 100)
        double chooserX = 100;
    };
    const Layout layouts[] = {
        {"one ball", {{100, 130}}, {}},
        {"two balls at one spot: the first", {{100, 130}, {100, 130}}, {{0, 100, 140}}},
        // 17 away and two team-mates near it against 25 away and none: equal sums.
        {"a crowded nearest ball ties a farther free one: the first",
         {{101, 104}, {95, 100}}, {{0, 130, 120}, {0, 131, 121}}},
        {"the tie the other way round", {{95, 100}, {101, 104}}, {{0, 130, 120}, {0, 131, 121}}},
        {"a crowded nearest ball loses to a free one just beyond it",
         {{100, 110}, {100, 111}, {100, 89}}, {{0, 100, 115}, {0, 100, 120}, {1, 100, 85}}},
        {"the chooser's own spot does not crowd", {{100, 101}, {100, 99}}, {{1, 100, 100}}},
        {"balls at no number and without end", {{NAN_, 100}, {INF, 100}, {100, -INF}, {100, 160}}, {}},
        {"balls outside the field and beyond the farthest start", {{-400, 100}, {100, 9000}, {100, 2000}}, {}},
        {"every ball beyond the start", {{100, 4000}, {100, -5000}}, {}},
        {"a chooser at no number", {{100, 130}, {100, 70}}, {}, NAN_},
        {"a chooser without end", {{100, 130}, {-100, 70}}, {}, -INF},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.what);
        World w = rectangularWorld();
        const int32_t chooser = addPlayer(w, 0, l.chooserX, 100);
        for (const auto& m : l.mates) addPlayer(w, static_cast<int32_t>(m[0]), m[1], m[2]);
        for (const auto& b : l.balls) addBall(w, b[0], b[1]);
        ASSERT_TRUE(countedAfresh(w));
        const BallChoice got = nearestBall(w.players[chooser], w), want = nearestByEveryBall(w, w.players[chooser]);
        EXPECT_EQ(got.index, want.index);
        EXPECT_EQ(got.distance, want.distance);
    }
}

TEST_F(Computer, OneBallIsBothTheNearestAndTheFarthest) {
    int32_t p = addPlayer(world, 0, 10, 500);
    addBall(world, 200, 100);
    EXPECT_EQ(nearestBall(world.players[p], world).index, 0);
    EXPECT_EQ(farthestBall(world.players[p], world), 0);
}

TEST_F(Computer, WithoutBallsTheFieldsCentreStandsIn) {
    int32_t chaser = addPlayer(world, 0, 50, 50, 90);
    int32_t keeper = addPlayer(world, 0, 142.5, 100, 90);
    int32_t striker = addPlayer(world, 1, 142.5, 100, 90);
    BallChoice none = nearestBall(world.players[chaser], world);
    EXPECT_EQ(none.index, NONE);
    EXPECT_NEAR(none.distance, std::hypot(92.5, 230), 1e-9);
    EXPECT_EQ(farthestBall(world.players[striker], world), NONE);

    choose(world, chaser, Chaser);
    EXPECT_EQ(world.players[chaser].facing, towards(world.players[chaser], 142.5, 280));
    choose(world, keeper, Keeper); // the centre is beyond its third: back to the post
    EXPECT_EQ(world.players[keeper].facing, towards(world.players[keeper], 142.5, 36));
    choose(world, striker, Striker);
    EXPECT_EQ(world.players[striker].facing, towards(world.players[striker], 142.5, 280));

    for (ControllerKind kind : {Chaser, Keeper, Striker}) {
        PlayerMove m = decidePlayer(FINE, world.players[chaser], world.field, Controller::ofKind(kind),
                                    world, FrameInput(), nullptr);
        EXPECT_EQ(m.forward, 1.0);
    }
}

TEST_F(Computer, SideWithoutAGoalChasesTheNearestBall) {
    World three = roundWorld(RoundThreeGoals);
    ASSERT_EQ(three.field.ownGoal(3), nullptr);
    int32_t keeper = addPlayer(three, 3, 330, 330, 90);
    int32_t striker = addPlayer(three, 3, 330, 330, 90);
    addBall(three, 100, 300); // far away: a keeper would stay home
    addBall(three, 300, 60);  // farther still
    PlayerFrame k = choose(three, keeper, Keeper);
    EXPECT_EQ(three.players[keeper].facing, towards(three.players[keeper], 100, 300));
    EXPECT_FALSE(k.inPosition);
    choose(three, striker, Striker);
    EXPECT_EQ(three.players[striker].facing, towards(three.players[striker], 100, 300));
}

TEST_F(Computer, SideWithoutAGoalAimsAtEveryGoal) {
    World three = roundWorld(RoundThreeGoals);
    int32_t p = addPlayer(three, 3, 60, 130);
    EXPECT_EQ(nearestOpponentGoal(three.players[p], three.field).index, 2);

    // Holding a ball far from every goal, a keeper of that side has no goal to clear from.
    int32_t k = addPlayer(three, 3, 220, 300, 0, 0);
    int32_t b = addBall(three, 220, 292);
    giveBall(three, k, b);
    addPlayer(three, 0, 240, 185); // the free line ends nearest this opponent: no pass
    PlayerFrame f = choose(three, k, Keeper, FINE);
    EXPECT_EQ(f.move.kick, 0.0);
    EXPECT_EQ(three.players[k].heldBall, b);
}

TEST_F(Computer, SteeringTurnsAtTheTurnRateAndStopsOnTheTarget) {
    struct Case {
        const char* what;
        double facing, target;
        double expected;
        bool right;
    };
    const Case cases[] = {
        {"a quarter turn right takes many frames", 0, 90, 3, true},
        {"a quarter turn left takes many frames", 90, 0, 87, false},
        {"stops on the target", 88, 90, 90, true},
        {"crossing 0 clockwise lands at once", 300, 10, 10, true},
        {"crossing 0 counter-clockwise lands at once", 10, 300, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w = rectangularWorld();
        int32_t p = addPlayer(w, 0, 142.5, 280, c.facing);
        PlayerFrame f(w.players[p], w, FINE);
        double dx = headingX(c.target), dy = headingY(c.target);
        steerToward(f, dx, dy);
        bool landed = c.expected == c.target;
        EXPECT_NEAR(w.players[p].facing, landed ? headingOf(dx, dy) : c.expected, 1e-6);
        if (landed) {
            EXPECT_EQ(w.players[p].facing, headingOf(dx, dy));
        }
        EXPECT_EQ(f.move.turnRight, c.right ? 1.0 : 0.0);
        EXPECT_EQ(f.move.turnLeft, c.right ? 0.0 : 1.0);
    }
}

TEST_F(Computer, PointOutsideIsTheWorldsInsideTest) {
    struct Case {
        double x, y;
        bool outsideRectangle, outsideCircle;
    };
    const Case cases[] = {
        {0, 0, false, true},        {-0.1, 5, true, true},     {285, 560, false, true},
        {285.1, 300, true, false},  {220, 0, false, false},    {220, -0.01, true, true},
        {142.5, 280, false, false}, {220, 440.01, false, true},
    };
    World round = roundWorld(RoundFourGoals);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(pointOutside(world, c.x, c.y), c.outsideRectangle);
        EXPECT_EQ(pointOutside(round, c.x, c.y), c.outsideCircle);
    }
}

} // namespace
} // namespace kickmere
