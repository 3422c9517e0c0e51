// The game's command line, and the lobby launcher handing it on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "match/PlayOptions.h"

namespace kickmere {
namespace {

// Each row gives the arguments, the three values expected in the options afterwards and the
// expected message, where an empty message means success. Values are checked after a failure too:
// "--mute --loud" reports the unknown option but leaves muted set, since it was read first.
TEST(PlayOptions, ReadsEachOptionAndNamesWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        int32_t scale;
        bool markers, muted;
        std::string error;
    };
    // The number must match in full and in form: "2x" is refused for its tail, and "00000000002"
    // although it would amount to 2.
    const Case cases[] = {
        {{}, 0, true, false, ""},
        {{"--scale", "1"}, 1, true, false, ""},
        {{"--scale", "3", "--no-markers", "--mute"}, 3, false, true, ""},
        {{"--mute", "--scale", "8"}, 8, true, true, ""},
        {{"--scale", "0"}, 0, true, false, "--scale needs a whole number from 1 to 8"},
        {{"--scale", "9"}, 0, true, false, "--scale needs a whole number from 1 to 8"},
        {{"--scale", "2x"}, 0, true, false, "--scale needs a whole number from 1 to 8"},
        {{"--scale", "-2"}, 0, true, false, "--scale needs a whole number from 1 to 8"},
        {{"--scale", "00000000002"}, 0, true, false, "--scale needs a whole number from 1 to 8"},
        {{"--scale"}, 0, true, false, "--scale needs a value"},
        {{"--mute", "--loud"}, 0, true, true, "unknown option --loud"},
        {{"scale"}, 0, true, false, "unknown option scale"},
    };
    for (const Case& c : cases) {
        // A fresh object for each row, so that nothing set by one row can satisfy the next.
        PlayOptions options;
        EXPECT_EQ(parsePlayOptions(c.args, options), c.error) << ::testing::PrintToString(c.args);
        EXPECT_EQ(options.scale, c.scale) << ::testing::PrintToString(c.args);
        EXPECT_EQ(options.markers, c.markers) << ::testing::PrintToString(c.args);
        EXPECT_EQ(options.muted, c.muted) << ::testing::PrintToString(c.args);
    }
}

// Runs kickmere-lobby with a stand-in for kickmere that writes down its
// arguments; returns the exit status and sets *received.
int runLobby(const std::string& arguments, std::string* received) {
    const std::string folder = "test_play_options.d";
    // Every call uses the same folder, so calls must not overlap; emptying it keeps an earlier
    // run's args file from being read as this one's.
    std::system(("rm -rf " + folder + " && mkdir " + folder).c_str());
    {
        // The inner block closes the script, which flushes it, before it is made executable and
        // run.
        std::ofstream stand(folder + "/game");
        // Brackets show where each argument ends: two arguments give [--scale][2], a joined one
        // would give [--scale 2].
        stand << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > " << folder << "/args\n";
    }
    std::system(("chmod +x " + folder + "/game").c_str());
    const std::string command = "KICKMERE_LOBBY_PROGRAM=" + folder + "/game ./kickmere-lobby " + arguments +
                                " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(folder + "/args");
    std::stringstream text;
    text << in.rdbuf();
    *received = text.str();
    // system() returns a wait status, not the exit code, so it has to be unpacked; -1 cannot be
    // mistaken for an exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LobbyLauncher, HandsTheGameItsOptionsAndRefusesBadOnes) {
    std::string received;
    EXPECT_EQ(runLobby("host --scale 2 --player ann --mute --no-markers", &received), 0);
    // The lobby keeps "host" and "--player ann" to itself and passes on the rest in order.
    EXPECT_EQ(received, "[--scale][2][--mute][--no-markers]");
    EXPECT_EQ(runLobby("join 127.0.0.1 --player ann", &received), 0);
    EXPECT_EQ(received, "");
    // A bad option stops the lobby launch before the game starts.
    EXPECT_EQ(runLobby("host --scale 12", &received), 64);
    EXPECT_EQ(received, "");
    // The valid --mute is not handed on either when a later option is wrong.
    EXPECT_EQ(runLobby("host --mute --scale", &received), 64);
    EXPECT_EQ(received, "");
}

} // namespace
} // namespace kickmere
