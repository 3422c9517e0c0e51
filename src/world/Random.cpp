#include "world/Random.h"

namespace kickmere {

namespace {
// The seeding's linear congruence, 16807 * x mod (2^31 - 1), worked out
// without overflow as the library does.
constexpr int32_t SEED_MULTIPLIER = 16807;
constexpr int32_t SEED_QUOTIENT = 127773;
constexpr int32_t SEED_REMAINDER = 2836;
constexpr int32_t SEED_MODULUS = 2147483647;

int32_t nextSeedWord(int32_t word) {
    const int32_t hi = word / SEED_QUOTIENT;
    const int32_t lo = word % SEED_QUOTIENT;
    int32_t w = SEED_MULTIPLIER * lo - SEED_REMAINDER * hi;
    if (w < 0) w += SEED_MODULUS;
    return w;
}
} // namespace

void RandomSource::seed_(uint32_t seed) {
    // A seed of 0 would leave the whole state 0.
    int32_t word = static_cast<int32_t>(seed == 0 ? 1 : seed);
    words[0] = static_cast<uint32_t>(word);
    for (int32_t i = 1; i < RANDOM_STATE_WORDS; ++i) {
        word = nextSeedWord(word);
        words[i] = static_cast<uint32_t>(word);
    }
    front = RANDOM_SHORT_TAP;
    rear = 0;
    for (int32_t i = 0; i < RANDOM_WARM_UP; ++i) next();
}

int32_t RandomSource::next() {
    words[front] += words[rear];
    const int32_t result = static_cast<int32_t>(words[front] >> 1);
    front = (front + 1) % RANDOM_STATE_WORDS;
    rear = (rear + 1) % RANDOM_STATE_WORDS;
    return result;
}

} // namespace kickmere
