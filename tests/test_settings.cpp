// The settings kept from one start to the next: the file's text, the folder
// it lives in, and every way the file can fail to be of use.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "launcher/Settings.h"

namespace kickmere {
namespace {

// Saves settings to a real file, reads them back, and then damages, blocks or hides that file to
// check that loading gives a default KeptSettings and one line on standard error. Each
// SettingsTest gets a fresh temporary folder, and XDG_CONFIG_HOME points there before the test
// runs, so path() and writeFile reach the same file as loadSettings and saveSettings. The
// permission tests hand a check to asOrdinaryUser, which may run it in a forked child and brings
// back only a number. The limits test at the end touches no file.
KeptSettings changedSettings() {
    KeptSettings k;
    k.match.keypadSide = 2;
    k.match.keyboardSide = 0;
    k.match.mouseSide = 3;
    k.match.fieldShape = RoundFourGoals;
    k.match.ballCount = 3;
    k.match.minComputerPlayers = -3;
    k.match.continuousPlay = false;
    k.playerName = "Anna Lee";
    k.limits.goals = 5;
    k.limits.minutes = 999;
    k.provider = "UDP/IP over ENet";
    k.address = "10.0.0.2:4000";
    return k;
}

size_t linesIn(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

struct SettingsTest : ::testing::Test {
    std::string base;
    void SetUp() override {
        // mkdtemp writes the folder's name over the six X's, so this must be an array that can be
        // written to.
        char pattern[] = "/tmp/kickmere-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        // mkdtemp gives mode 0700. The child made by asOrdinaryUser must be able to pass through,
        // or its checks would fail here and not at the file under test.
        chmod(base.c_str(), 0755);
        setenv("XDG_CONFIG_HOME", base.c_str(), 1);
    }
    void TearDown() override { std::system(("rm -rf '" + base + "'").c_str()); }
    std::string path() const { return base + "/kickmere/settings"; }
    void writeFile(const std::string& text) {
        mkdir((base + "/kickmere").c_str(), 0755);
        // Any older text is cut off, and the stream closes at the end of the statement, so load
        // sees the whole text.
        std::ofstream(path()) << text;
    }
    // What loadSettings gives and says on standard error.
    KeptSettings load(std::string* said) {
        ::testing::internal::CaptureStderr();
        KeptSettings k = loadSettings();
        *said = ::testing::internal::GetCapturedStderr();
        return k;
    }
};

TEST_F(SettingsTest, WhatIsKeptIsReadBackAndReadsAsText) {
    ASSERT_TRUE(saveSettings(changedSettings()));
    std::string said;
    EXPECT_EQ(load(&said), changedSettings());
    EXPECT_EQ(said, "");
    std::ifstream in(path());
    std::stringstream text;
    text << in.rdbuf();
    // The newline is part of what is looked for, so goals = 50 would not pass for goals = 5.
    for (const char* line : {"field = round-4\n", "balls = 3\n", "player-name = Anna Lee\n", "goals = 5\n",
                             "continuous-play = no\n", "computer-players = -3\n"})
        EXPECT_NE(text.str().find(line), std::string::npos) << line;
}

TEST_F(SettingsTest, TheFolderFollowsXdgConfigHomeThenHome) {
    EXPECT_EQ(settingsFolder(), base + "/kickmere");
    setenv("XDG_CONFIG_HOME", "relative/folder", 1);
    setenv("HOME", "/home/anna", 1);
    EXPECT_EQ(settingsFolder(), "/home/anna/.config/kickmere");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(settingsFolder(), "/home/anna/.config/kickmere");
}

TEST_F(SettingsTest, AMissingFileIsAFirstStartAndSaysNothing) {
    std::string said;
    EXPECT_EQ(load(&said), KeptSettings());
    EXPECT_EQ(said, "");
}

TEST_F(SettingsTest, AHandEditedFileKeepsWhatItDoesNotName) {
    // A comment, spaces around a key, an empty line and an unknown key are all accepted without a
    // word.
    writeFile("# mine\n  balls=4  \n\nsome-later-setting = 7\n");
    std::string said;
    KeptSettings expected;
    expected.match.ballCount = 4;
    EXPECT_EQ(load(&said), expected);
    EXPECT_EQ(said, "");
}

TEST_F(SettingsTest, ADamagedFileGivesTheDefaultsAndOneLine) {
    const std::string damaged[] = {
        "balls = 3\nthis line is no setting\n",
        "balls = 9\n",
        "field = oval\n",
        "continuous-play = maybe\n",
        "goals = 1000\n",
        "minutes = -1\n",
        "keypad-side = 99999999999\n",
        "player-name = tab\there\n",
        std::string(70000, 'x'),
    };
    for (const std::string& text : damaged) {
        // The good line comes first: one bad line must drop it too, not just be passed over.
        writeFile("balls = 4\n" + text);
        std::string said;
        EXPECT_EQ(load(&said), KeptSettings()) << text.substr(0, 40);
        EXPECT_EQ(linesIn(said), 1u) << text.substr(0, 40);
        EXPECT_NE(said.find(path()), std::string::npos) << said;
    }
}

TEST_F(SettingsTest, TheDirectoryLastUsedIsKeptOnALineOfItsOwnAndAnUnusableOneIsRefused) {
    for (const char* directory : {"directory.example.org", "192.0.2.7:28800"}) {
        KeptSettings k = changedSettings();
        k.address.clear();
        k.directory = directory;
        ASSERT_TRUE(saveSettings(k));
        std::string said;
        EXPECT_EQ(load(&said).directory, directory);
        EXPECT_EQ(load(&said), k);
        // The newline in front ties the key to the start of a line.
        EXPECT_NE(settingsText(k).find(std::string("\ndirectory = ") + directory + "\n"), std::string::npos);
    }
    for (const char* bad : {"directory = two words\n", "directory = host:0\n", "directory = host:99999\n"}) {
        writeFile(std::string("balls = 4\n") + bad);
        std::string said;
        EXPECT_EQ(load(&said), KeptSettings()) << bad;
        EXPECT_EQ(linesIn(said), 1u) << bad;
    }
}

TEST_F(SettingsTest, AFolderWhereTheFileGoesGivesTheDefaultsAndOneLine) {
    mkdir((base + "/kickmere").c_str(), 0755);
    // Something is there but cannot be read as a file, which is no first start. Unlike file modes,
    // this stops root too.
    mkdir(path().c_str(), 0755);
    std::string said;
    EXPECT_EQ(load(&said), KeptSettings());
    EXPECT_EQ(linesIn(said), 1u);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(saveSettings(changedSettings()));
    EXPECT_EQ(linesIn(::testing::internal::GetCapturedStderr()), 1u);
}

// Permissions do not hold for root: the check then runs in a child that has
// given up root for the nobody account. The child's status is the count of
// what went wrong.
int asOrdinaryUser(int (*check)()) {
    if (geteuid() != 0) return check();
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: once the user is no longer root, setgid would be refused. 100 and
        // 101 lie outside the 0 to 3 that the checks return.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        // _exit skips the exit handlers and buffers copied from the parent.
        _exit(check());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// EXPECT failures in a forked child would be lost to the parent, so the result is a sum: 1 for
// wrong settings, 2 for a wrong line count, 3 for both.
int loadGivesDefaultsAndOneLine() {
    ::testing::internal::CaptureStderr();
    const KeptSettings k = loadSettings();
    const std::string said = ::testing::internal::GetCapturedStderr();
    return (k == KeptSettings() ? 0 : 1) + (linesIn(said) == 1 ? 0 : 2);
}

int saveFailsWithOneLine() {
    ::testing::internal::CaptureStderr();
    const bool saved = saveSettings(changedSettings());
    const std::string said = ::testing::internal::GetCapturedStderr();
    return (saved ? 1 : 0) + (linesIn(said) == 1 ? 0 : 2);
}

TEST_F(SettingsTest, AnUnreadableFileGivesTheDefaultsAndOneLine) {
    writeFile(settingsText(changedSettings()));
    chmod(path().c_str(), 0);
    EXPECT_EQ(asOrdinaryUser(loadGivesDefaultsAndOneLine), 0);
}

TEST_F(SettingsTest, AnUnwritableFolderKeepsNothingAndSaysSoInOneLine) {
    mkdir((base + "/kickmere").c_str(), 0555);
    // mkdir's mode is cut by the umask; chmod sets it exactly.
    chmod((base + "/kickmere").c_str(), 0555);
    EXPECT_EQ(asOrdinaryUser(saveFailsWithOneLine), 0);
    struct stat about {};
    EXPECT_NE(stat(path().c_str(), &about), 0);
}

TEST_F(SettingsTest, AMissingFolderIsMade) {
    setenv("XDG_CONFIG_HOME", (base + "/not/yet").c_str(), 1);
    ASSERT_TRUE(saveSettings(changedSettings()));
    std::string said;
    EXPECT_EQ(load(&said), changedSettings());
}

TEST(SettingsLimits, TheCommandLineWinsForItsRunOnly) {
    // In given, 0 means nothing was given: none leaves the kept 3 goals standing.
    const MatchLimits kept{3, 0}, none{0, 0}, given{7, 10};
    const MatchLimits run = limitsForRun(given, kept);
    EXPECT_EQ(run.goals, 7);
    EXPECT_EQ(run.minutes, 10);
    EXPECT_EQ(limitsForRun(none, kept).goals, 3);
    // Left as the command line set them, the kept limits stay.
    MatchLimits keep = limitsToKeep(run, given, kept);
    EXPECT_EQ(keep.goals, 3);
    EXPECT_EQ(keep.minutes, 0);
    // Changed in the window, the window's values are kept.
    keep = limitsToKeep(MatchLimits{4, 10}, given, kept);
    // Goals 4 differ from the given 7 and are kept; minutes still equal the given 10, so the old 0
    // stays.
    EXPECT_EQ(keep.goals, 4);
    EXPECT_EQ(keep.minutes, 0);
    EXPECT_EQ(limitsToKeep(MatchLimits{2, 5}, none, kept).minutes, 5);
}

} // namespace
} // namespace kickmere
