#!/usr/bin/env bash
# ctest cores: 1 (its session programs wait on their sockets most of the time)
# ctest seconds: 4
# A host and two joiners as separate processes; the host is killed outright and
# the others must see it leave after the 10 s time-out and agree on the oldest
# remaining machine as the new host, which then admits a newcomer.
set -u
source "$(dirname "$0")/lib_session.sh"
session_setup "$1"
. "$(dirname "$0")/lib_timescale.sh"
test_timescale "$1"
TIMEOUT_MS=$(member_timeout_ms)

"$PEER" host Match alice 30 >"$WORK/a.log" 2>&1 & PIDS+=($!); A=$!
wait_for "$WORK/a.log" "READY id=1 host=1" 5 >/dev/null || fail "host did not start"
"$PEER" join bob 30 >"$WORK/b.log" 2>&1 & PIDS+=($!)
wait_for "$WORK/b.log" "READY" 8 >/dev/null || fail "bob did not join"
"$PEER" join carol 30 >"$WORK/c.log" 2>&1 & PIDS+=($!)
wait_for "$WORK/c.log" "READY" 8 >/dev/null || fail "carol did not join"

wait_for "$WORK/a.log" "CREATE bob" 3 >/dev/null || fail "host not told of bob"
wait_for "$WORK/a.log" "CREATE carol" 3 >/dev/null || fail "host not told of carol"
wait_for "$WORK/b.log" "CREATE carol" 3 >/dev/null || fail "bob not told of carol"
wait_for "$WORK/c.log" "DATA from=1 hello from alice" 3 >/dev/null || fail "carol got nothing from alice"
wait_for "$WORK/a.log" "hello from carol" 3 >/dev/null || fail "alice got nothing from carol"

killed=$(now_ms)
kill -9 "$A"
for who in b c; do
    line=$(wait_for "$WORK/$who.log" "DESTROY alice" $((TIMEOUT_MS / 1000 + 4))) || fail "$who not told alice left"
    took=$(( ${line%% *} - killed ))
    echo "$who saw alice leave after ${took} ms"
    # Members are given up a time-out (10 s at real time) after the last word
    # heard (a ping interval or less before the kill), not before: a stall is
    # not a departure.
    [ "$took" -ge $((TIMEOUT_MS - 1000)) ] && [ "$took" -le $((TIMEOUT_MS + 3000)) ] || fail "$who took ${took} ms to see the host vanish"
done
wait_for "$WORK/b.log" "HOST" 2 >/dev/null || fail "bob (oldest remaining) did not become host"
sleep 0.5
grep -q " HOST$" "$WORK/c.log" && fail "carol also became host"

"$PEER" join dave 5 >"$WORK/d.log" 2>&1 & PIDS+=($!)
wait_for "$WORK/d.log" "READY" 8 >/dev/null || fail "dave could not join the migrated session"
wait_for "$WORK/b.log" "CREATE dave" 3 >/dev/null || fail "new host not told of dave"
wait_for "$WORK/c.log" "CREATE dave" 3 >/dev/null || fail "carol not told of dave"
wait_for "$WORK/d.log" "hello from carol" 3 >/dev/null || fail "dave not meshed with carol"
echo "PASS"
