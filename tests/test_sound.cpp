// The match's sounds: how they are synthesised, and which of them a scripted
// run of frames makes heard, through the board's recording seam.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "AllegroHeadless.h"
#include "match/Input.h"
#include "match/Match.h"
#include "match/MatchSettings.h"
#include "sound/Sound.h"

namespace kickmere {
namespace {

TEST(SynthesisedSounds, EachIsShortLoudEnoughAndStartsAndEndsQuietly) {
    struct Case {
        SoundEffect effect;
        const char* name;
        double shortest, longest; // seconds
    };
    const Case cases[] = {{KickSound, "SOUND_KICK", 0.05, 0.2},
                          {HardKickSound, "SOUND_KICK_HARD", 0.08, 0.3},
                          {WallSound, "SOUND_WALL", 0.03, 0.15},
                          {GoalSound, "SOUND_GOAL", 0.6, 1.5}};
    std::set<std::string> names;
    for (const Case& c : cases) {
        const PcmSound sound = synthesiseSound(c.effect);
        EXPECT_EQ(sound.name, c.name);
        names.insert(sound.name);
        EXPECT_EQ(sound.frequency, SAMPLE_RATE);
        const double seconds = double(sound.values.size()) / SAMPLE_RATE;
        EXPECT_GE(seconds, c.shortest) << c.name;
        EXPECT_LE(seconds, c.longest) << c.name;
        int peak = 0;
        for (int16_t v : sound.values) peak = std::max(peak, std::abs(int(v)));
        EXPECT_GT(peak, 8000) << c.name << " is too quiet to hear";
        // A sound that starts or stops away from zero clicks.
        EXPECT_LT(std::abs(int(sound.values.front())), 300) << c.name;
        EXPECT_LT(std::abs(int(sound.values.back())), 300) << c.name;
        EXPECT_EQ(synthesiseSound(c.effect).values, sound.values) << c.name << " differs between builds";
    }
    EXPECT_EQ(names.size(), 4u);
    // The data file lists its objects in name order; the effects keep it.
    const std::vector<PcmSound> all = gameSounds();
    ASSERT_EQ(all.size(), size_t(SOUND_EFFECT_COUNT));
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].name, all[i].name);
}

// Frames of a standalone match with the cursor-key human as player 0, one
// ball and no computer players; every sound goes to `heard`.
class FrameSounds : public ::testing::Test {
protected:
    void SetUp() override {
        startHeadlessAllegro();
        releaseAllKeys();
        tickCount = 1.0;
        closeRequested = false;
        settings.keypadSide = 1;
        settings.keyboardSide = 0;
        settings.mouseSide = 0;
        settings.minComputerPlayers = 0;
        settings.ballCount = 1;
        settings.continuousPlay = true;
        settings.networked = false;
        state.installTickHook = [] {};
        setUpMatch(state, settings, nullptr);
        soundBoard().recording = &heard;
        // Keep the player away from the ball unless a case says otherwise.
        player().x = 40, player().y = 40;
    }
    void TearDown() override {
        soundBoard().recording = nullptr;
        releaseAllKeys();
    }
    Player& player() { return state.world.players[0]; }
    Ball& ball() { return state.world.balls[0]; }
    std::vector<SoundEffect> frame() {
        heard.clear();
        playFrame(state, settings);
        return heard;
    }
    // The player holding the ball in front of it, facing down the field.
    void holdBall() {
        player().x = 142.5, player().y = 200, player().facing = 180, player().heading = 180;
        ball().x = 142.5, ball().y = 214;
        player().heldBall = 0;
        player().holdTimer = 1;
    }
    MatchSettings settings;
    MatchState state;
    std::vector<SoundEffect> heard;
};

using Sounds = std::vector<SoundEffect>;

TEST_F(FrameSounds, AQuietFieldIsSilent) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(frame(), Sounds{});
}

TEST_F(FrameSounds, KicksSoundOnlyWhenABallIsKicked) {
    const int kick = allegroKeyOf(GameKey(state.controllers[0].kickKey));
    const int hardKick = allegroKeyOf(GameKey(state.controllers[0].hardKickKey));
    key[kick] = TRUE;
    EXPECT_EQ(frame(), Sounds{}) << "the kick key without a ball";
    holdBall();
    EXPECT_EQ(frame(), Sounds{KickSound});
    key[kick] = 0;
    holdBall();
    key[hardKick] = TRUE;
    // Within the repeat gap, but the hard kick is a sound of its own.
    EXPECT_EQ(frame(), Sounds{HardKickSound});
}

TEST_F(FrameSounds, ABallOffAWallKnocksOnceAndASlowOneMakesNoSound) {
    ball().x = 3, ball().y = 280, ball().heading = 270, ball().speed = 80;
    EXPECT_EQ(frame(), Sounds{WallSound});
    // Turned back, it moves away from the wall: no second knock.
    EXPECT_EQ(frame(), Sounds{});
    ball().x = 3, ball().heading = 270, ball().speed = 5;
    tickCount = 1000; // long after the first knock
    EXPECT_EQ(frame(), Sounds{});
}

TEST_F(FrameSounds, AWallThatKeepsTurningTheBallBackKnocksOncePerGap) {
    // Frames of 1/100 s of game time (a motion scale of 100): the gap of
    // 0.1 s is ten frames, so 25 frames knock three times.
    int knocks = 0;
    for (int i = 0; i < 25; ++i) {
        tickCount = 40 * state.frameCount / (100 * 1.3);
        ball().x = 3, ball().y = 280, ball().heading = 270, ball().speed = 80;
        for (SoundEffect e : frame()) knocks += e == WallSound;
    }
    EXPECT_EQ(knocks, 3);
}

TEST_F(FrameSounds, AGoalSoundsWithTheFrameThatScoresIt) {
    ball().x = 142.5, ball().y = 4, ball().heading = 0, ball().speed = 100;
    EXPECT_EQ(frame(), Sounds{GoalSound});
    EXPECT_EQ(state.world.goalTallies[0], 1);
    EXPECT_EQ(frame(), Sounds{});
}

} // namespace
} // namespace kickmere
