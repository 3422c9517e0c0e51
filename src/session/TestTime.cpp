/*
 * Parses the test time scale from the environment and hands out one value per process, which stays
 * 1.0 in a build without test hooks.
 */
#include "session/TestTime.h"

#include <cstdlib>

namespace kickmere {

namespace {

[[maybe_unused]] double scaleFromEnvironment() {
    const char* text = std::getenv("KICKMERE_TEST_TIMESCALE");
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    // The range test is negated so that NaN, which fails both comparisons, also gives 1.0; "5x"
    // does too, for its trailing character.
    if (end == text || *end != '\0' || !(scale >= 1.0 && scale <= LARGEST_TEST_TIMESCALE)) return 1.0;
    return scale;
}

} // namespace

double testTimeScale() {
#ifdef KICKMERE_TEST_HOOKS
    // Read once, on the first call: a later change of the environment has no effect.
    static const double scale = scaleFromEnvironment();
    return scale;
#else
    return 1.0;
#endif
}

} // namespace kickmere
