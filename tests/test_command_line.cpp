// kickmere's command line and the frame limit it sets.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/CommandLine.h"

using namespace kickmere;

namespace {

// Everything one call of the parser gives back, kept together so that a test can look at the
// result, the options and the error text of the same command line.
struct Parsed {
    CommandLineResult result;
    GameOptions options;
    std::string error;
};

// Takes the words by value, so putting the program name in front leaves the caller's list as it
// was, and joined() later shows only the words of the case.
Parsed parse(std::vector<const char*> words) {
    words.insert(words.begin(), "kickmere");
    Parsed p;
    // The count includes the program name, as main's argc does. No null pointer follows the last
    // word, though, so the parser has to stop at the count. The options start fresh for each call,
    // which is why a field no word has set shows its default.
    p.result = parseCommandLine(static_cast<int>(words.size()), words.data(), p.options, p.error);
    return p;
}

// The words as a failure message shows them.
std::string joined(const std::vector<const char*>& words) {
    std::string text;
    for (const char* w : words) text += std::string(w) + " ";
    return text;
}

} // namespace

TEST(CommandLine, WithoutOptionsTheGameRunsFlatOut) {
    Parsed p = parse({});
    EXPECT_EQ(p.result, CommandLineRun);
    // 0 stands for no limit, so it is both the default and a value that can be given.
    EXPECT_EQ(p.options.maxFps, 0);
}

TEST(CommandLine, MaxFpsTakesAWholeNumberInRange) {
    struct Case {
        std::vector<const char*> words;
        CommandLineResult result;
        // For a refused line this is the default of 0.
        int32_t maxFps;
    } cases[] = {
        {{"--max-fps", "200"}, CommandLineRun, 200},
        {{"--max-fps=60"}, CommandLineRun, 60},
        {{"--max-fps", "0"}, CommandLineRun, 0},
        {{"--max-fps", "10000"}, CommandLineRun, 10000},
        {{"--max-fps", "30", "--max-fps", "90"}, CommandLineRun, 90}, // the last one holds
        {{"--max-fps", "10001"}, CommandLineBad, 0},
        {{"--max-fps", "-5"}, CommandLineBad, 0},
        {{"--max-fps", "+5"}, CommandLineBad, 0},
        {{"--max-fps", " 5"}, CommandLineBad, 0},
        {{"--max-fps", "5x"}, CommandLineBad, 0},
        {{"--max-fps", "2.5"}, CommandLineBad, 0},
        {{"--max-fps", ""}, CommandLineBad, 0},
        {{"--max-fps="}, CommandLineBad, 0},
        {{"--max-fps", "99999999999999999999"}, CommandLineBad, 0},
        {{"--max-fps"}, CommandLineBad, 0},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.words);
        const std::string shown = joined(c.words);
        EXPECT_EQ(p.result, c.result) << shown;
        // Compared for refused lines too: 10001 must leave the limit at 0, neither stored nor cut
        // down to 10000.
        EXPECT_EQ(p.options.maxFps, c.maxFps) << shown;
        if (c.result == CommandLineBad) {
            EXPECT_NE(p.error.find("--max-fps"), std::string::npos) << p.error;
        }
    }
}

TEST(CommandLine, WindowScaleMarkersAndSound) {
    struct Case {
        std::vector<const char*> words;
        CommandLineResult result;
        // 0 is what the options hold when no scale was given. It cannot be asked for: the accepted
        // values run from 1 to 8.
        int32_t scale;
        bool markers, muted;
    } cases[] = {
        {{}, CommandLineRun, 0, true, false},
        {{"--scale", "1", "--no-markers", "--mute"}, CommandLineRun, 1, false, true},
        {{"--scale=3"}, CommandLineRun, 3, true, false},
        {{"--scale", "8", "--mute"}, CommandLineRun, 8, true, true},
        {{"--scale", "0"}, CommandLineBad, 0, true, false},
        {{"--scale", "9"}, CommandLineBad, 0, true, false},
        {{"--scale", "2x"}, CommandLineBad, 0, true, false},
        {{"--scale"}, CommandLineBad, 0, true, false},
        {{"--mute=yes"}, CommandLineBad, 0, true, false},
        {{"--no-markers=1"}, CommandLineBad, 0, true, false},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.words);
        const std::string shown = joined(c.words);
        EXPECT_EQ(p.result, c.result) << shown;
        // The other columns of a refused row are only fillers; what the options hold after a
        // refusal is left open here.
        if (c.result != CommandLineRun) continue;
        EXPECT_EQ(p.options.scale, c.scale) << shown;
        EXPECT_EQ(p.options.markers, c.markers) << shown;
        // One switch governs both fields: --no-markers turns the banners off along with the
        // markers, so one column serves for the two.
        EXPECT_EQ(p.options.banners, c.markers) << shown;
        EXPECT_EQ(p.options.muted, c.muted) << shown;
    }
    for (const char* option : {"--scale N", "--no-markers", "--mute"})
        EXPECT_NE(commandLineUsage().find(option), std::string::npos) << option;
}

TEST(CommandLine, UnknownWordsAndHelpStopTheRun) {
    // A good option in front does not save the line; the unknown word after it still refuses the
    // whole, and the error has to quote that word.
    Parsed unknown = parse({"--max-fps", "50", "--frobnicate"});
    EXPECT_EQ(unknown.result, CommandLineBad);
    EXPECT_NE(unknown.error.find("--frobnicate"), std::string::npos);
    EXPECT_EQ(parse({"stray"}).result, CommandLineBad);
    EXPECT_EQ(parse({"--help"}).result, CommandLineHelp);
    EXPECT_EQ(parse({"-h"}).result, CommandLineHelp);
    EXPECT_EQ(parse({"--version"}).result, CommandLineVersion);
    // --version answers although an unknown word follows it, where the same word after --max-fps
    // 50 gives a refusal.
    EXPECT_EQ(parse({"--goals", "3", "--version", "--frobnicate"}).result, CommandLineVersion);
    EXPECT_NE(commandLineUsage().find("--max-fps N"), std::string::npos);
    EXPECT_NE(commandLineUsage().find("--version"), std::string::npos);
}

TEST(CommandLine, LimitsRecordingReplayAndTheServerAreTakenAsGiven) {
    Parsed p = parse({});
    EXPECT_FALSE(p.options.limits.any());
    EXPECT_TRUE(p.options.recordPath.empty());
    EXPECT_TRUE(p.options.replayPath.empty());
    EXPECT_FALSE(p.options.server);
    EXPECT_FALSE(p.options.headless);
    // Both spellings, the value as the next word and after an equals sign, may be mixed in one
    // line.
    p = parse({"--goals", "3", "--minutes=999", "--record", "match.kmr"});
    // Stops here on a refusal, with the parser's reason shown, since the fields below would then
    // mean little.
    ASSERT_EQ(p.result, CommandLineRun) << p.error;
    EXPECT_EQ(p.options.limits.goals, 3);
    EXPECT_EQ(p.options.limits.minutes, 999);
    EXPECT_EQ(p.options.recordPath, "match.kmr");
    p = parse({"--server", "--session", "Cup Final", "--goals", "1"});
    ASSERT_EQ(p.result, CommandLineRun) << p.error;
    EXPECT_TRUE(p.options.server);
    // The name arrives as a single word and keeps its space.
    EXPECT_EQ(p.options.sessionName, "Cup Final");
    EXPECT_EQ(p.options.seats, 0); // as the classic game: INITIAL_FREE_SEATS
    p = parse({"--server", "--seats", "8"});
    ASSERT_EQ(p.result, CommandLineRun) << p.error;
    EXPECT_EQ(p.options.seats, 8);
    // Seats are accepted without --server, unlike a session name. The result is not looked at, but
    // a refusal that left the default of 0 would still fail the comparison. 1 and 30 are the ends
    // of the range.
    EXPECT_EQ(parse({"--seats=30"}).options.seats, 30);
    EXPECT_EQ(parse({"--seats", "1"}).options.seats, 1);
    // A frame limit may go with a replay, while goals, the server and recording may not.
    p = parse({"--replay", "match.kmr", "--max-fps", "60"});
    ASSERT_EQ(p.result, CommandLineRun) << p.error;
    EXPECT_EQ(p.options.replayPath, "match.kmr");
}

TEST(CommandLine, BadLimitsPathsAndCombinationsAreRefusedWithAReason) {
    const std::vector<std::vector<const char*>> bad = {
        {"--goals"},
        {"--goals", "0"},
        {"--goals", "1000"},
        {"--goals", "2x"},
        {"--minutes", "-1"},
        {"--minutes", "99999999999999999999"},
        {"--record", ""},
        {"--record", "a\nb"},
        {"--session", "Cup"},                  // without --server
        {"--session", ""},
        {"--server", "yes"},
        {"--server=yes"},
        {"--replay", "m.kmr", "--goals", "1"}, // a replay plays what was recorded
        {"--replay", "m.kmr", "--server"},
        {"--replay", "m.kmr", "--record", "n.kmr"},
        {"--seats", "0"},
        {"--seats", "31"},
        {"--seats"},
    };
    for (const auto& words : bad) {
        Parsed p = parse(words);
        // Only the first word is shown, so a row in the list must never be empty.
        EXPECT_EQ(p.result, CommandLineBad) << words[0];
        EXPECT_FALSE(p.error.empty()) << words[0];
    }
    const std::string usage = commandLineUsage();
    for (const char* name : {"--goals N", "--minutes M", "--record FILE", "--replay FILE", "--server", "--session NAME", "--seats N"})
        EXPECT_NE(usage.find(name), std::string::npos) << name;
}

