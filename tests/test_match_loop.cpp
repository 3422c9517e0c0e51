#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "AllegroHeadless.h"
#include "match/Input.h"
#include "match/Match.h"
#include "match/MatchSettings.h"
#include "net/ConnectionInfo.h"

using namespace kickmere;

namespace {
int tickInstalls = 0;
void countTickInstall() { ++tickInstalls; }

MatchSettings noPlayers(int balls, bool continuous) {
    MatchSettings s;
    s.ballCount = balls;
    s.minComputerPlayers = 0;
    s.continuousPlay = continuous;
    s.networked = false;
    return s;
}

class MatchLoop : public ::testing::Test {
protected:
    void SetUp() override {
        startHeadlessAllegro();
        releaseAllKeys();
        tickCount = 1.0;
        tickInstalls = 0;
        closeRequested = false;
    }
    void start(const MatchSettings& s) {
        settings = s;
        state.installTickHook = countTickInstall;
        setUpMatch(state, settings, nullptr);
    }
    MatchSettings settings;
    MatchState state;
};
} // namespace

TEST(MatchParameters, FromTheDialogDefaults) {
    const MatchParameters p = parametersFromSettings(MatchSettings::dialogDefaults());
    EXPECT_EQ(p.hostHumans, 2);
    EXPECT_EQ(p.remoteHumans, 0);
    EXPECT_EQ(p.minComputerPlayers, 6);
    EXPECT_EQ(p.freeSeats, 4);
    EXPECT_EQ(p.ballCount, 2);
    EXPECT_EQ(p.continuousPlay, 1);
    EXPECT_EQ(p.shape, Rectangular);
    MatchSettings round = MatchSettings::dialogDefaults();
    round.fieldShape = RoundFourGoals;
    round.mouseSide = -1; // any non-zero side brings a human
    round.continuousPlay = false;
    const MatchParameters q = parametersFromSettings(round);
    EXPECT_EQ(q.shape, RoundFourGoals);
    EXPECT_EQ(q.hostHumans, 3);
    EXPECT_EQ(q.continuousPlay, 0);
}

TEST_F(MatchLoop, SetUpBuildsTheWorldFromTheSettings) {
    start(MatchSettings::dialogDefaults());
    EXPECT_EQ(state.role, Alone);
    EXPECT_EQ(state.world.players.size(), 8u);
    EXPECT_EQ(state.world.balls.size(), 2u);
    EXPECT_EQ(state.world.freeSeats, 4);
    EXPECT_GE(state.controllers.size(), state.world.players.size());
    EXPECT_DOUBLE_EQ(state.frameCount, 10.0);
}

TEST_F(MatchLoop, FirstFrameMotionScaleAndTheTickHookAfterIt) {
    start(noPlayers(1, true));
    EXPECT_EQ(playFrame(state, settings), FrameComplete);
    EXPECT_DOUBLE_EQ(state.frameRate, 400.0);
    EXPECT_NEAR(motionScale, 307.69, 0.01);
    EXPECT_DOUBLE_EQ(state.frameCount, 11.0);
    EXPECT_EQ(tickInstalls, 1);
    EXPECT_FALSE(state.firstFrame);
    tickCount = 2.0;
    playFrame(state, settings);
    EXPECT_DOUBLE_EQ(state.frameRate, 40 * 11 / 2.0);
    EXPECT_EQ(tickInstalls, 1);
}

TEST_F(MatchLoop, EscapeAtTheTopOfAFrameEndsTheMatchBeforeAnythingMoves) {
    start(noPlayers(1, true));
    state.world.balls[0].speed = 100;
    key[KEY_ESC] = TRUE;
    EXPECT_EQ(playFrame(state, settings), FrameQuit);
    EXPECT_DOUBLE_EQ(state.frameCount, 10.0);
    EXPECT_DOUBLE_EQ(state.world.balls[0].y, 290);
    key[KEY_ESC] = 0;
    closeRequested = true; // the window's close box does the same
    EXPECT_EQ(playFrame(state, settings), FrameQuit);
}

