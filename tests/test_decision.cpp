/*
 * Plays single frames for one player and checks both results: the PlayerMove that records which
 * actions were taken, and the changed player and balls in the world. Input comes from held keys,
 * mouse state, a received move or a computer kind, picked by the Controller passed in. The physics
 * tests mostly use the remote controller with no received move, so that nothing but coasting,
 * friction, limits and walls acts on the player. Expected values are worked out by hand from the
 * frame's share of a second, 1 / motionScale. Headings are in degrees: 0 points to smaller y, 90
 * to larger x.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PlayerFixtures.h"
#include "players/Decision.h"

namespace kickmere {
namespace {

using namespace fixtures;

// Many frames per second keep each frame's motion small and the numbers easy.
constexpr double FINE = 100.0;

// The input, world and controllers are made afresh for each test but persist between frames within
// one. A key set for one frame is therefore still held in the next, unless the test replaces
// input.
class Decision : public ::testing::Test {
protected:
    // One decision of player p with this frame's input.
    PlayerMove decide(World& w, int32_t p, const Controller& c, double motionScale,
                      const PlayerMove* received = nullptr) {
        // The namespace must be written out, since this member hides the fixture function of the
        // same name. The world is a parameter so that the round-field tests can pass their own.
        return fixtures::decide(w, p, c, motionScale, received, input);
    }

    // Passed to the remote controller too, which is how the Q key reaches a remote player.
    FrameInput input;
    // The walls used below are at x 0 and 285 and y 0 and 560. A disc has radius 8, so its centre
    // stops at 8 and 277 across, and at 8 and 552 down.
    World world = rectangularWorld();
    Controller keypad = Controller::keypadSet();
    // Acts on the received move alone; with a null move the player keeps its velocity and takes no
    // action.
    Controller remote = Controller::ofKind(Remote);
};

// The backward thrust wins the direction although both actions are recorded. From rest the thrust
// gives speed 1, the frame moves the player 1 * 1.2 / 100 = 0.012 to the left, and friction then
// takes 50 / 100, leaving 0.5. The position thus uses the speed before friction.
TEST_F(Decision, BothThrustsPointBackward) {
    int32_t p = addPlayer(world, 0, 142.5, 280, 90);
    input.keys[KeyUp] = true;
    input.keys[KeyDown] = true;
    PlayerMove m = decide(world, p, keypad, FINE);
    EXPECT_EQ(m.forward, 1.0);
    EXPECT_EQ(m.backward, 1.0);
    const Player& pl = world.players[p];
    EXPECT_NEAR(pl.x, 142.5 - 1.0 * 1.2 / FINE, 1e-9);
    EXPECT_NEAR(pl.heading, 270, 1e-6);
    EXPECT_NEAR(pl.speed, 1.0 - 50 / FINE, 1e-9);
    EXPECT_NEAR(pl.thrustTime, 20 / FINE, 1e-12);
}

// At this scale a turn is 3 degrees, as the replay test below shows. Facings of 359 and 1 are
// therefore within one turn of the wrap, so whichever turn is taken first, one of them has to pass
// through 0 and come back.
TEST_F(Decision, BothTurnsCancelOutEvenAcrossTheWrap) {
    for (double facing : {100.0, 359.0, 1.0}) {
        SCOPED_TRACE(facing);
        // Emptying the list gives every facing a fresh player in an otherwise unchanged world.
        world.players.clear();
        int32_t p = addPlayer(world, 0, 142.5, 280, facing);
        input.keys[KeyLeft] = true;
        input.keys[KeyRight] = true;
        PlayerMove m = decide(world, p, keypad, FINE);
        EXPECT_EQ(m.turnLeft, 1.0);
        EXPECT_EQ(m.turnRight, 1.0);
        EXPECT_DOUBLE_EQ(world.players[p].facing, facing);
    }
}

// A side-step shifts x by 24 / 100 = 0.24 in the frame and leaves speed and thrust time at 0, so
// nothing carries over into the next frame. The opposite step then returns the player to its
// starting x.
TEST_F(Decision, SideStepsMoveThePositionNotTheVelocity) {
    int32_t p = addPlayer(world, 0, 142.5, 280, 0);
    input.keys[KeyHome] = true;
    PlayerMove m = decide(world, p, keypad, FINE);
    EXPECT_EQ(m.strafeLeft, 1.0);
    EXPECT_NEAR(world.players[p].x, 142.5 - 24 / FINE, 1e-9);
    EXPECT_EQ(world.players[p].speed, 0);
    EXPECT_EQ(world.players[p].thrustTime, 0);

    // Releases Home. With both side-step keys held, the second frame would not be a plain step to
    // the right.
    input = FrameInput();
    input.keys[KeyPageUp] = true;
    m = decide(world, p, keypad, FINE);
    EXPECT_EQ(m.strafeRight, 1.0);
    EXPECT_NEAR(world.players[p].x, 142.5, 1e-9);
}

// With both kick keys held, a single hard kick is made: the ball leaves with the player's speed
// plus 170, which is 220, and not with a second kick's 113.3333 on top.
TEST_F(Decision, HardKickWithKickKicksOnlyHard) {
    int32_t p = addPlayer(world, 0, 142.5, 280, 90, 90, 50);
    int32_t b = addBall(world, 150, 280);
    giveBall(world, p, b);
    input.keys[KeyPadPlus] = true;
    input.keys[KeyInsert] = true;
    PlayerMove m = decide(world, p, keypad, FINE);
    EXPECT_EQ(m.kick, 1.0);
    EXPECT_EQ(world.players[p].heldBall, NONE);
    EXPECT_DOUBLE_EQ(world.balls[b].speed, 50 + 170.0);
    EXPECT_DOUBLE_EQ(world.balls[b].heading, 90);
    // 50 - 136 is a recoil of 86, then friction; the limit caps it.
    EXPECT_DOUBLE_EQ(world.players[p].speed, 70);
}

// The ball gets the kicker's speed on top of the kick, 40 + 113.3333. The kicker loses a fifth of
// the kick as recoil and then the frame's friction: 40 - 22.66666 - 0.5 = 16.83334.
TEST_F(Decision, KickGivesTheBallTheKickSpeed) {
    int32_t p = addPlayer(world, 0, 142.5, 280, 90, 90, 40);
    int32_t b = addBall(world, 150, 280);
    giveBall(world, p, b);
    input.keys[KeyInsert] = true;
    decide(world, p, keypad, FINE);
    EXPECT_DOUBLE_EQ(world.balls[b].speed, 40 + 113.3333);
    EXPECT_NEAR(world.players[p].speed, 40 - 22.66666 - 50 / FINE, 1e-9);
}

// A local player's kick is recorded only when there is a ball to kick. A remote player differs:
// its received kick is recorded even without one, as a later test shows.
TEST_F(Decision, KickKeyWithoutABallIsNotAKick) {
    int32_t p = addPlayer(world, 0, 142.5, 280, 90);
    input.keys[KeyInsert] = true;
    input.keys[KeyPadPlus] = true;
    PlayerMove m = decide(world, p, keypad, FINE);
    EXPECT_EQ(m.kick, 0.0);
}

// Each half turn lasts five of these frames, 0.625 s, because a timer of exactly 0 does not yet
// allow the next. Eighths of a second are exact in binary, so the timer really does reach 0 and
// the frame of the next turn is certain.
TEST_F(Decision, HeldHalfTurnKeyTurnsEveryHalfSecond) {
    int32_t p = addPlayer(world, 0, 142.5, 280, 10);
    input.keys[KeyEnd] = true;
    // Frames of 0.125 s: the timer reads 0.375, 0.25, 0.125, 0 after a half
    // turn and must fall below 0 before the next.
    const double facingAfterFrame[] = {190, 190, 190, 190, 190, 10, 10, 10, 10, 10, 190};
    for (double expected : facingAfterFrame) {
        PlayerMove m = decide(world, p, keypad, 8.0);
        // Compared after wrapping, so that a facing stored as 10 + 180 + 180 = 370 counts as 10.
        EXPECT_DOUBLE_EQ(wrapHeading(world.players[p].facing), expected);
        // A half turn changes the facing directly and is not reported as a left or right turn.
        EXPECT_EQ(m.turnLeft + m.turnRight, 0.0);
    }
}

// The ball starts far away at (0, 0) and is placed from the player's position and facing: one disc
// radius of 8 to the right of x 100 for a facing of 90. It also takes over the facing as its
// heading.
TEST_F(Decision, HeldBallRidesOnTheRimAheadOfTheFacing) {
    int32_t p = addPlayer(world, 0, 100, 200, 90);
    int32_t b = addBall(world, 0, 0);
    giveBall(world, p, b);
    decide(world, p, remote, FINE);
    EXPECT_NEAR(world.balls[b].x, 108, 1e-9);
    EXPECT_NEAR(world.balls[b].y, 200, 1e-6);
    EXPECT_EQ(world.balls[b].heading, 90);
}

// The frame lasts 0.01 s, longer than the 0.005 s of hold time left, so the ball is dropped. It
// keeps the player's speed of 40, while the player falls to half, 20, before friction.
TEST_F(Decision, HoldCheckDropsTheBallOnceTheHoldTimeRunsOut) {
    int32_t p = addPlayer(world, 0, 142.5, 280, 90, 90, 40);
    int32_t b = addBall(world, 150, 280);
    giveBall(world, p, b, 0.005);
    decide(world, p, keypad, FINE);
    const Player& pl = world.players[p];
    EXPECT_EQ(pl.heldBall, NONE);
    EXPECT_DOUBLE_EQ(world.balls[b].speed, 40);
    EXPECT_NEAR(pl.speed, 20 - 50 / FINE, 1e-9);
    // The drop sets the timer to 0.125, and this frame takes nothing more from it.
    EXPECT_EQ(pl.holdTimer, 0.125);

    // With 0.5 s to go, one frame of 0.01 s leaves time over and the ball stays held.
    giveBall(world, p, b, 0.5);
    decide(world, p, keypad, FINE);
    EXPECT_EQ(world.players[p].heldBall, b);
}

// The hold time has already run out at -1, which would make a keypad player drop the ball. A
// remote player keeps it, both in a frame with a received move and in one without.
TEST_F(Decision, RemotePlayerNeverDropsItsBall) {
    int32_t p = addPlayer(world, 0, 142.5, 280, 90, 90, 40);
    int32_t b = addBall(world, 150, 280);
    giveBall(world, p, b, -1);
    PlayerMove forward;
    forward.forward = 1;
    decide(world, p, remote, FINE, &forward);
    decide(world, p, remote, FINE, nullptr);
    EXPECT_EQ(world.players[p].heldBall, b);
}

// The recoil of 22.66666 exceeds the speed of 10, so the difference of 12.66666 points backward.
// The speed is stored as a positive number and the direction goes into the heading, 30 becoming
// 210.
TEST_F(Decision, KickSlowerThanTheRecoilTurnsTheKickerRound) {
    struct Case {
        double heading;
        double expectedHeading;
    };
    // With heading 0 the velocity's x part is exactly 0, so the heading stays.
    for (Case c : {Case{30, 210}, Case{0, 0}}) {
        SCOPED_TRACE(c.heading);
        world.players.clear();
        // The balls are cleared as well, so the new player is given a ball that nobody holds from
        // the round before.
        world.balls.clear();
        int32_t p = addPlayer(world, 0, 142.5, 280, c.heading, c.heading, 10);
        int32_t b = addBall(world, 0, 0);
        giveBall(world, p, b);
        input.keys[KeyInsert] = true;
        decide(world, p, keypad, FINE);
        const Player& pl = world.players[p];
        EXPECT_NEAR(pl.heading, c.expectedHeading, 1e-6);
        EXPECT_NEAR(pl.speed, 22.66666 - 10 - 50 / FINE, 1e-9);
        EXPECT_GE(pl.speed, 0);
    }
}

// Friction is subtracted only when the speed is at least one frame's worth. A speed of 0.3 stays
// as it is, 0.5 drops to exactly 0 and 0.6 to 0.1, so a speed never turns negative.
TEST_F(Decision, FrictionLeavesASpeedBelowOneFramesFrictionAlone) {
    struct Case {
        double speed, expected;
    };
    // One frame's friction is 0.5 here.
    for (Case c : {Case{0.3, 0.3}, Case{0.5, 0.0}, Case{0.6, 0.1}, Case{0.0, 0.0}}) {
        SCOPED_TRACE(c.speed);
        world.players.clear();
        int32_t p = addPlayer(world, 0, 142.5, 280, 45, 45, c.speed);
        decide(world, p, remote, FINE);
        EXPECT_NEAR(world.players[p].speed, c.expected, 1e-12);
    }
}

// The limit is applied after friction: 100 becomes 99.5 and is then cut to exactly 70, or 60 with
// a ball. The other order would give 69.5.
TEST_F(Decision, SpeedLimitsAreLowerWithABall) {
    int32_t p = addPlayer(world, 0, 142.5, 280, 45, 45, 100);
    decide(world, p, remote, FINE);
    EXPECT_EQ(world.players[p].speed, 70);
    int32_t b = addBall(world, 0, 0);
    giveBall(world, p, b);
    world.players[p].speed = 100;
    decide(world, p, remote, FINE);
    EXPECT_EQ(world.players[p].speed, 60);
}

// Against a straight wall the part of the velocity pointing into it is lost and the part along it
// remains. For the left wall and heading 300, friction first makes 60 into 59.5, then |cos 300| =
// 0.5 leaves 29.75 with heading 0. Friction after the wall would give 29.5 instead.
TEST_F(Decision, RectangularWallsLeaveTheSpeedAlongTheWall) {
    struct Case {
        const char* wall;
        double x, y, heading;
        double expectedX, expectedY, expectedHeading;
        double speedFactor; // |cos| for the side walls, |sin| for the ends
    };
    // |cos| of 60, 120, 240 and 300 degrees, and |sin| of 30, 150 and 330.
    const double half = 0.5;
    const Case cases[] = {
        {"left, heading 300", 8, 280, 300, 8, -1, 0, half},
        {"left, heading 240", 8, 280, 240, 8, -1, 180, half},
        {"right, heading 60", 277, 280, 60, 277, -1, 0, half},
        {"right, heading 120", 277, 280, 120, 277, -1, 180, half},
        {"top, heading 30", 142.5, 8, 30, -1, 8, 90, half},
        {"top, heading 330", 142.5, 8, 330, -1, 8, 270, half},
        {"bottom, heading 150", 142.5, 552, 150, -1, 552, 90, half},
        {"bottom, heading 200", 142.5, 552, 200, -1, 552, 270, std::fabs(std::sin(200 * HEADING_PI / 180))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wall);
        world.players.clear();
        int32_t p = addPlayer(world, 0, c.x, c.y, c.heading, c.heading, 60);
        decide(world, p, remote, FINE);
        const Player& pl = world.players[p];
        // An expected coordinate of -1 marks the axis along which the disc slides; its value there
        // is not checked.
        if (c.expectedX >= 0) {
            EXPECT_EQ(pl.x, c.expectedX);
        }
        if (c.expectedY >= 0) {
            EXPECT_EQ(pl.y, c.expectedY);
        }
        EXPECT_EQ(pl.heading, c.expectedHeading);
        EXPECT_NEAR(pl.speed, (60 - 50 / FINE) * c.speedFactor, 1e-6);
    }
}

// A player far outside, at twice the width of 285, is put back in one frame to where its disc
// touches the right wall. It is at rest, so y must not change.
TEST_F(Decision, PlayerBeyondTheWidthComesBackInside) {
    int32_t p = addPlayer(world, 0, 570, 140, 180, 180, 0);
    decide(world, p, remote, FINE);
    EXPECT_EQ(world.players[p].x, 285 - 8);
    EXPECT_EQ(world.players[p].y, 140);
}

// How far the disc reaches past the round wall: positive when it crosses, 0 when it touches,
// negative when it is inside. The field's centre lies at (radius, radius).
double wallOverlap(const Player& p, const Field& f) {
    return std::hypot(p.x - f.radius, p.y - f.radius) + p.radius - f.radius;
}

// The centre starts 214 from the middle of a field of radius 220, so a disc of radius 8 crosses
// the wall by 2. Unlike a straight wall, the round one takes no speed: 30 loses just the friction
// of 0.5.
TEST_F(Decision, RoundWallTurnsTheDiscAlongItAndPushesItBack) {
    struct Case {
        double outward; // where on the wall the disc crosses it
        double offset;  // its heading relative to the outward direction
    };
    // Moving out clockwise of the outward direction it slides on clockwise,
    // and the other way round; all four quadrants and both sides of each.
    const Case cases[] = {{45, 10},  {45, -10},  {135, 10}, {135, -10}, {200, 10},
                          {200, -10}, {330, 10}, {330, -10}, {10, 30},  {170, -30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "outward " << c.outward << ", offset " << c.offset);
        World round = roundWorld(RoundFourGoals);
        double x = 220 + 214 * headingX(c.outward), y = 220 + 214 * headingY(c.outward);
        double heading = wrapHeading(c.outward + c.offset);
        int32_t p = addPlayer(round, 0, x, y, heading, heading, 30);
        decide(round, p, remote, FINE);
        const Player& pl = round.players[p];
        // The tangent is taken at the final position, since the disc has moved since it started.
        // An outward direction of 45 with offset 10 has to end near heading 135, and with offset
        // -10 near 315.
        double along = wrapHeading(headingOf(pl.x - 220, pl.y - 220) + (c.offset > 0 ? 90 : -90));
        EXPECT_NEAR(headingDiff(pl.heading, along), 0, 1e-6);
        EXPECT_NEAR(pl.speed, 30 - 50 / FINE, 1e-6);
        // One step of 0.01 more than needed.
        EXPECT_LE(wallOverlap(pl, round.field), 0);
        EXPECT_GT(wallOverlap(pl, round.field), -0.021);
    }
}

// Both players start at the same place and move straight outward. Holding Q leaves the disc across
// the wall, yet its heading still turns along the wall just like the free player's.
TEST_F(Decision, QKeyStopsTheRoundWallsPushBack) {
    World round = roundWorld(RoundFourGoals);
    double out = 200;
    double x = 220 + 214 * headingX(out), y = 220 + 214 * headingY(out);
    int32_t free = addPlayer(round, 0, x, y, out, out, 30);
    int32_t held = addPlayer(round, 1, x, y, out, out, 30);
    decide(round, free, remote, FINE);
    // Set only after the free player's decision, so the two frames differ in this key alone. It
    // counts although the player's own controller is remote.
    input.keys[KeyQ] = true;
    decide(round, held, remote, FINE);
    EXPECT_GT(wallOverlap(round.players[held], round.field), 1.0);
    EXPECT_LE(wallOverlap(round.players[free], round.field), 0);
    EXPECT_EQ(round.players[held].heading, round.players[free].heading);
}

// The actions taken come back in the returned move, and the actions not received stay 0. One right
// turn makes the facing 93.
TEST_F(Decision, RemoteMovesReplayTheirActions) {
    int32_t p = addPlayer(world, 0, 142.5, 280, 90);
    PlayerMove received;
    received.forward = 1;
    received.turnRight = 1;
    received.strafeRight = 1;
    PlayerMove m = decide(world, p, remote, FINE, &received);
    EXPECT_EQ(m.forward, 1.0);
    EXPECT_EQ(m.turnRight, 1.0);
    EXPECT_EQ(m.strafeRight, 1.0);
    EXPECT_EQ(m.turnLeft + m.strafeLeft + m.backward + m.kick, 0.0);
    const Player& pl = world.players[p];
    EXPECT_DOUBLE_EQ(pl.facing, 93);
    // Replayed in order: the thrust is taken before the turn.
    EXPECT_NEAR(pl.heading, 90, 1e-6);
    EXPECT_GT(pl.y, 280); // the side-step right of 93 degrees moves toward larger y
}

// The move echoes the received kick, but without a ball there is no recoil either, so position,
// speed and facing stay as they were.
TEST_F(Decision, RemoteKickWithoutABallIsRecordedButChangesNothing) {
    int32_t p = addPlayer(world, 0, 142.5, 280, 90);
    PlayerMove received;
    received.kick = 1;
    Player before = world.players[p];
    PlayerMove m = decide(world, p, remote, FINE, &received);
    EXPECT_EQ(m.kick, 1.0);
    const Player& pl = world.players[p];
    EXPECT_EQ(pl.x, before.x);
    EXPECT_EQ(pl.y, before.y);
    EXPECT_EQ(pl.speed, 0);
    EXPECT_EQ(pl.facing, before.facing);
}

// With neither a move nor a key the player drifts along its heading, not its facing: 10 * 1.2 /
// 100 = 0.12 toward larger y.
TEST_F(Decision, RemoteWithoutAMoveOnlyCoasts) {
    int32_t p = addPlayer(world, 0, 142.5, 280, 90, 180, 10);
    PlayerMove m = decide(world, p, remote, FINE);
    EXPECT_EQ(m.forward + m.backward + m.turnLeft + m.turnRight + m.kick, 0.0);
    EXPECT_NEAR(world.players[p].y, 280 + 10 * 1.2 / FINE, 1e-9);
}

// Both mouse buttons thrust, but only the value 2 also kicks. The first frame has to keep the
// ball, or the second would have nothing to kick.
TEST_F(Decision, MouseButtonsThrustAndTheRightOneKicks) {
    Controller mouseSeat = Controller::ofKind(Mouse);
    int32_t p = addPlayer(world, 0, 142.5, 280, 90);
    int32_t b = addBall(world, 0, 0);
    giveBall(world, p, b);
    input.mouseButtons = 1;
    input.mouseTurnRight = true;
    PlayerMove m = decide(world, p, mouseSeat, FINE);
    EXPECT_EQ(m.forward, 1.0);
    EXPECT_EQ(m.turnRight, 1.0);
    EXPECT_EQ(m.kick, 0.0);
    EXPECT_EQ(world.players[p].heldBall, b);

    input.mouseButtons = 2;
    input.mouseTurnRight = false;
    input.mouseTurnLeft = true;
    m = decide(world, p, mouseSeat, FINE);
    EXPECT_EQ(m.forward, 1.0);
    EXPECT_EQ(m.turnLeft, 1.0);
    EXPECT_EQ(m.kick, 1.0);
    EXPECT_EQ(world.players[p].heldBall, NONE);
    // The kick alone gives 113.3333; the speed the player carries comes on top.
    EXPECT_GT(world.balls[b].speed, 113);
}

// The ball lies straight ahead of the facing, so the chaser has no need to turn before it runs
// toward smaller y.
TEST_F(Decision, ComputerPlayersRunAlongTheirFacing) {
    int32_t p = addPlayer(world, 0, 142.5, 280, 0);
    addBall(world, 142.5, 200);
    PlayerMove m = decide(world, p, Controller::ofKind(Chaser), FINE);
    EXPECT_EQ(m.forward, 1.0);
    EXPECT_LT(world.players[p].y, 280);
}

// Keys, buttons and mouse turns are all set, so a kind that fell back to a keyboard or mouse
// player would show in the move.
TEST_F(Decision, KindsOutsideTheKnownOnesDoNothing) {
    int32_t p = addPlayer(world, 0, 142.5, 280, 0);
    input.keys[KeyUp] = true;
    input.mouseButtons = 3;
    input.mouseTurnRight = input.mouseTurnLeft = true;
    for (int32_t kind : {-1, -7}) {
        PlayerMove m = decide(world, p, Controller::ofKind(static_cast<ControllerKind>(kind)), FINE);
        EXPECT_EQ(m.forward + m.turnLeft + m.turnRight, 0.0);
    }
    EXPECT_EQ(world.players[p].x, 142.5);
}

} // namespace
} // namespace kickmere
