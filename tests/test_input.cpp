// The match's look at Allegro's keyboard and mouse: every key the game reads
// reaches the frame's input under its own name, and the mouse sampling hook
// turns sideways motion into the turn flags, but not the cursor's jump to a
// new screen.
#include <gtest/gtest.h>

#include "AllegroHeadless.h"
#include "match/Input.h"
#include "players/Controller.h"

namespace kickmere {
namespace {

TEST(FrameSampling, EachKeyOfTheGameIsReadFromItsOwnAllegroKey) {
    startHeadlessAllegro();
    releaseAllKeys();
    mouse_b = 0;
    EXPECT_EQ(allegroKeyOf(NoKey), 0);
    for (int32_t k = NoKey + 1; k < GAME_KEY_COUNT; ++k) {
        const GameKey gameKey = GameKey(k);
        SCOPED_TRACE(k);
        ASSERT_NE(allegroKeyOf(gameKey), 0);
        key[allegroKeyOf(gameKey)] = TRUE;
        const FrameInput in = sampleFrameInput();
        for (int32_t other = NoKey; other < GAME_KEY_COUNT; ++other) EXPECT_EQ(in.held(other), other == k) << other;
        key[allegroKeyOf(gameKey)] = 0;
    }
    // The key sets name the keys the players know them by.
    const Controller pad = Controller::keypadSet(), board = Controller::keyboardSet();
    EXPECT_EQ(allegroKeyOf(pad.forwardKey), KEY_UP);
    EXPECT_EQ(allegroKeyOf(pad.hardKickKey), KEY_PLUS_PAD);
    EXPECT_EQ(allegroKeyOf(board.kickKey), KEY_LCONTROL);
    EXPECT_EQ(allegroKeyOf(board.strafeLeftKey), KEY_Q);
    EXPECT_EQ(allegroKeyOf(PUSH_BACK_STOP_KEY), KEY_Q);
}

TEST(FrameSampling, MouseButtonsAndTurnFlagsAreTakenAsTheyStand) {
    startHeadlessAllegro();
    releaseAllKeys();
    mouse_b = 3;
    mouseTurnRight = 1;
    mouseTurnLeft = 0;
    FrameInput in = sampleFrameInput();
    EXPECT_EQ(in.mouseButtons, 3);
    EXPECT_TRUE(in.mouseTurnRight);
    EXPECT_FALSE(in.mouseTurnLeft);
    mouse_b = 0;
    mouseTurnRight = 0;
    in = sampleFrameInput();
    EXPECT_EQ(in.mouseButtons, 0);
    EXPECT_FALSE(in.mouseTurnRight);
}

TEST(MouseSampling, TurnsOnlyForMoreThanTwelvePixels) {
    startHeadlessAllegro();
    // Without a mouse driver the hook leaves the cursor where the test put it.
    lastMouseX = -1;
    mouseTurnRight = 1;
    mouseTurnLeft = 1;
    mouse_x = 100;
    mouseSampleHook();
    EXPECT_EQ(mouseTurnRight, 1) << "the first sample only records the cursor";
    EXPECT_EQ(mouseTurnLeft, 1);
    EXPECT_EQ(lastMouseX, 100);

    struct Step {
        int to;
        int right, left;
    };
    const Step steps[] = {
        {112, 0, 0}, // 12 to the right
        {125, 1, 0}, // 13 to the right
        {125, 0, 0}, // still
        {113, 0, 0}, // 12 to the left
        {100, 0, 1}, // 13 to the left
        {150, 1, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.to);
        mouse_x = s.to;
        mouseSampleHook();
        EXPECT_EQ(mouseTurnRight, s.right);
        EXPECT_EQ(mouseTurnLeft, s.left);
        EXPECT_EQ(lastMouseX, s.to);
    }
    lastMouseX = -1;
    mouseTurnRight = 0;
    mouseTurnLeft = 0;
}

TEST(MouseSampling, TheJumpToANewScreenTurnsNothingButTheMotionAfterItDoes) {
    startHeadlessAllegro();
    lastMouseX = 100;
    mouse_x = 100;
    holdMouseSampling();
    // While the screen is made, the cursor lands elsewhere.
    mouse_x = 700;
    mouseTurnRight = 1;
    mouseSampleHook();
    EXPECT_EQ(mouseTurnRight, 0) << "no turn goes on while the screen is made";
    EXPECT_EQ(lastMouseX, 100) << "a held sampler takes no place";

    resumeMouseSampling();
    for (int32_t i = 0; i < MOUSE_SETTLE_SAMPLES; ++i) {
        mouse_x = 700 + 300 * i; // the window manager still moves it about
        mouseSampleHook();
        EXPECT_EQ(mouseTurnRight, 0);
        EXPECT_EQ(mouseTurnLeft, 0);
        EXPECT_EQ(lastMouseX, mouse_x);
    }
    mouse_x += 13;
    mouseSampleHook();
    EXPECT_EQ(mouseTurnRight, 1) << "the player's own motion turns again";
    mouse_x -= 13;
    mouseSampleHook();
    EXPECT_EQ(mouseTurnLeft, 1);
    lastMouseX = -1;
    mouseTurnRight = 0;
    mouseTurnLeft = 0;
}

} // namespace
} // namespace kickmere
