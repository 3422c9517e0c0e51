/*
 * Checks a world's bookkeeping without playing a match: field geometry, starting places, resets,
 * added players, booked goals and the random sequence. Most of the world tests build a World
 * through the helpers, overwrite its public fields to stage a situation, call reset, addPlayer or
 * bookGoal, then read the fields back. Expected coordinates are worked out from two field sizes:
 * 285 by 560 for the rectangle and 440 across for the round shapes. The random tests also use the
 * C library's generator, which the whole process shares, so they seed it before comparing with it.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "world/World.h"

using namespace kickmere;

namespace {
// One ball, no continuous play, four seats open: the counts and the shape
// named are what the tests below vary.
World worldOf(int32_t playerCount, int32_t ballCount, FieldShape shape) {
    WorldPlan plan;
    plan.playerCount = playerCount;
    plan.ballCount = ballCount;
    plan.shape = shape;
    plan.freeSeats = 4;
    return World(plan);
}

// The flag is set on the finished world, so the constructor has already placed players and balls
// by then.
World continuousWorldOf(int32_t playerCount, int32_t ballCount, FieldShape shape) {
    World w = worldOf(playerCount, ballCount, shape);
    w.continuousPlay = 1;
    return w;
}

struct Spot {
    double x, y;
    int side;
    double heading;
};

// A failed ASSERT leaves only this helper, not the calling test; it keeps the loop from indexing
// past a short player list. The 0.01 tolerance on positions lets the tables write 440 / 3 as
// 146.67, while headings must match to double precision, so 180.0 and 180.001 count as different.
void expectPlayersAt(const World& w, const std::vector<Spot>& spots) {
    ASSERT_EQ(w.players.size(), spots.size());
    for (size_t i = 0; i < spots.size(); ++i) {
        const Player& p = w.players[i];
        EXPECT_NEAR(p.x, spots[i].x, 0.01) << "player " << i;
        EXPECT_NEAR(p.y, spots[i].y, 0.01) << "player " << i;
        EXPECT_EQ(p.side, spots[i].side) << "player " << i;
        EXPECT_DOUBLE_EQ(p.heading, spots[i].heading) << "player " << i;
        EXPECT_DOUBLE_EQ(p.facing, p.heading);
        EXPECT_EQ(p.radius, 8);
        EXPECT_EQ(p.heldBall, NONE);
    }
}
} // namespace

TEST(Field, GoalBoxesOfEveryShape) {
    struct Case {
        Field field;
        int goalCount;
        std::vector<std::array<double, 4>> boxes; // x1 x2 y1 y2
    };
    // The rectangle's goals reach 30 to either side of the middle, 142.5, and one unit to either
    // side of the end lines y = 0 and y = 560. Round goals are squares of side 60 centred on the
    // circle. With three goals, two centres lie at 220 ± 220·cos 30° = 410.526 and 29.474, with y
    // = 110, which gives 380.526 to 440.526 and 80 to 140 for the second box.
    const Case cases[] = {
        {Field::makeRectangular(285, 560, 30), 2, {{112.5, 172.5, -1, 1}, {112.5, 172.5, 559, 561}}},
        {Field::makeRound(220, 30, RoundFourGoals),
         4,
         {{190, 250, -30, 30}, {190, 250, 410, 470}, {-30, 30, 190, 250}, {410, 470, 190, 250}}},
        {Field::makeRound(220, 30, RoundThreeGoals),
         3,
         {{190, 250, 410, 470}, {380.526, 440.526, 80, 140}, {-0.526, 59.474, 80, 140}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.field.goalCount, c.goalCount);
        ASSERT_EQ(c.field.goals.size(), c.boxes.size());
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            const GoalBox& g = c.field.goals[i];
            EXPECT_NEAR(g.x1, c.boxes[i][0], 0.001) << c.goalCount << " goals, box " << i;
            EXPECT_NEAR(g.x2, c.boxes[i][1], 0.001) << c.goalCount << " goals, box " << i;
            EXPECT_NEAR(g.y1, c.boxes[i][2], 0.001) << c.goalCount << " goals, box " << i;
            EXPECT_NEAR(g.y2, c.boxes[i][3], 0.001) << c.goalCount << " goals, box " << i;
            EXPECT_DOUBLE_EQ(g.cx, (g.x1 + g.x2) / 2);
            EXPECT_DOUBLE_EQ(g.cy, (g.y1 + g.y2) / 2);
        }
    }
}

TEST(Field, ShapeCodesOnTheWire) {
    const struct {
        int32_t code;
        FieldShape shape;
    } cases[] = {{1, Rectangular}, {2, RoundThreeGoals}, {3, RoundFourGoals},
                 // Any other code has always built the three-goal field.
                 {0, RoundThreeGoals}, {4, RoundThreeGoals}, {65535, RoundThreeGoals}, {-1, RoundThreeGoals}};
    for (const auto& c : cases) EXPECT_EQ(shapeOfCode(c.code), c.shape) << c.code;
    // Turning a shape into its code and back must return the same shape; the checks after the loop
    // pin two of the numbers themselves.
    for (FieldShape shape : {Rectangular, RoundThreeGoals, RoundFourGoals})
        EXPECT_EQ(shapeOfCode(shapeCodeOf(shape)), shape);
    EXPECT_EQ(shapeCodeOf(Rectangular), 1);
    EXPECT_EQ(shapeCodeOf(RoundFourGoals), 3);
}

TEST(Field, SizesAndContainment) {
    const Field rect = Field::makeRectangular(285, 560, 30);
    EXPECT_EQ(rect.shape, Rectangular);
    EXPECT_DOUBLE_EQ(rect.width, 285);
    EXPECT_DOUBLE_EQ(rect.length, 560);
    // A disc that just touches the wall does not cross it: centre 5 with radius 5 reaches exactly
    // 0, while 4.9 goes past it and 555.5 + 5 passes 560.
    EXPECT_FALSE(rect.discCrossesWall(5, 5, 5));
    EXPECT_TRUE(rect.discCrossesWall(4.9, 100, 5));
    EXPECT_TRUE(rect.discCrossesWall(100, 555.5, 5));
    const Field round = Field::makeRound(220, 30, RoundFourGoals);
    EXPECT_EQ(round.shape, RoundFourGoals);
    EXPECT_DOUBLE_EQ(round.width, 440);
    EXPECT_DOUBLE_EQ(round.length, 440);
    EXPECT_DOUBLE_EQ(round.radius, 220);
    EXPECT_FALSE(round.discCrossesWall(220, 5, 5));
    // The distance to the centre counts on a round field: 220 - 4.9 = 215.1, plus the radius 5,
    // exceeds 220.
    EXPECT_TRUE(round.discCrossesWall(220, 4.9, 5));
    // The bounding box's corner lies outside the circle.
    EXPECT_TRUE(round.discCrossesWall(20, 20, 5));
    // The result points into the field's own goal list, so it is usable only while that field
    // lives. A side without a goal, such as side 3 of a three-goal field, gives null.
    EXPECT_EQ(round.ownGoal(3), &round.goals[3]);
    EXPECT_EQ(Field::makeRound(220, 30, RoundThreeGoals).ownGoal(3), nullptr);
}

TEST(WorldSetUp, PlayerPositionsPerShapeAndRounding) {
    EXPECT_EQ(worldOf(2, 1, Rectangular).players.size(), 2u);
    // One player a side stands at half the width, 285 / 2, and at a quarter or three quarters of
    // the length, 140 or 420. With two a side the width is cut in three, so the places are 95 and
    // 190.
    expectPlayersAt(worldOf(2, 1, Rectangular), {{142.5, 140, 0, 180.0}, {142.5, 420, 1, 0.001}});
    // Three players round up to two per side.
    expectPlayersAt(worldOf(3, 1, Rectangular),
                    {{95, 140, 0, 180.0}, {95, 420, 1, 0.001}, {190, 140, 0, 180.0}, {190, 420, 1, 0.001}});
    expectPlayersAt(worldOf(4, 1, RoundFourGoals), {{146.67, 110, 0, 180.001},
                                           {146.67, 330, 1, 0.001},
                                           {110, 146.67, 2, 90.001},
                                           {330, 146.67, 3, 270.001}});
    // Five players on a round field become eight, spaced by a fifth of the field.
    const World eight = worldOf(5, 1, RoundThreeGoals);
    ASSERT_EQ(eight.players.size(), 8u);
    // Players are dealt to the sides in turn, so 4 and 7 are the second ones on sides 0 and 3.
    // Both stand at the second step, 2 × 88 = 176, along x for side 0 and along y for side 3.
    EXPECT_NEAR(eight.players[4].x, 2 * 440 / 5.0, 1e-9);
    EXPECT_NEAR(eight.players[7].y, 2 * 440 / 5.0, 1e-9);
    EXPECT_EQ(eight.players[7].side, 3);
    EXPECT_EQ(worldOf(0, 1, Rectangular).players.size(), 0u);
}

TEST(WorldSetUp, BallsFlagsAndTallies) {
    const World w = continuousWorldOf(8, 1, Rectangular);
    ASSERT_EQ(w.balls.size(), 1u);
    EXPECT_DOUBLE_EQ(w.balls[0].x, 142.5);
    // The centre is at 280; an even total of goals moves the kick-off 10 further, to 290.
    EXPECT_DOUBLE_EQ(w.balls[0].y, 290);
    EXPECT_DOUBLE_EQ(w.balls[0].heading, 0.001);
    EXPECT_DOUBLE_EQ(w.balls[0].speed, 0);
    EXPECT_EQ(w.balls[0].radius, 5);
    EXPECT_EQ(w.lastToucher, std::vector<int32_t>{NONE});
    EXPECT_EQ(w.continuousPlay, 1);
    EXPECT_EQ(w.field.shape, Rectangular);
    EXPECT_EQ(w.freeSeats, 4);
    for (int32_t t : w.goalTallies) EXPECT_EQ(t, 0);

    const World three = worldOf(8, 3, Rectangular);
    // Three balls cut the width into four parts, so they stand at 71.25, 142.5 and 213.75.
    EXPECT_DOUBLE_EQ(three.balls[0].x, 285 / 4.0);
    EXPECT_DOUBLE_EQ(three.balls[2].x, 3 * 285 / 4.0);

    const World none = worldOf(8, 0, RoundThreeGoals);
    EXPECT_TRUE(none.balls.empty());
    EXPECT_TRUE(none.lastToucher.empty());
    EXPECT_EQ(none.field.shape, RoundThreeGoals);
}

TEST(WorldReset, KickOffOffsetAlternatesWithTheTallies) {
    World w = worldOf(2, 1, Rectangular);
    EXPECT_DOUBLE_EQ(w.balls[0].y, 290); // toward the y = 560 end
    w.goalTallies[0] = 1;
    w.reset();
    EXPECT_DOUBLE_EQ(w.balls[0].y, 270); // odd: toward the y = 0 end
    // The tallies now add up to 2, which is even again, although each one alone is odd.
    w.goalTallies[1] = 1;
    w.reset();
    EXPECT_DOUBLE_EQ(w.balls[0].y, 290);
}

TEST(WorldReset, KeepsTalliesAndCreditsAndRebuildsTheRest) {
    World w = worldOf(4, 2, RoundThreeGoals);
    w.goalTallies[2] = 3;
    w.players[1].goalsCredited = 2;
    w.players[3].goalsCredited = 5;
    w.players[1].heldBall = 0;
    w.players[1].x = 7;
    w.balls[1].speed = 90;
    w.lastToucher[0] = 1;
    w.reset();
    EXPECT_EQ(w.goalTallies[2], 3);
    EXPECT_EQ(w.players[1].goalsCredited, 2);
    EXPECT_EQ(w.players[3].goalsCredited, 5);
    EXPECT_EQ(w.players[1].heldBall, NONE);
    // Player 1 is the first on side 1, so reset puts it back at the first of the three steps
    // across 440.
    EXPECT_DOUBLE_EQ(w.players[1].x, 440 / 3.0);
    EXPECT_DOUBLE_EQ(w.balls[1].speed, 0);
    EXPECT_EQ(w.lastToucher[0], NONE);
    // Still the three-goal round field.
    EXPECT_EQ(w.field.goalCount, 3);
    EXPECT_EQ(w.field.shape, RoundThreeGoals);
}

TEST(WorldReset, PlayersAddedBeyondTheRoundedCountStartAtZeroCredits) {
    World w = worldOf(2, 1, Rectangular);
    w.addPlayer();
    w.players[2].goalsCredited = 4;
    w.players[0].goalsCredited = 1;
    w.reset(); // three players round up to four
    ASSERT_EQ(w.players.size(), 4u);
    EXPECT_EQ(w.players[0].goalsCredited, 1);
    EXPECT_EQ(w.players[2].goalsCredited, 4);
    EXPECT_EQ(w.players[3].goalsCredited, 0);
}

// With no starting players the step is the whole width, so the added ones stand at 285 and 570.
// With eight the step is 285 / 5 = 57, and the ninth stands at 9 × 57 = 513, past the wall.
TEST(WorldAddPlayer, StandsAtOrBeyondTheWidthOnSideZero) {
    World w = worldOf(0, 1, Rectangular);
    EXPECT_EQ(w.addPlayer(), 0);
    EXPECT_DOUBLE_EQ(w.players[0].x, 285);
    EXPECT_EQ(w.addPlayer(), 1);
    EXPECT_DOUBLE_EQ(w.players[1].x, 570);
    EXPECT_DOUBLE_EQ(w.players[1].y, 140);
    EXPECT_EQ(w.players[1].side, 0);
    EXPECT_DOUBLE_EQ(w.players[1].heading, 180.0);

    World eight = worldOf(8, 1, Rectangular);
    EXPECT_EQ(eight.addPlayer(), 8);
    EXPECT_DOUBLE_EQ(eight.players[8].x, 285.0 / 5 * 9);
}

TEST(WorldAddPlayer, HeldBallAndCreditSurviveTheListGrowing) {
    World w = continuousWorldOf(2, 1, Rectangular);
    w.players[1].heldBall = 0;
    w.lastToucher[0] = 1;
    // Forty additions make the vector move its elements to new storage. Held balls and last
    // touchers are kept as indexes, not pointers, so they still name the same ball and player
    // afterwards.
    for (int i = 0; i < 40; ++i) w.addPlayer();
    EXPECT_EQ(w.players[1].heldBall, 0);
    w.bookGoal(0, 1);
    EXPECT_EQ(w.players[1].goalsCredited, 1);
    EXPECT_EQ(w.playerIndexOf(w.players[37]), 37);
    EXPECT_EQ(w.playerIndexOf(w.balls[0]), NONE);
}

TEST(WorldBookGoal, ContinuousPlayRecentresAndReleases) {
    World w = continuousWorldOf(2, 2, Rectangular);
    w.balls[1].x = 10;
    w.balls[1].y = 3;
    w.balls[1].speed = 77;
    w.balls[1].heading = 12;
    w.players[0].heldBall = 1;
    w.players[1].heldBall = 0;
    w.lastToucher[1] = 0;
    // The first argument is a ball index from 0, the second a goal number from 1, so this raises
    // goalTallies[0]. Credit goes to the ball's last toucher, player 0. The ball returns to the
    // exact centre, 280, without the kick-off offset, and keeps its speed, heading and last
    // toucher; only the player holding this ball lets go.
    w.bookGoal(1, 1);
    EXPECT_EQ(w.goalTallies[0], 1);
    EXPECT_EQ(w.players[0].goalsCredited, 1);
    EXPECT_EQ(w.lastToucher[1], 0);
    EXPECT_DOUBLE_EQ(w.balls[1].x, 142.5);
    EXPECT_DOUBLE_EQ(w.balls[1].y, 280);
    EXPECT_DOUBLE_EQ(w.balls[1].speed, 77);
    EXPECT_DOUBLE_EQ(w.balls[1].heading, 12);
    EXPECT_EQ(w.players[0].heldBall, NONE);
    EXPECT_EQ(w.players[1].heldBall, 0);
}

TEST(WorldBookGoal, WithoutContinuousPlayResets) {
    World w = worldOf(2, 1, Rectangular);
    w.players[0].x = 3;
    // The tally goes up before the reset, so the new kick-off sees an odd total and the ball
    // stands at 270.
    w.bookGoal(0, 2); // nobody to credit
    EXPECT_EQ(w.goalTallies[1], 1);
    EXPECT_EQ(w.players[0].goalsCredited, 0);
    EXPECT_DOUBLE_EQ(w.players[0].x, 142.5);
    EXPECT_DOUBLE_EQ(w.balls[0].y, 270);
}

// The world's generator draws what the C library's rand() draws from the same
// seed, so that a match's numbers stay what they were when it drew from there.
TEST(RandomSource, DrawsTheLibrarysSequence) {
    for (uint32_t seed : {DEFAULT_RANDOM_SEED, 42u, 4242u, 0u}) {
        RandomSource own(seed);
        std::srand(seed);
        // ASSERT stops at the first differing draw, since one slip would make the later draws
        // differ too.
        for (int i = 0; i < 5000; ++i) ASSERT_EQ(own.next(), std::rand()) << "seed " << seed << ", draw " << i;
    }
}

// A world's numbers are its own: what else draws from the library leaves
// them alone, and a copy of a world goes on drawing what the world would.
TEST(RandomSource, AWorldsNumbersAreItsOwn) {
    std::srand(DEFAULT_RANDOM_SEED);
    const int32_t libraryFirst = std::rand();
    World world = worldOf(4, 1, Rectangular);
    // Building the world takes exactly one draw, kept as randomTag, so the next number from
    // world.random is the sequence's second.
    EXPECT_EQ(world.randomTag, libraryFirst);
    for (int i = 0; i < 100; ++i) std::rand();
    // The copy is made before the world draws again, so both hold the same generator state and
    // must give the same next number.
    World copy = world;
    const int32_t next = world.random.next();
    EXPECT_EQ(copy.random.next(), next);
    std::srand(DEFAULT_RANDOM_SEED);
    // Throws away the first draw, the one randomTag used, so that the second is compared.
    std::rand();
    EXPECT_EQ(next, std::rand());
}
