#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "AllegroHeadless.h"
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
    EXPECT_EQ(currentWorld, &state.world);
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

TEST_F(MatchLoop, APauseLowersTheFrameRateForTheRestOfTheMatch) {
    start(noPlayers(0, true));
    playFrame(state, settings);
    tickCount = 1.0 + 40 * 5; // five seconds of ticks pass while paused
    playFrame(state, settings);
    EXPECT_NEAR(state.frameRate, 40 * 11 / 201.0, 1e-9);
    EXPECT_NEAR(motionScale, state.frameRate / 1.3, 1e-12);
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
