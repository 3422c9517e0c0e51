// The replay file: written as a match is played, read back bounded and
// checked; a recorded match replays to the same final state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "AllegroHeadless.h"
#include "WorldFixtures.h"
#include "match/Match.h"
#include "match/MatchSettings.h"
#include "match/Replay.h"
#include "replay/ReplayFile.h"

using namespace kickmere;

namespace {
// ctest runs each case in a process of its own, several at once: each
// process writes files of its own, and takes them away again.
std::string tempPath(const char* name) { return ::testing::TempDir() + std::to_string(getpid()) + "_" + name; }

// The path is made when the object is, and the destructor removes the file however the test ends,
// also when a failed ASSERT returns early. The tests declare it before their writer or match
// state, so it is destroyed after them. Copying is deleted because two owners would remove the
// same path.
struct TempFile {
    std::string path;
    explicit TempFile(const char* name) : path(tempPath(name)) {}
    ~TempFile() { std::remove(path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
};

// A file that cannot be opened gives an empty vector, not an error, so a failed write shows up
// later as a replay that cannot be read.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A small replay: two frames of a default world and a result.
std::vector<uint8_t> smallReplay() {
    const TempFile file("small.kmr");
    const std::string& path = file.path;
    World world = fixtures::defaultMatchWorld();
    ReplayWriter writer;
    MatchLimits limits;
    limits.goals = 3;
    // EXPECT and not ASSERT, because ASSERT returns without a value and so compiles only in void
    // functions.
    EXPECT_TRUE(writer.open(path, JoinTerms{2, 0, 6, 4, 2, 1, Rectangular}, limits));
    writer.frame(0, encodeSnapshotWith(world, 0));
    // Changed between the two frames, so that only the second holds x 99 and the tally of 3, and
    // reading the wrong frame back cannot pass.
    world.players[3].x = 99;
    world.goalTallies[1] = 3;
    writer.frame(40, encodeSnapshotWith(world, 0));
    writer.result({3, 0});
    writer.close();
    // The bytes are read after close and before the TempFile is destroyed, so callers get a whole
    // replay in memory and no file stays behind.
    return fileBytes(path);
}

// Low byte first, as the file holds its words: 1000 is 0x03E8 and is stored as E8 03. There is no
// bounds check, so at + 1 must lie inside b.
void putU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

constexpr size_t TERMS_AT = 12;                   // after magic, version and term count
// 12 + 18 = 30, so a file of 30 bytes has all its terms and no record yet.
constexpr size_t FIRST_RECORD_AT = TERMS_AT + 18; // nine words of terms
} // namespace

TEST(ReplayFile, WhatIsWrittenIsReadBack) {
    Replay replay;
    const std::vector<uint8_t> bytes = smallReplay();
    ASSERT_TRUE(readReplay(bytes.data(), bytes.size(), &replay));
    // A true return only says that the replay is usable. A damaged one can be usable too, with
    // problem set, so both are checked.
    EXPECT_TRUE(replay.problem.empty()) << replay.problem;
    EXPECT_TRUE(replay.closed);
    EXPECT_EQ(replay.terms.hostHumans, 2);
    EXPECT_EQ(replay.terms.minComputerPlayers, 6);
    EXPECT_EQ(replay.terms.shape, Rectangular);
    EXPECT_EQ(replay.limits.goals, 3);
    EXPECT_EQ(replay.limits.minutes, 0);
    ASSERT_EQ(replay.frames.size(), 2u);
    EXPECT_EQ(replay.frames[1].ms, 40u);
    const GameMessage last = replay.snapshot(1);
    EXPECT_EQ(last.size(), snapshotLength(8, 2));
    // Six words come before the players and each player has three, x being the second: 6 + 9 + 1
    // is word 16.
    EXPECT_EQ(last[6 + 3 * 3 + 1], 99); // player 3's x
    EXPECT_EQ(replay.result, (std::vector<int32_t>{3, 0}));
}

TEST(ReplayFile, FramesCloserThanTheRecordingIntervalAreLeftOutUnlessForced) {
    const TempFile file("interval.kmr");
    const std::string& path = file.path;
    World world = fixtures::matchWorldOf(2, 1, Rectangular);
    ReplayWriter writer;
    ASSERT_TRUE(writer.open(path, JoinTerms{}, MatchLimits()));
    // The interval of 10 ms runs from the last frame kept, not the last one offered. After 0, the
    // frames at 3 and 9 are dropped and 10 is kept though 9 came just before it; 15 is 5 ms on and
    // dropped, 25 is kept.
    for (uint32_t ms : {0u, 3u, 9u, 10u, 15u, 25u}) writer.frame(ms, encodeSnapshotWith(world, 0));
    // Only 1 ms after the frame at 25, so it gets in by force alone.
    writer.frame(26, encodeSnapshotWith(world, 0), true);
    writer.close();
    Replay replay;
    ASSERT_TRUE(readReplayFile(path.c_str(), &replay));
    std::vector<uint32_t> times;
    for (const ReplayFrame& f : replay.frames) times.push_back(f.ms);
    EXPECT_EQ(times, (std::vector<uint32_t>{0, 10, 25, 26}));
}

TEST(ReplayFile, TheWriterSaysBeforehandWhichFramesItKeeps) {
    const TempFile file("keeps.kmr");
    const std::string& path = file.path;
    World world = fixtures::matchWorldOf(2, 1, Rectangular);
    ReplayWriter writer;
    EXPECT_FALSE(writer.keeps(0, true)); // nothing is kept before the file is open
    ASSERT_TRUE(writer.open(path, JoinTerms{}, MatchLimits()));
    EXPECT_TRUE(writer.keeps(50));
    writer.frame(50, encodeSnapshotWith(world, 0));
    EXPECT_FALSE(writer.keeps(50));
    // 59 is 9 ms after the frame kept at 50, and 60 below is the first time that is far enough on.
    EXPECT_FALSE(writer.keeps(59));
    EXPECT_FALSE(writer.keeps(20)); // a time that falls back counts as the last frame's
    EXPECT_TRUE(writer.keeps(20, true));
    EXPECT_TRUE(writer.keeps(60));
    writer.close();
    // Force overrides the interval but not a closed file.
    EXPECT_FALSE(writer.keeps(100, true));
}

TEST(ReplayFile, ACutFileKeepsTheWholeFramesBeforeTheCutAtEveryLength) {
    const std::vector<uint8_t> whole = smallReplay();
    for (size_t length = 0; length < whole.size(); ++length) {
        Replay replay;
        // The buffer still holds the bytes past the cut, so length alone tells the reader where to
        // stop.
        const bool usable = readReplay(whole.data(), length, &replay);
        // From 30 bytes on the terms are whole and the replay is usable, even with no frames at
        // all.
        EXPECT_EQ(usable, length >= FIRST_RECORD_AT) << length;
        // Even a file short of just its last byte must report a problem and count as not closed.
        EXPECT_FALSE(replay.problem.empty()) << length;
        EXPECT_FALSE(replay.closed) << length;
        EXPECT_LE(replay.frames.size(), 2u);
        for (size_t i = 0; i < replay.frames.size(); ++i)
            EXPECT_EQ(replay.snapshot(i).size(), snapshotLength(8, 2)) << length;
    }
}

TEST(ReplayFile, DamageIsFoundAndSaid) {
    const std::vector<uint8_t> whole = smallReplay();
    // A frame record opens with seven bytes: its kind at 0, its time from 1 and its word count
    // from 5. The words follow from 7, two bytes each, so this skips the whole first frame.
    const size_t secondFrameAt = FIRST_RECORD_AT + 7 + 2 * snapshotLength(8, 2);
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas that capture nothing, so the second frame's
        // offset is passed as an argument.
        void (*damage)(std::vector<uint8_t>& b, size_t secondFrame);
        bool usable;
        size_t framesKept;
    };
    // Damage in the header or terms makes the file unusable; damage in a later record costs that
    // record and keeps the frames before it. For time going backwards, the first frame's time of 0
    // becomes 200, so the second, at 40, is refused and one frame is left.
    const Case cases[] = {
        {"not a replay", [](std::vector<uint8_t>& b, size_t) { b[0] = 'X'; }, false, 0},
        {"a newer version", [](std::vector<uint8_t>& b, size_t) { putU16(b, 8, 2); }, false, 0},
        {"another term count", [](std::vector<uint8_t>& b, size_t) { putU16(b, 10, 8); }, false, 0},
        {"a goal limit out of range", [](std::vector<uint8_t>& b, size_t) { putU16(b, TERMS_AT + 14, 1000); }, false,
         0},
        {"time going backwards", [](std::vector<uint8_t>& b, size_t) { b[FIRST_RECORD_AT + 1] = 200; }, true, 1},
        {"a frame's word count off by one", [](std::vector<uint8_t>& b, size_t at) { b[at + 5] -= 1; }, true, 1},
        {"a frame that is not a snapshot", [](std::vector<uint8_t>& b, size_t at) { putU16(b, at + 7, 3333); },
         true, 1},
        {"an unknown record", [](std::vector<uint8_t>& b, size_t at) { b[at] = 9; }, true, 1},
        {"bytes after the end", [](std::vector<uint8_t>& b, size_t) { b.push_back(0); }, true, 2},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy, so that no damage carries over to the next.
        std::vector<uint8_t> bytes = whole;
        c.damage(bytes, secondFrameAt);
        Replay replay;
        EXPECT_EQ(readReplay(bytes.data(), bytes.size(), &replay), c.usable) << c.what;
        EXPECT_FALSE(replay.problem.empty()) << c.what;
        EXPECT_EQ(replay.frames.size(), c.framesKept) << c.what;
    }
}

TEST(ReplayFile, AFileThatCannotBeWrittenRecordsNothingAndHarmsNothing) {
    ReplayWriter writer;
    EXPECT_FALSE(writer.open(::testing::TempDir(), JoinTerms{}, MatchLimits())); // a folder
    EXPECT_FALSE(writer.recording());
    World world = fixtures::defaultMatchWorld();
    // After a failed open these calls must do nothing, so a caller may go on playing without
    // asking whether a file is open.
    writer.frame(0, encodeSnapshotWith(world, 0));
    writer.result({1, 0});
    writer.close();
    EXPECT_FALSE(writer.recording());
}

TEST(ReplayFile, AMissingFileOrOneTooLargeIsRefused) {
    Replay replay;
    EXPECT_FALSE(readReplayFile(tempPath("no-such-replay.kmr").c_str(), &replay));
    EXPECT_NE(replay.problem.find("cannot open"), std::string::npos);
    // One byte over the limit. A buffer of zeros could be refused for other reasons too, so the
    // word "larger" shows that the size was the cause.
    std::vector<uint8_t> huge(MAX_REPLAY_BYTES + 1, 0);
    EXPECT_FALSE(readReplay(huge.data(), huge.size(), &replay));
    EXPECT_NE(replay.problem.find("larger"), std::string::npos);
}

TEST(ReplayFile, ARecordedMatchReplaysToTheSameFinalState) {
    startHeadlessAllegro();
    // Keys, clock and close request are shared by the whole process, so they are set to a known
    // start before the match.
    releaseAllKeys();
    tickCount = 1.0;
    closeRequested = false;
    const TempFile file("match.kmr");
    const std::string& path = file.path;
    MatchSettings settings = MatchSettings::dialogDefaults();
    settings.keypadSide = settings.keyboardSide = 0;
    settings.minComputerPlayers = 8;
    settings.ballCount = 3;
    settings.networked = false;
    MatchState state;
    // The hook does nothing here; the loop below moves tickCount itself, half a tick a frame.
    state.installTickHook = [] {};
    state.options.recordPath = path;
    state.options.limits.goals = 2;
    setUpMatch(state, settings, nullptr);
    const std::array<int32_t, GOAL_TALLY_COUNT> before = state.world.goalTallies;
    // Computer players play; two goals are helped along so that the limit falls.
    for (int frame = 0; frame < 4000 && !state.result.reached; ++frame) {
        // True at frames 499, 999 and so on, eight times in 4000 frames, which leaves spare tries
        // for a limit of two goals. The frame bound ends a match that never reaches it.
        if (frame % 500 == 499) {
            Ball& b = state.world.balls[0];
            b.x = 142.5, b.y = 556, b.heading = 180, b.speed = 100;
        }
        tickCount = tickCount.load() + 0.5;
        playFrame(state, settings);
    }
    ASSERT_TRUE(state.result.reached);
    EXPECT_NE(state.world.goalTallies, before);
    // Copied before finishMatch, so nothing done there can alter the state compared below. The
    // file is read only afterwards, when it must be closed.
    const World played = state.world;
    finishMatch(state);

    Replay replay;
    ASSERT_TRUE(readReplayFile(path.c_str(), &replay));
    EXPECT_TRUE(replay.problem.empty()) << replay.problem;
    ASSERT_GE(replay.frames.size(), 2u);
    EXPECT_EQ(replay.result, state.result.scored);
    // Built from the recorded terms alone, not from settings, so the file must carry all that the
    // world needs.
    World replayed = buildMatchWorld(replay.terms, Client);
    ASSERT_EQ(replayed.playerCount(), played.playerCount());
    for (size_t i = 0; i < replay.frames.size(); ++i) {
        const GameMessage m = replay.snapshot(i);
        SnapshotView view;
        ASSERT_TRUE(readSnapshot(m, &view)) << i;
        applySnapshot(replayed, view);
    }
    // This holds only if the match's last frame was recorded, even when it fell within the
    // interval after the one before.
    EXPECT_EQ(replayed.goalTallies, played.goalTallies);
    for (int i = 0; i < played.playerCount(); ++i) {
        // Snapshots carry whole numbers with the fraction cut off towards zero: 142.5 comes back
        // as 142, and -3.7 would come back as -3.
        EXPECT_EQ(replayed.players[i].x, std::trunc(played.players[i].x)) << i;
        EXPECT_EQ(replayed.players[i].y, std::trunc(played.players[i].y)) << i;
    }
}

TEST(Playback, PlaysAtTheRecordedSpeedAndTheKeysPauseAndStep) {
    startHeadlessAllegro();
    // Frames at 0, 10, ..., 2990 ms, player 0 at x = the frame's number.
    const TempFile file("steps.kmr");
    const std::string& path = file.path;
    World world = fixtures::defaultMatchWorld();
    ReplayWriter writer;
    // The playback builds its world from these terms, so they must fit the default world whose
    // snapshots follow: 2 humans and 6 computer players make the 8 checked below.
    ASSERT_TRUE(writer.open(path, JoinTerms{2, 0, 6, 4, 2, 1, Rectangular}, MatchLimits()));
    for (int f = 0; f < 300; ++f) {
        world.players[0].x = f;
        // Exactly the recording interval apart, so all 300 frames are kept without force and x
        // names the frame shown.
        writer.frame(uint32_t(10 * f), encodeSnapshotWith(world, 0));
    }
    writer.close();
    Replay replay;
    ASSERT_TRUE(readReplayFile(path.c_str(), &replay));
    Playback p(replay);
    ASSERT_EQ(p.world.playerCount(), 8);
    auto shownX = [&] {
        p.applyShown();
        return p.world.players[0].x;
    };
    EXPECT_EQ(shownX(), 0);
    // Frame 25 is at 250 ms and frame 26 only at 260.
    p.advance(255); // the last frame recorded by then
    EXPECT_EQ(shownX(), 25);
    p.press(KEY_SPACE);
    p.advance(1000);
    EXPECT_EQ(shownX(), 25);
    EXPECT_EQ(p.banner().front(), "Replay paused");
    p.press(KEY_RIGHT);
    EXPECT_EQ(shownX(), 26);
    p.press(KEY_LEFT);
    p.press(KEY_LEFT);
    EXPECT_EQ(shownX(), 24);
    // A second is 100 frames of 10 ms, so 24 becomes 124.
    p.press(KEY_UP); // a second on
    EXPECT_EQ(shownX(), 124);
    p.press(KEY_DOWN);
    // The first press goes back to 24; the second would reach -76 and is held at 0.
    p.press(KEY_DOWN);
    EXPECT_EQ(shownX(), 0); // not before the first frame
    p.press(KEY_SPACE);
    EXPECT_TRUE(p.banner().empty());
    p.advance(100000);
    EXPECT_EQ(shownX(), 299);
    EXPECT_TRUE(p.atEnd);
    EXPECT_EQ(p.banner().front(), "End of the replay");
    EXPECT_FALSE(p.finished()); // the end shows for a while first
    p.press(KEY_RIGHT); // stepping past the end stays on the last frame
    EXPECT_EQ(shownX(), 299);
}
