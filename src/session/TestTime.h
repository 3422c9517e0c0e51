// The end-to-end tests check behaviour that takes real time (a member given
// up after its time-out, a match of whole minutes) in less of it. Only a
// build with test hooks (KICKMERE_TEST_HOOKS, on in the build `make test`
// uses and off in an installed build) reads KICKMERE_TEST_TIMESCALE, a
// number from 1 to 100 by which those waits are shortened; every other
// build, and a missing or malformed value, keeps real time.
#pragma once

namespace kickmere {

constexpr double LARGEST_TEST_TIMESCALE = 100.0;

double testTimeScale();

} // namespace kickmere