TEST_F(MatchLoop, AGoalStopsTheBallStepsAndSkipsSeparation) {
    start(noPlayers(3, true));
    World& w = state.world;
    w.balls[0].x = 142.5, w.balls[0].y = 4, w.balls[0].heading = 0, w.balls[0].speed = 100;
    // Ball 1 would move if stepped; ball 2 overlaps the centre where ball 0 reappears.
    w.balls[1].x = 50, w.balls[1].y = 400, w.balls[1].speed = 100, w.balls[1].heading = 45;
    w.balls[2].x = 142.5, w.balls[2].y = 282;
    const Ball before1 = w.balls[1];
    EXPECT_EQ(playFrame(state, settings), FrameGoal);
    EXPECT_EQ(w.goalTallies[0], 1);
    EXPECT_DOUBLE_EQ(w.balls[1].x, before1.x);
    EXPECT_DOUBLE_EQ(w.balls[1].y, before1.y);
    // Re-centred with its speed and heading, and not pushed off ball 2 this frame.
    EXPECT_DOUBLE_EQ(w.balls[0].x, 142.5);
    EXPECT_DOUBLE_EQ(w.balls[0].y, 280);
    EXPECT_DOUBLE_EQ(w.balls[0].speed, 100);
    EXPECT_DOUBLE_EQ(w.balls[2].y, 282);
    EXPECT_EQ(tickInstalls, 0); // not a complete frame
    // The next frame separates them.
    EXPECT_EQ(playFrame(state, settings), FrameComplete);
    EXPECT_GE(std::hypot(w.balls[2].x - w.balls[0].x, w.balls[2].y - w.balls[0].y), 10);
}

TEST_F(MatchLoop, AGoalWithoutContinuousPlayResetsTheWorld) {
    start(noPlayers(1, false));
    World& w = state.world;
    w.balls[0].x = 142.5, w.balls[0].y = 556, w.balls[0].heading = 180, w.balls[0].speed = 100;
    EXPECT_EQ(playFrame(state, settings), FrameGoal);
    EXPECT_EQ(w.goalTallies[1], 1);
    EXPECT_DOUBLE_EQ(w.balls[0].y, 270); // kick-off toward the other end now
    EXPECT_DOUBLE_EQ(w.balls[0].speed, 0);
}

