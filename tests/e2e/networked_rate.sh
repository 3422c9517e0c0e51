#!/usr/bin/env bash
# What a networked match sends, counted by the relay between host and client
# (UDP payload) over 10 s of play with both windows flat out:
# - at the default network rate the client receives at most 16 KB/s and sends
#   at most 8 KB/s, in at most twice the rate's datagrams a second each way;
# - at --net-rate 0 (the classic exchange) a snapshot goes down every host
#   frame: far more datagrams than the rate would send.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 73 27500

HOST_GAME_PORT=$((KICKMERE_DISCOVERY_PORT + 1))
SECONDS_COUNTED=10
RATE=60

# stats_now: the relay's counters as "upDatagrams downDatagrams upBytes downBytes".
stats_now() {
    local before
    before=$(grep -c STATS "$WORK/relay.out" || true)
    echo stats >&7
    for _ in $(seq 1 50); do
        [ "$(grep -c STATS "$WORK/relay.out" || true)" -gt "$before" ] && break
        sleep 0.1
    done
    grep STATS "$WORK/relay.out" | tail -1 |
        sed -E 's/.*up passed=([0-9]+).*down passed=([0-9]+).*up-bytes=([0-9]+) down-bytes=([0-9]+).*/\1 \2 \3 \4/'
}

# measure RATE_OPTION...: starts a match through a fresh relay, counts, ends it;
# sets upD, downD (datagrams a second) and upB, downB (bytes a second).
measure() {
    HOST_OPTIONS=("$@")
    start_relay 120
    start_host_and_client
    read -r u0 d0 ub0 db0 <<<"$(stats_now)"
    sleep $SECONDS_COUNTED
    read -r u1 d1 ub1 db1 <<<"$(stats_now)"
    kill -0 "$hostpid" && kill -0 "$clientpid" || fail "a game ended while counted"
    upD=$(((u1 - u0) / SECONDS_COUNTED))
    downD=$(((d1 - d0) / SECONDS_COUNTED))
    upB=$(((ub1 - ub0) / SECONDS_COUNTED))
    downB=$(((db1 - db0) / SECONDS_COUNTED))
    echo "$* : up $upD datagrams/s $upB B/s, down $downD datagrams/s $downB B/s"
    kill -9 "$hostpid" "$clientpid" 2>/dev/null || true
    echo quit >&7 || true
    exec 7>&-
    wait "$relaypid" 2>/dev/null || true
    rm -f "$WORK/relay.in"
}

measure
[ "$downB" -le 16384 ] || fail "the client received $downB B/s at the default rate"
[ "$upB" -le 8192 ] || fail "the client sent $upB B/s at the default rate"
[ "$downD" -le $((2 * RATE)) ] || fail "$downD datagrams a second down at the default rate"
[ "$upD" -le $((2 * RATE)) ] || fail "$upD datagrams a second up at the default rate"
[ "$downD" -ge $((RATE / 2)) ] || fail "only $downD datagrams a second down: the snapshots stalled"
defaultDown=$downD

measure --net-rate 0
[ "$downD" -gt $((2 * defaultDown)) ] || fail "the classic exchange sent only $downD datagrams a second down"
echo "networked_rate: ok"
