// How a match may end by itself (a goal limit, a time limit) and the goals
// each side has scored on the way. Both are left off unless asked for: a
// match without limits runs until Escape.
#pragma once

#include <cstdint>
#include <vector>

namespace kickmere {

struct World;

constexpr int32_t MAX_GOAL_LIMIT = 999;
constexpr int32_t MAX_MINUTE_LIMIT = 999;
constexpr int32_t SECONDS_PER_MINUTE = 60;
// How long the result stays on screen before the match ends.
constexpr double RESULT_SHOW_SECONDS = 3.0;

struct MatchLimits {
    int32_t goals = 0;   // the match ends when a side has scored this many; 0: no limit
    int32_t minutes = 0; // the match ends after this many minutes of play; 0: no limit

    bool any() const { return goals > 0 || minutes > 0; }
    bool timeUp(double playedSeconds) const;
    // Whole seconds left, rounded up; 0 once the time is up.
    int32_t secondsLeft(double playedSeconds) const;
};

// The sides whose players are on the field: two on the rectangular field, four
// on a round one (the three-goal field's fourth side has no goal of its own).
int32_t playingSides(const World& world);

// Goals scored, per side. A goal counts for the side of the player who last
// touched the ball; an own goal, or a ball nobody touched, counts on the
// two-goal field for the other side and on a round field for nobody.
struct SideScores {
    std::vector<int32_t> scored;

    void start(int32_t sides) { scored.assign(sides > 0 ? sides : 0, 0); }
    // Ball b has entered goal box (goalNumber - 1); call before the world
    // books the goal, which may reset the ball's last toucher.
    void book(const World& world, int32_t ballIndex, int32_t goalNumber);
    int32_t best() const;
    // A machine that takes over serving a match knows its tallies, not who
    // scored: on the two-goal field those say it exactly (each side has
    // scored what the other conceded); on a round field its own count stays.
    void followTallies(const World& world);
};

} // namespace kickmere