TEST_F(MatchLoop, PauseWaitsForSpaceAndEscapeDoesNotEndIt) {
    start(noPlayers(1, true));
    key[KEY_P] = TRUE;
    key[KEY_ESC] = 0;
    std::atomic<bool> done{false};
    FrameOutcome outcome = FrameQuit;
    std::thread frame([&] {
        outcome = playFrame(state, settings);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(done.load());
    key[KEY_ESC] = TRUE; // Escape is only looked at between frames
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    key[KEY_SPACE] = TRUE;
    frame.join();
    EXPECT_EQ(outcome, FrameComplete);
    EXPECT_DOUBLE_EQ(state.frameCount, 11.0);
    key[KEY_P] = 0;
    EXPECT_EQ(playFrame(state, settings), FrameQuit);
}

TEST_F(MatchLoop, SlowFramesLowerTheFrameRateForTheRestOfTheMatch) {
    start(noPlayers(0, true));
    playFrame(state, settings);
    tickCount = 1.0 + 40 * 5; // five seconds of ticks pass in one frame
    playFrame(state, settings);
    EXPECT_NEAR(state.frameRate, 40 * 11 / 201.0, 1e-9);
    EXPECT_NEAR(motionScale, state.frameRate / 1.3, 1e-12);
}

// 10 s of play at 52 frames a second, a 60 s pause, then play on: game time
// runs at 1.3 times real time before the pause and right after it.
TEST_F(MatchLoop, TheTicksOfAPauseAreLeftOutOfTheFrameRate) {
    start(noPlayers(0, true));
    playFrame(state, settings);
    for (int frame = 0; frame < 520; ++frame) {
        tickCount = tickCount.load() + 40.0 / 52;
        playFrame(state, settings);
    }
    const double before = state.frameRate;
    key[KEY_P] = TRUE;
    std::thread frame([&] { playFrame(state, settings); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    tickCount = tickCount.load() + 40 * 60; // the timer goes on while paused
    key[KEY_SPACE] = TRUE;
    frame.join();
    key[KEY_P] = key[KEY_SPACE] = 0;
    EXPECT_NEAR(state.frameRate, before, 1.0);
    for (int frame = 0; frame < 52; ++frame) {
        tickCount = tickCount.load() + 40.0 / 52;
        playFrame(state, settings);
    }
    EXPECT_NEAR(state.frameRate, before, 1.0);
    EXPECT_NEAR(motionScale, before / 1.3, 1.0);
}

TEST_F(MatchLoop, HugeTypedCountsAreBoundedAndEveryPlayerHasAController) {
    struct Case {
        int32_t computers, balls;
        size_t players, ballsBuilt;
    };
    const Case cases[] = {{400, 2, 400, 2}, {1000000, 2, 400, 2}, {6, 1000, 8, 64}, {-50, -3, 0, 0}};
    for (const Case& c : cases) {
        MatchSettings s = MatchSettings::dialogDefaults();
        s.minComputerPlayers = c.computers;
        s.ballCount = c.balls;
        start(s);
        EXPECT_EQ(state.world.players.size(), c.players) << c.computers;
        EXPECT_EQ(state.world.balls.size(), c.ballsBuilt) << c.balls;
        EXPECT_GE(state.controllers.size(), state.world.players.size() + REMOTE_TAIL);
        EXPECT_EQ(playFrame(state, settings), FrameComplete);
    }
}

// The three-goal field rounds six computer players up to eight: the last two
// sit on Remote seats that, on a standalone machine, nothing drives.
MatchSettings threeGoalsSixComputers() {
    MatchSettings s = noPlayers(2, true);
    s.keypadSide = s.keyboardSide = s.mouseSide = 0;
    s.minComputerPlayers = 6;
    s.fieldShape = RoundThreeGoals;
    return s;
}

// Puts ball b touching player i's front, the player free to capture.
void ballAtTheFrontOf(World& w, size_t i, size_t b) {
    Player& p = w.players[i];
    p.holdTimer = -1;
    p.heldBall = NONE;
    Ball& ball = w.balls[b];
    ball.x = p.x + (p.radius + ball.radius - 1) * headingX(p.facing);
    ball.y = p.y + (p.radius + ball.radius - 1) * headingY(p.facing);
    ball.speed = 0;
}

TEST_F(MatchLoop, APlayerNothingDrivesCapturesNoBall) {
    start(threeGoalsSixComputers());
    World& w = state.world;
    ASSERT_EQ(w.players.size(), 8u);
    ASSERT_EQ(state.controllers[6].kind, Remote);
    ASSERT_EQ(state.controllers[0].kind, Keeper);
    for (size_t i : {size_t(0), size_t(6)}) {
        for (Player& p : w.players) p.x = p.y = 1000; // out of the way
        w.players[i].x = w.players[i].y = 200;
        w.players[i].facing = 90;
        state.world.balls[1].x = state.world.balls[1].y = 300;
        ballAtTheFrontOf(w, i, 0);
        separateDiscs(state);
        EXPECT_EQ(w.players[i].heldBall, i == 6 ? NONE : 0) << "player " << i;
    }
    // On a server, a Remote seat that a machine holds captures as any other.
    state.role = Server;
    state.server.holders.push_back(SeatHolder{6, 77});
    ballAtTheFrontOf(w, 6, 0);
    separateDiscs(state);
    EXPECT_EQ(w.players[6].heldBall, 0);
}

// The situation players met: the computer players keep playing and goals
// come, instead of one undriven player holding a ball for minutes.
TEST_F(MatchLoop, UndrivenPlayersNeverHoldABallInALongMatch) {
    start(threeGoalsSixComputers());
    playFrame(state, settings);
    int held = 0;
    for (int frame = 0; frame < 20000; ++frame) { // about 6 min at 52 frames a second
        tickCount = tickCount.load() + 40.0 / 52;
        playFrame(state, settings);
        for (size_t i = 6; i < 8; ++i) held += state.world.players[i].heldBall != NONE;
    }
    EXPECT_EQ(held, 0);
    int goals = 0;
    for (int32_t t : state.world.goalTallies) goals += t;
    EXPECT_GT(goals, 0);
}

TEST_F(MatchLoop, AServerWhoseSnapshotCannotBeSentEndsTheMatchBeforeAnythingMoves) {
    ConnectionInfo lost; // no session behind it: every send fails
    lost.isHost = 1;
    settings = noPlayers(1, true);
    state.installTickHook = countTickInstall;
    ASSERT_EQ(setUpMatch(state, settings, &lost), Joined);
    ASSERT_EQ(state.role, Server);
    state.world.balls[0].speed = 100;
    EXPECT_EQ(playFrame(state, settings), FrameSendFailed);
    EXPECT_DOUBLE_EQ(state.frameCount, 10.0);
    EXPECT_DOUBLE_EQ(state.world.balls[0].y, 290);
}

namespace {
// How far the cursor-key human (player 0, alone on side 1) runs in 30
// frames with one Allegro key held.
double distanceRunWith(MatchState& state, MatchSettings& settings, int allegroKey) {
    settings.keypadSide = 1;
    settings.keyboardSide = 0;
    setUpMatch(state, settings, nullptr);
    state.installTickHook = [] {};
    const double x = state.world.players[0].x, y = state.world.players[0].y;
    key[allegroKey] = TRUE;
    for (int f = 0; f < 30; ++f) {
        tickCount = 1.0 + 0.5 * f;
        playFrame(state, settings);
    }
    key[allegroKey] = 0;
    return std::hypot(state.world.players[0].x - x, state.world.players[0].y - y);
}
} // namespace

TEST_F(MatchLoop, AKeyBoundToAnActionDrivesItAndTheOldKeyNoLonger) {
    MatchSettings s = noPlayers(1, true);
    s.keys.bind(CursorKeySet, 0, KeyB); // run forward
    ASSERT_STREQ(KEY_ACTIONS[0].name, "forward");
    EXPECT_GT(distanceRunWith(state, s, KEY_B), 1.0);
    MatchState again;
    EXPECT_LT(distanceRunWith(again, s, KEY_UP), 0.01);
}

namespace {
bool padPushedUp(GamepadInput* pad) {
    *pad = GamepadInput();
    pad->up = true;
    return true;
}
} // namespace

TEST_F(MatchLoop, AGamepadHumanRunsWithTheStickThroughTheInputSeam) {
    MatchSettings s = noPlayers(1, true);
    s.gamepadSide = 1;
    start(s);
    ASSERT_EQ(state.controllers[0].kind, Gamepad);
    EXPECT_EQ(state.parameters.hostHumans, 1);
    bool (*allegroReader)(GamepadInput*) = readGamepad;
    readGamepad = padPushedUp;
    ASSERT_TRUE(startGamepad());
    const double x = state.world.players[0].x, y = state.world.players[0].y;
    for (int f = 0; f < 30; ++f) {
        tickCount = 1.0 + 0.5 * f;
        playFrame(state, settings);
    }
    EXPECT_GT(std::hypot(state.world.players[0].x - x, state.world.players[0].y - y), 1.0);
    finishMatch(state); // stops reading the gamepad
    EXPECT_FALSE(sampleFrameInput().gamepad.up);
    readGamepad = allegroReader;
}

namespace {
// A body's whole state, so that two worlds compare field by field.
void expectSameBody(const Body& a, const Body& b, int frame) {
    EXPECT_EQ(a.x, b.x) << "frame " << frame;
    EXPECT_EQ(a.y, b.y) << "frame " << frame;
    EXPECT_EQ(a.speed, b.speed) << "frame " << frame;
    EXPECT_EQ(a.heading, b.heading) << "frame " << frame;
    EXPECT_EQ(a.facing, b.facing) << "frame " << frame;
    EXPECT_EQ(a.holdTimer, b.holdTimer) << "frame " << frame;
    EXPECT_EQ(a.heldBall, b.heldBall) << "frame " << frame;
}
} // namespace

// The step function is the whole of a frame's simulation: a world stepped by
// it alone, with the input and motion scale each frame of a standalone match
// used, is that match's world after every frame, goals and resets included.
TEST_F(MatchLoop, TheStepAloneMakesTheStandaloneMatchsWorld) {
    MatchSettings s;
    s.fieldShape = RoundThreeGoals;
    s.ballCount = 3;
    s.minComputerPlayers = 7;
    s.continuousPlay = false;
    s.networked = false;
    s.keypadSide = 1;
    s.keyboardSide = 2;
    start(s);
    MatchState alone;
    alone.installTickHook = countTickInstall;
    setUpMatch(alone, settings, nullptr);
    const int keys[] = {KEY_UP, KEY_LEFT, KEY_RIGHT, KEY_W, KEY_A, KEY_D, KEY_S, KEY_DOWN};
    uint32_t draw = 99;
    int goals = 0;
    for (int frame = 0; frame < 3000; ++frame) {
        if (frame % 10 == 0) {
            for (int k : keys) {
                draw = draw * 1103515245u + 12345u;
                key[k] = (draw >> 16) % 3 == 0;
            }
        }
        tickCount = tickCount.load() + 1.0 / (1 + frame % 4); // the frame rate wanders
        const FrameInput input = sampleFrameInput();
        const FrameOutcome outcome = playFrame(state, settings);
        ASSERT_NE(outcome, FrameQuit);
        markCapturingPlayers(alone);
        const StepEvents events =
            stepWorld(alone.world, SeatMoves{alone.controllers, input, nullptr, nullptr, &alone.capturesBalls},
                      motionScale);
        EXPECT_EQ(events.goal > 0, outcome == FrameGoal) << "frame " << frame;
        goals += events.goal > 0;
        ASSERT_EQ(alone.world.players.size(), state.world.players.size());
        for (size_t i = 0; i < state.world.players.size(); ++i)
            expectSameBody(alone.world.players[i], state.world.players[i], frame);
        for (size_t b = 0; b < state.world.balls.size(); ++b)
            expectSameBody(alone.world.balls[b], state.world.balls[b], frame);
        EXPECT_EQ(alone.world.goalTallies, state.world.goalTallies);
        if (HasFailure()) return;
    }
    releaseAllKeys();
    EXPECT_GT(goals, 0); // the resets after goals were stepped too
}