TEST(FramePacer, WithoutALimitNoFrameWaits) {
    FramePacer pacer;
    // The same moment is passed twice below. With a limit the second frame would be put off by a
    // period; without one both get back the time they came with.
    const auto t = FramePacer::Clock::now();
    EXPECT_FALSE(pacer.limited());
    EXPECT_EQ(pacer.startOfFrame(t), t);
    EXPECT_EQ(pacer.startOfFrame(t), t);
}

TEST(FramePacer, FramesStartOnePeriodApart) {
    using std::chrono::milliseconds;
    FramePacer pacer;
    pacer.maxFps = 200;
    // 1000 ms shared among 200 frames gives 5 ms each.
    EXPECT_EQ(pacer.period(), milliseconds(5));
    // A made-up time: the pacer only calculates with the moments it is handed, so the expected
    // values are exact and nothing here sleeps.
    const auto t0 = FramePacer::Clock::time_point{} + std::chrono::seconds(100);
    // The first frame starts at once and fixes the schedule: the next turns are at 5, 10, 15 and
    // 20 ms after t0.
    EXPECT_EQ(pacer.startOfFrame(t0), t0);
    // Quick frames wait for their turn; the schedule does not drift.
    EXPECT_EQ(pacer.startOfFrame(t0 + milliseconds(1)), t0 + milliseconds(5));
    // Counted from the turn at 5 ms, not from the moment of asking, which would give 11.
    EXPECT_EQ(pacer.startOfFrame(t0 + milliseconds(6)), t0 + milliseconds(10));
    // A frame a little late starts at once and the next keeps the schedule.
    EXPECT_EQ(pacer.startOfFrame(t0 + milliseconds(17)), t0 + milliseconds(17));
    // The frame at 17 ms used the turn due at 15, so the next comes at 20 and not at 22.
    EXPECT_EQ(pacer.startOfFrame(t0 + milliseconds(18)), t0 + milliseconds(20));
}

TEST(FramePacer, AStallIsNotMadeUpWithABurstOfFrames) {
    using std::chrono::milliseconds;
    FramePacer pacer;
    pacer.maxFps = 100;
    const auto t0 = FramePacer::Clock::time_point{} + std::chrono::seconds(100);
    // Called only to set the schedule going; the next turn is then at t0 + 10 ms.
    pacer.startOfFrame(t0);
    const auto late = t0 + milliseconds(500);
    // The turn was due 490 ms ago. If the schedule merely moved on by one period it would stand at
    // t0 + 20 ms, and frame after frame would start without waiting until it caught up.
    EXPECT_EQ(pacer.startOfFrame(late), late);
    EXPECT_EQ(pacer.startOfFrame(late + milliseconds(1)), late + milliseconds(10));
    // After a pause the schedule starts again from the first frame.
    pacer.restart();
    // Without the restart this frame would have to wait for the turn at late + 20 ms.
    const auto resumed = late + milliseconds(3);
    EXPECT_EQ(pacer.startOfFrame(resumed), resumed);
    EXPECT_EQ(pacer.startOfFrame(resumed), resumed + milliseconds(10));
}

TEST(CommandLine, NetRateTakesAWholeNumberInRange) {
    struct Case {
        std::vector<const char*> words;
        CommandLineResult result;
        // Compared only for accepted lines; a refused row merely fills it with the default.
        int32_t netRate;
    } cases[] = {
        {{}, CommandLineRun, DEFAULT_NET_RATE},
        {{"--net-rate", "0"}, CommandLineRun, 0}, // the classic exchange
        {{"--net-rate=30"}, CommandLineRun, 30},
        {{"--net-rate", "1000"}, CommandLineRun, 1000},
        {{"--net-rate", "1001"}, CommandLineBad, DEFAULT_NET_RATE},
        {{"--net-rate", "-1"}, CommandLineBad, DEFAULT_NET_RATE},
        {{"--net-rate", "6o"}, CommandLineBad, DEFAULT_NET_RATE},
        {{"--net-rate"}, CommandLineBad, DEFAULT_NET_RATE},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.words);
        const std::string shown = joined(c.words);
        EXPECT_EQ(p.result, c.result) << shown;
        if (c.result == CommandLineRun) {
            EXPECT_EQ(p.options.netRate, c.netRate) << shown;
        } else {
            // A refusal has to name the option, so that the player can tell which word was wrong.
            EXPECT_NE(p.error.find("--net-rate"), std::string::npos) << p.error;
        }
    }
}
