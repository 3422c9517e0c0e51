#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 4
# A member of the session that serves nothing sends everyone, all the time,
# snapshots of a match of its own (9 goals a side, every disc in a corner),
# limits, an acceptance and a refusal. A real player who joins meanwhile joins
# the real host's match: both screens show the same score line and the balls
# in about the same place.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 67 23500

ROGUE=$BUILD/tests/rogue_member
[ -x "$ROGUE" ] || fail "no rogue member at $ROGUE"
start_rogue() {
    KICKMERE_TEST_APP=$APP "$ROGUE" 127.0.0.1 60 >"$WORK/rogue.log" 2>&1 &
    PIDS+=($!)
    wait_line "$WORK/rogue.log" READY 8 || fail "the rogue member did not join: $(cat "$WORK/rogue.log")"
    sleep 0.5
}
BEFORE_CLIENT=start_rogue
start_host_and_client
kill -0 "$clientpid" || fail "the client's game ended: $(cat "$clientdir/out.log")"
same_match rogue_member
echo "networked_rogue_member: ok"
