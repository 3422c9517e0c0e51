// Long scripted matches reduced to one checksum each: every player's and
// ball's position and speed, frame after frame, on each field, with computer
// players alone and with humans on every device, and shorter crowded matches
// of hundreds of players and dozens of balls, where the searches for what is
// near take their own paths. A change meant to leave play
// as it is keeps these numbers; a change meant to alter play re-records them
// from the lines the failing test prints.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "match/Match.h"
#include "match/MatchSettings.h"

using namespace kickmere;

namespace {

constexpr int SCRIPTED_FRAMES = 20000;
constexpr int CROWD_FRAMES = 1500;
// How many frames one drawn input combination is held for.
constexpr int INPUT_HOLD_FRAMES = 12;

struct Scenario {
    const char* name;
    FieldShape fieldShape;
    bool humans;
    bool continuousPlay;
    uint64_t checksum;
    int32_t computers = 0; // 0: the usual few
    int32_t balls = 3;
    int frames = SCRIPTED_FRAMES;
};

// Recorded from a run of the code as it stood when play last changed on purpose.
const Scenario SCENARIOS[] = {
    {"rectangle_computers", Rectangular, false, true, 0xad227dfad6ad4a3aull},
    {"rectangle_humans", Rectangular, true, false, 0xfdfdd8159d1042a1ull},
    {"three_goals_computers", RoundThreeGoals, false, false, 0x686271844f2b958eull},
    {"three_goals_humans", RoundThreeGoals, true, true, 0x4fcb4af746540680ull},
    {"four_goals_computers", RoundFourGoals, false, true, 0x4edf4cede1f51831ull},
    {"four_goals_humans", RoundFourGoals, true, false, 0xfbc58aa215a862ebull},
    {"crowd_rectangle_computers", Rectangular, false, true, 0xa1eb4f174fbd5ac0ull, 300, 48, CROWD_FRAMES},
    {"crowd_four_goals_humans", RoundFourGoals, true, false, 0x0782c906e08deadeull, 397, 64, CROWD_FRAMES},
    {"crowd_three_goals_computers", RoundThreeGoals, false, true, 0x6dfd36cbbc13cbedull, 120, 20, CROWD_FRAMES},
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

struct Checksum {
    uint64_t value = 1469598103934665603ull; // FNV-1a offset basis
    void add(double d) {
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        for (int i = 0; i < 8; ++i) {
            value ^= (bits >> (8 * i)) & 0xFF;
            value *= 1099511628211ull;
        }
    }
    void addBody(const Body& b) {
        add(b.x);
        add(b.y);
        add(b.speed);
    }
};

// A fixed pseudo-random sequence of its own, so that the script does not
// depend on what else draws from the library's generator. The key that stops
// the round wall's push-back is never held.
struct Script {
    uint32_t state = 12345;
    FrameInput current;

    uint32_t draw() {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    }
    const FrameInput& at(int frame) {
        if (frame % INPUT_HOLD_FRAMES != 0) return current;
        current = FrameInput();
        const Controller sets[] = {Controller::keypadSet(), Controller::keyboardSet()};
        for (const Controller& c : sets) {
            const GameKey keys[] = {c.forwardKey,     c.backwardKey,    c.turnLeftKey,
                                    c.turnRightKey,   c.kickKey,        c.strafeLeftKey,
                                    c.strafeRightKey, c.turnAboutKey,   c.hardKickKey};
            for (GameKey k : keys)
                if (k != PUSH_BACK_STOP_KEY && draw() % 3 == 0) current.keys[k] = true;
        }
        current.mouseButtons = static_cast<int32_t>(draw() % 4);
        const uint32_t turn = draw() % 3;
        current.mouseTurnRight = turn == 1;
        current.mouseTurnLeft = turn == 2;
        return current;
    }
};

MatchSettings settingsOf(const Scenario& s) {
    MatchSettings m;
    m.fieldShape = s.fieldShape;
    m.ballCount = s.balls;
    m.minComputerPlayers = s.computers != 0 ? s.computers : s.humans ? 5 : 9;
    m.continuousPlay = s.continuousPlay;
    m.networked = false;
    if (s.humans) {
        m.keypadSide = 1;
        m.keyboardSide = 2;
        m.mouseSide = s.fieldShape == Rectangular ? 1 : 3;
    }
    return m;
}

// The game speed wanders between a slow and a fast machine's.
double scriptedMotionScale(int frame) { return 40.0 + 20.0 * ((frame / 50) % 3); }

// One standalone frame without drawing: the step function alone.
void playScriptedFrame(MatchState& m, const FrameInput& in, double scale) {
    markCapturingPlayers(m);
    stepWorld(m.world, SeatMoves{m.controllers, in, nullptr, nullptr, &m.capturesBalls}, scale);
}

uint64_t playScripted(const Scenario& s) {
    std::srand(1);
    MatchState m;
    setUpMatch(m, settingsOf(s), nullptr);
    Script script;
    Checksum sum;
    for (int frame = 0; frame < s.frames; ++frame) {
        playScriptedFrame(m, script.at(frame), scriptedMotionScale(frame));
        for (const Player& p : m.world.players) sum.addBody(p);
        for (const Ball& b : m.world.balls) sum.addBody(b);
    }
    for (int32_t tally : m.world.goalTallies) sum.add(tally);
    return sum.value;
}

class PlayChecksums : public ::testing::TestWithParam<Scenario> {};

} // namespace

TEST_P(PlayChecksums, UnchangedOverAScriptedMatch) {
    const Scenario& s = GetParam();
    const uint64_t got = playScripted(s);
    char line[200];
    const char* const shapeNames[] = {"Rectangular", "RoundThreeGoals", "RoundFourGoals"};
    std::string crowd;
    if (s.computers != 0)
        crowd = ", " + std::to_string(s.computers) + ", " + std::to_string(s.balls) + ", CROWD_FRAMES";
    std::snprintf(line, sizeof line, "    {\"%s\", %s, %s, %s, 0x%016llxull%s},", s.name, shapeNames[s.fieldShape],
                  s.humans ? "true" : "false", s.continuousPlay ? "true" : "false",
                  static_cast<unsigned long long>(got), crowd.c_str());
    EXPECT_EQ(got, s.checksum) << "play changed; if on purpose, the scenario's line now reads:\n" << line;
}

TEST(PlayChecksums, TheScriptIsRepeatable) {
    EXPECT_EQ(playScripted(SCENARIOS[1]), playScripted(SCENARIOS[1]));
}

INSTANTIATE_TEST_SUITE_P(EachFieldAndKindOfPlay, PlayChecksums, ::testing::ValuesIn(SCENARIOS),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });
