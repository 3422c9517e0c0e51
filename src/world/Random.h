// The world's own source of random numbers: the additive feedback generator
// the C library's rand() uses (31 words of state, taps 3 and 31), so that a
// world seeded as the library is by default draws the numbers a match always
// drew, while nothing else in the process can move its sequence.
#pragma once

#include <array>
#include <cstdint>

namespace kickmere {

// The library's seed when nothing seeded it.
constexpr uint32_t DEFAULT_RANDOM_SEED = 1;
constexpr int32_t RANDOM_STATE_WORDS = 31;
constexpr int32_t RANDOM_SHORT_TAP = 3;
// Outputs thrown away after seeding, so that the seed is mixed through the state.
constexpr int32_t RANDOM_WARM_UP = 310;

struct RandomSource {
    std::array<uint32_t, RANDOM_STATE_WORDS> words{};
    int32_t front = RANDOM_SHORT_TAP; // the word added to next, and the word it adds
    int32_t rear = 0;

    explicit RandomSource(uint32_t seed = DEFAULT_RANDOM_SEED) { seed_(seed); }
    // 0 to 2^31 - 1, as rand() gives them.
    int32_t next();

private:
    void seed_(uint32_t seed);
};

} // namespace kickmere
