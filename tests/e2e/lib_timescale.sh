# For the scripts whose behaviour takes real time: the member time-out, a
# match of whole minutes, a replay. `make test` runs them faster through
# KICKMERE_TEST_TIMESCALE, which builds with test hooks honour
# (src/session/TestTime.h); `make soak` runs them at 1, in real time.
#
# test_timescale BUILD_DIR [SCALE]: exports KICKMERE_TEST_TIMESCALE for the
# game's processes (SCALE, 4 unless given, where it is not set) and sets
# TIMESCALE to what the build honours: 1 where it was built without test
# hooks. A networked script keeps 4: the member time-out of 2.5 s still
# outlasts a busy machine's pauses.
test_timescale() {
    local wanted=${KICKMERE_TEST_TIMESCALE:-${2:-4}}
    grep -q '^KICKMERE_TEST_HOOKS:BOOL=ON$' "$1/CMakeCache.txt" 2>/dev/null || wanted=1
    export KICKMERE_TEST_TIMESCALE=$wanted
    TIMESCALE=$wanted
}

# game_ms MS: MS milliseconds of the game's time, in real milliseconds.
game_ms() { awk -v ms="$1" -v s="$TIMESCALE" 'BEGIN { printf "%d", ms / s }'; }

# The session gives a silent member up after this long.
member_timeout_ms() { game_ms 10000; }
