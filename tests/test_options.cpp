// The command line: one table of options, values checked, combinations that
// make no sense refused.
#include <gtest/gtest.h>

#include <vector>

#include "launcher/Options.h"

using namespace kickmere;

namespace {
// Takes the arguments by value, so putting the program name in front leaves the caller's list as
// it was. A test that passes no error string still hands the parser a valid one to write its
// reason into.
bool parse(std::vector<const char*> args, ProgramOptions* out, std::string* error = nullptr) {
    // Stands in for argv[0]: {"--goals", "3"} goes in as three arguments, with the options
    // starting at index 1.
    args.insert(args.begin(), "kickmere");
    std::string ignored;
    return parseProgramOptions(int(args.size()), args.data(), out, error ? error : &ignored);
}
} // namespace

TEST(Options, NoOptionsLeaveTheMatchAsTheDialogMakesIt) {
    ProgramOptions o;
    ASSERT_TRUE(parse({}, &o));
    EXPECT_FALSE(o.match.limits.any());
    EXPECT_TRUE(o.match.recordPath.empty());
    EXPECT_TRUE(o.replayPath.empty());
    EXPECT_FALSE(o.server);
    EXPECT_FALSE(o.match.headless);
}

TEST(Options, ValuesAreTakenAsGiven) {
    ProgramOptions o;
    ASSERT_TRUE(parse({"--goals", "3", "--minutes", "999", "--record", "match.kmr"}, &o));
    EXPECT_EQ(o.match.limits.goals, 3);
    EXPECT_EQ(o.match.limits.minutes, 999);
    EXPECT_EQ(o.match.recordPath, "match.kmr");
    ASSERT_TRUE(parse({"--server", "--session", "Cup Final", "--goals", "1"}, &o));
    EXPECT_TRUE(o.server);
    EXPECT_EQ(o.sessionName, "Cup Final");
    // The same o still holds server = true from the parse before, yet --replay must pass: what
    // counts as a forbidden combination is what this command line holds, not what the struct held
    // earlier.
    ASSERT_TRUE(parse({"--replay", "match.kmr"}, &o));
    EXPECT_EQ(o.replayPath, "match.kmr");
}

TEST(Options, BadCommandLinesAreRefusedWithAReason) {
    // 0 and 1000 lie just outside the goal range, and the twenty-digit minutes overflow even 64
    // bits.
    const std::vector<std::vector<const char*>> bad = {
        {"--goals"},
        {"--goals", "0"},
        {"--goals", "1000"},
        {"--goals", "2x"},
        {"--goals", ""},
        {"--minutes", "-1"},
        {"--minutes", "99999999999999999999"},
        {"--record", ""},
        {"--record", "a\nb"},
        {"--session", "Cup"},                       // without --server
        {"--replay", "m.kmr", "--goals", "1"},      // a replay takes nothing else
        {"--replay", "m.kmr", "--server"},
        {"--fast"},
        {"goals"},
    };
    for (const auto& args : bad) {
        ProgramOptions o;
        // No row passes 77, so a parser that stored "--goals 1" before refusing the --replay
        // beside it would be caught here.
        o.match.limits.goals = 77;
        std::string error;
        EXPECT_FALSE(parse(args, &o, &error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
        EXPECT_EQ(o.match.limits.goals, 77) << "left unchanged: " << args[0];
    }
}

TEST(Options, TheUsageNamesEveryOption) {
    const std::string usage = programUsage();
    for (const char* name : {"--goals N", "--minutes M", "--record FILE", "--replay FILE", "--server", "--session NAME"})
        EXPECT_NE(usage.find(name), std::string::npos) << name;
}
