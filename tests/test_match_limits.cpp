// Matches that end by themselves: the goals each side scores, the goal and
// time limits, the result shown for a while and then the end, and the clock.
#include <gtest/gtest.h>

#include <thread>

#include "AllegroHeadless.h"
#include "WorldFixtures.h"
#include "match/Match.h"
#include "match/MatchSettings.h"
#include "render/Renderer.h"
#include "world/MatchLimits.h"

using namespace kickmere;

TEST(SideScores, AGoalCountsForTheLastTouchersSideAndOwnGoalsAsTheFieldAllows) {
    struct Case {
        FieldShape shape;
        int32_t toucherSide; // NONE: nobody touched the ball
        int32_t goalNumber;  // box goalNumber - 1 conceded
        std::vector<int32_t> scored;
    };
    // The scored lists have an entry for each side that plays, not for each goal: three goals
    // still give four entries.
    const Case cases[] = {
        {Rectangular, 0, 2, {1, 0}},                     // side 1 scores into side 2's box
        {Rectangular, 1, 2, {1, 0}},                     // an own goal counts for the other side
        {Rectangular, NONE, 1, {0, 1}},                  // untouched: the other side
        {RoundFourGoals, 2, 1, {0, 0, 1, 0}},            // the scorer's side
        {RoundFourGoals, 0, 1, {0, 0, 0, 0}},            // an own goal counts for nobody
        {RoundThreeGoals, 3, 2, {0, 0, 0, 1}},           // the goal-less side can score
        {RoundThreeGoals, NONE, 3, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        World world = fixtures::matchWorldOf(8, 1, c.shape);
        int32_t toucher = NONE;
        // Finds a player of the wanted side; for NONE the loop never runs, and the ball counts as
        // untouched.
        for (int32_t i = 0; i < world.playerCount() && c.toucherSide != NONE; ++i)
            if (world.players[i].side == c.toucherSide) toucher = i;
        world.lastToucher[0] = toucher;
        SideScores scores;
        // start gives each playing side its zero entry, so it has to come before book.
        scores.start(playingSides(world));
        scores.book(world, 0, c.goalNumber);
        EXPECT_EQ(scores.scored, c.scored) << c.shape << " " << c.toucherSide << " " << c.goalNumber;
    }
}

TEST(SideScores, AMachineTakingOverFollowsTheTalliesWhereTheySayWhoScored) {
    World rectangle = fixtures::matchWorldOf(8, 1, Rectangular);
    rectangle.goalTallies[0] = 2; // side 1 conceded two, side 2 one
    rectangle.goalTallies[1] = 1;
    SideScores scores;
    scores.start(playingSides(rectangle));
    scores.followTallies(rectangle);
    // With two sides, what one concedes the other has scored, so tallies of 2 and 1 become scores
    // of 1 and 2.
    EXPECT_EQ(scores.scored, (std::vector<int32_t>{1, 2}));
    World round = fixtures::matchWorldOf(8, 1, RoundFourGoals);
    // With four goals a tally tells who conceded but not who scored. The three goals are therefore
    // given to nobody, and the one already booked for the third side stays.
    round.goalTallies[0] = 3;
    scores.start(playingSides(round));
    scores.scored[2] = 1;
    scores.followTallies(round);
    EXPECT_EQ(scores.scored, (std::vector<int32_t>{0, 0, 1, 0}));
}

TEST(MatchLimits, TimeLeftRoundsUpAndEndsAtTheLimit) {
    MatchLimits none;
    EXPECT_FALSE(none.any());
    // Without a limit no length of play is too long.
    EXPECT_FALSE(none.timeUp(1e9));
    MatchLimits two;
    two.minutes = 2;
    EXPECT_TRUE(two.any());
    EXPECT_EQ(two.secondsLeft(0), 120);
    EXPECT_EQ(two.secondsLeft(0.4), 120);
    // Half a second is left and shows as 1, so the clock reads 0 only once the time is really up.
    // Past the limit it stays at 0 instead of going negative.
    EXPECT_EQ(two.secondsLeft(119.5), 1);
    EXPECT_FALSE(two.timeUp(119.99));
    EXPECT_TRUE(two.timeUp(120));
    EXPECT_EQ(two.secondsLeft(130), 0);
}

namespace {
// Gives each test a fresh state on headless Allegro. The limits are left to the test, which sets
// them before it calls setUpMatch.
class Limits : public ::testing::Test {
protected:
    void SetUp() override {
        startHeadlessAllegro();
        // Keys, ticks and the close request are globals, so a key pressed by one test would
        // otherwise still be held in the next.
        releaseAllKeys();
        tickCount = 1.0;
        closeRequested = false;
        settings = MatchSettings::dialogDefaults();
        settings.minComputerPlayers = 0;
        settings.keypadSide = settings.keyboardSide = 0;
        settings.networked = false;
        // Does nothing, because these tests move tickCount themselves.
        state.installTickHook = [] {};
    }
    void TearDown() override {
        // Runs even when an ASSERT has left the test early, so the match is still finished.
        finishMatch(state);
    }
    // Ball 0 rolls into side 2's goal (box 1) this frame.
    void shootIntoBox1() {
        // Writes into the world that setUpMatch prepares, so call it afterwards, and again for
        // each further goal.
        Ball& b = state.world.balls[0];
        b.x = 142.5, b.y = 556, b.heading = 180, b.speed = 100;
    }
    MatchSettings settings;
    MatchState state;
};
} // namespace

TEST_F(Limits, WithoutLimitsGoalsAndTimeNeverEndTheMatch) {
    setUpMatch(state, settings, nullptr);
    for (int g = 0; g < 5; ++g) {
        shootIntoBox1();
        EXPECT_EQ(playFrame(state, settings), FrameGoal);
    }
    // One hour of play at 40 ticks a second, or 144000 ticks after the start.
    tickCount = 1.0 + 40.0 * 3600;
    EXPECT_EQ(playFrame(state, settings), FrameComplete);
    EXPECT_FALSE(state.result.reached);
    EXPECT_EQ(state.overlay.secondsLeft, NO_CLOCK);
    EXPECT_TRUE(state.overlay.banner.empty());
}

TEST_F(Limits, TheGoalLimitShowsTheResultForThreeSecondsThenEndsTheMatch) {
    state.options.limits.goals = 2;
    setUpMatch(state, settings, nullptr);
    shootIntoBox1();
    EXPECT_EQ(playFrame(state, settings), FrameGoal);
    EXPECT_FALSE(state.result.reached);
    shootIntoBox1();
    // The deciding frame still reports the goal. The end comes later, as FrameQuit, when the
    // result has been shown long enough.
    EXPECT_EQ(playFrame(state, settings), FrameGoal);
    ASSERT_TRUE(state.result.reached);
    EXPECT_EQ(state.result.scored, (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(state.overlay.banner,
              (std::vector<std::string>{"Match over", "Red wins 2-0"}));

    // While the result shows, nothing moves: the ball stays where it is.
    state.world.balls[0].speed = 100;
    const Ball before = state.world.balls[0];
    EXPECT_EQ(playFrame(state, settings), FrameComplete);
    EXPECT_EQ(state.world.balls[0].y, before.y);
    // Moves the start of the result back instead of waiting. At 2.9 seconds it still shows;
    // another 0.2 makes 3.1, past the three seconds. This wait runs from result.since and not from
    // tickCount, which stands still here.
    state.result.since -= std::chrono::milliseconds(2900);
    EXPECT_EQ(playFrame(state, settings), FrameComplete);
    state.result.since -= std::chrono::milliseconds(200);
    EXPECT_EQ(playFrame(state, settings), FrameQuit);
}

TEST_F(Limits, EscapeStillEndsTheMatchWhileTheResultShows) {
    state.options.limits.goals = 1;
    setUpMatch(state, settings, nullptr);
    shootIntoBox1();
    playFrame(state, settings);
    ASSERT_TRUE(state.result.reached);
    // No time is taken off result.since, so only the key can explain the quit.
    key[KEY_ESC] = TRUE;
    EXPECT_EQ(playFrame(state, settings), FrameQuit);
}

TEST_F(Limits, TheClockCountsPlayLeavingPausesOutAndTheTimeLimitEndsTheMatch) {
    state.options.limits.minutes = 1;
    setUpMatch(state, settings, nullptr);
    playFrame(state, settings);
    EXPECT_EQ(state.overlay.secondsLeft, 60);
    // 15.5 seconds played leave 44.5 of the 60, which round up to 45.
    tickCount = 1.0 + 40.0 * 15.5;
    playFrame(state, settings);
    EXPECT_EQ(state.overlay.secondsLeft, 45);
    // Twenty seconds pass in a pause: the clock does not count them.
    key[KEY_P] = TRUE;
    // playFrame does not return from the pause until a key ends it, so another thread has to press
    // Space. The short sleep lets the pause begin first. The ticks must jump before Space is
    // pressed, or the pause could end early and the twenty seconds would count as play.
    std::thread release([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        tickCount = tickCount.load() + 40.0 * 20;
        key[KEY_SPACE] = TRUE;
    });
    playFrame(state, settings);
    // Joined before the keys are released, so the thread cannot press Space afterwards.
    release.join();
    releaseAllKeys();
    EXPECT_EQ(state.overlay.secondsLeft, 45);
    EXPECT_FALSE(state.result.reached);
    // 15.5 and 44.5 seconds make exactly 60, and reaching the limit is enough to end the match.
    tickCount = tickCount.load() + 40.0 * 44.5;
    playFrame(state, settings);
    ASSERT_TRUE(state.result.reached);
    EXPECT_EQ(state.result.scored, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(state.overlay.secondsLeft, 0);
}

TEST_F(Limits, TheClockAndTheResultAreDrawnOnTheScreen) {
    // The banner's white text and the clock's cells, on the memory screen.
    state.options.limits.goals = 1;
    state.options.limits.minutes = 5;
    setUpMatch(state, settings, nullptr);
    // Clears what was recorded as displayed, so the text cells read below come from this frame.
    discardDisplayState();
    playFrame(state, settings);
    const std::vector<DisplayState::TextCell> withClock = displayState().textCells;
    ASSERT_FALSE(withClock.empty());
    EXPECT_GT(withClock.back().x, 250); // after the score line
    // Counts pure white pixels in the part of the screen where the banner appears. Other things
    // there may be white too, so only the growth over an earlier count says anything.
    auto whitePixels = [] {
        int count = 0;
        for (int y = 80; y < 220; ++y)
            for (int x = 150; x < 450; ++x) {
                const int c = getpixel(screen, x, y);
                count += getr(c) == 255 && getg(c) == 255 && getb(c) == 255;
            }
        return count;
    };
    const int before = whitePixels();
    shootIntoBox1();
    playFrame(state, settings);
    ASSERT_TRUE(state.result.reached);
    // The margin of 100 keeps a few stray white pixels from passing for the banner's text.
    EXPECT_GT(whitePixels(), before + 100);
}

namespace kickmere {
namespace {

// With two sides the winner's goals come first, so 2 and 5 read as 5 to 2. With four sides the
// scores keep the order of the sides, and a shared top score is a draw even if others scored less.
TEST(MatchResult, NamesEachSideByItsColourWithTheWinnersGoalsFirst) {
    const struct {
        std::vector<int32_t> scored;
        const char* text;
    } cases[] = {
        {{2, 0}, "Red wins 2\u20130"},
        {{2, 5}, "Blue wins 5\u20132"},
        {{2, 2}, "Draw 2\u20132"},
        {{1, 3, 0, 0}, "Blue wins: Red 1, Blue 3, Magenta 0, Cyan 0"},
        {{1, 1, 0, 0}, "Draw: Red 1, Blue 1, Magenta 0, Cyan 0"},
    };
    // The dash is passed in by the caller; resultLines, used for the banner, writes a plain
    // hyphen.
    for (const auto& c : cases) EXPECT_EQ(resultText(c.scored, TEXT_DASH), c.text);
    EXPECT_EQ(resultLines({2, 5}), (std::vector<std::string>{"Match over", "Blue wins 5-2"}));
    // More than two sides get a line each, and a single goal is written without the plural.
    EXPECT_EQ(resultLines({0, 1, 0, 0}),
              (std::vector<std::string>{"Match over", "Blue wins", "Red: 0 goals", "Blue: 1 goal", "Magenta: 0 goals",
                                        "Cyan: 0 goals"}));
}

} // namespace
} // namespace kickmere
