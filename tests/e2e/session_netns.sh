#!/usr/bin/env bash
# ctest cores: 1 (its session programs wait on their sockets most of the time)
# ctest seconds: 12
# Three machines as network namespaces on one bridge (made and removed here;
# root only, otherwise skipped): sessions are found by broadcast across them,
# several sessions of one machine are all listed, a host that vanishes hands
# over to the oldest remaining machine, and KICKMERE_PEERS reaches a host where
# broadcast does not.
set -u
source "$(dirname "$0")/lib_session.sh"
if [ "$(id -u)" -ne 0 ] || ! command -v ip >/dev/null || ! ip netns list >/dev/null 2>&1; then
    echo "SKIP: needs root and ip netns"
    exit 0
fi
PORT_OFFSET=18000 session_setup "$1"
. "$(dirname "$0")/lib_timescale.sh"
test_timescale "$1"
TIMEOUT_MS=$(member_timeout_ms)

TAG=km$(( $$ % 100000 ))
NET=10.251.$(( $$ % 250 ))
BR=${TAG}br
HOSTS=(a b c)
netns_cleanup() {
    for h in "${HOSTS[@]}"; do ip netns pids "$TAG$h" 2>/dev/null | xargs -r kill -9 2>/dev/null; done
    session_cleanup
    for h in "${HOSTS[@]}"; do ip netns del "$TAG$h" 2>/dev/null; done
    ip netns del "$BR" 2>/dev/null
}
trap netns_cleanup EXIT

ip netns add "$BR" || fail "cannot make namespaces"
ip -n "$BR" link add br0 type bridge
ip -n "$BR" link set br0 up
n=1
for h in "${HOSTS[@]}"; do
    ip netns add "$TAG$h"
    ip link add "v$TAG$h" type veth peer name "p$TAG$h"
    ip link set "v$TAG$h" netns "$TAG$h"
    ip link set "p$TAG$h" netns "$BR"
    ip -n "$BR" link set "p$TAG$h" master br0 up
    ip -n "$TAG$h" link set lo up
    ip -n "$TAG$h" addr add "$NET.$n/24" broadcast "$NET.255" dev "v$TAG$h"
    ip -n "$TAG$h" link set "v$TAG$h" up
    ip -n "$TAG$h" route add default dev "v$TAG$h" # lets 255.255.255.255 out
    n=$((n + 1))
done
run_on() { local h=$1; shift; ip netns exec "$TAG$h" "$@"; }
# start_on HOST LOG COMMAND...: in the background; LAST is the program's own pid.
start_on() {
    local h=$1 log=$2; shift 2
    ip netns exec "$TAG$h" "$@" >"$log" 2>&1 &
    LAST=$!
    PIDS+=($LAST)
}

# Two sessions on machine a, both listed from b and from a itself.
start_on a "$WORK/a.log" "$PEER" host First alice 30; A=$LAST
start_on a "$WORK/a2.log" "$PEER" host Second extra 30; SECOND=$LAST
wait_for "$WORK/a.log" READY 5 >/dev/null || fail "host a"
wait_for "$WORK/a2.log" READY 5 >/dev/null || fail "second host on a"
run_on b "$PEER" list 1500 >"$WORK/list-b.log" 2>&1
grep -q "SESSIONS 2" "$WORK/list-b.log" || fail "b lists $(cat "$WORK/list-b.log")"
run_on a "$PEER" list 1500 >"$WORK/list-a.log" 2>&1
grep -q "SESSIONS 2" "$WORK/list-a.log" || fail "a lists $(cat "$WORK/list-a.log")"
kill -9 "$SECOND"

# Join across machines by broadcast (after the second session has gone stale).
sleep 3
start_on b "$WORK/b.log" "$PEER" join bob 30
wait_for "$WORK/b.log" "READY" 8 >/dev/null || fail "b did not join"
start_on c "$WORK/c.log" "$PEER" join carol 30
wait_for "$WORK/c.log" "READY" 8 >/dev/null || fail "c did not join"
wait_for "$WORK/b.log" "CREATE carol" 3 >/dev/null || fail "b not told of carol"
wait_for "$WORK/c.log" "hello from bob" 3 >/dev/null || fail "c and b not meshed"

killed=$(now_ms)
kill -9 "$A"
for who in b c; do
    line=$(wait_for "$WORK/$who.log" "DESTROY alice" $((TIMEOUT_MS / 1000 + 4))) || fail "$who not told alice left"
    took=$(( ${line%% *} - killed ))
    echo "$who saw alice vanish after ${took} ms"
    # Members are given up a time-out (10 s at real time) after the last word
    # heard, not before.
    [ "$took" -ge $((TIMEOUT_MS - 1000)) ] && [ "$took" -le $((TIMEOUT_MS + 3000)) ] || fail "$who took ${took} ms"
done
wait_for "$WORK/b.log" " HOST" 2 >/dev/null || fail "b did not take over"

# Discovery on another port finds nothing by broadcast; KICKMERE_PEERS names
# the new host's discovery port directly.
BLOCKED=$((KICKMERE_DISCOVERY_PORT + 1))
run_on a env KICKMERE_DISCOVERY_PORT=$BLOCKED "$PEER" list 1000 >"$WORK/none.log" 2>&1
grep -q "SESSIONS 0" "$WORK/none.log" || fail "broadcast was not blocked: $(cat "$WORK/none.log")"
start_on a "$WORK/d.log" env KICKMERE_DISCOVERY_PORT=$BLOCKED \
    KICKMERE_PEERS="$NET.9:1, $NET.2:$KICKMERE_DISCOVERY_PORT" "$PEER" join dave 5
wait_for "$WORK/d.log" "READY" 8 >/dev/null || fail "KICKMERE_PEERS join failed"
wait_for "$WORK/c.log" "CREATE dave" 3 >/dev/null || fail "c not told of dave"
echo "PASS"
