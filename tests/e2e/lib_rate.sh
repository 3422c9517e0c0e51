# A networked match's traffic, counted by the relay between host and client
# (UDP payload, each way) over some seconds of play. Source it after
# lib_match.sh; HOST_GAME_PORT must be set.
SECONDS_COUNTED=${SECONDS_COUNTED:-10}
# The relay's own options for each measurement (delay, loss...).
RELAY_OPTIONS=()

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

# measure HOST_OPTION...: starts a match through a fresh relay, counts, ends it;
# sets upD, downD (datagrams a second) and upB, downB (bytes a second).
measure() {
    HOST_OPTIONS=("$@")
    start_relay 120 "${RELAY_OPTIONS[@]}"
    start_host_and_client
    read -r u0 d0 ub0 db0 <<<"$(stats_now)"
    sleep "$SECONDS_COUNTED"
    read -r u1 d1 ub1 db1 <<<"$(stats_now)"
    kill -0 "$hostpid" && kill -0 "$clientpid" || fail "a game ended while counted"
    upD=$(((u1 - u0) / SECONDS_COUNTED))
    downD=$(((d1 - d0) / SECONDS_COUNTED))
    upB=$(((ub1 - ub0) / SECONDS_COUNTED))
    downB=$(((db1 - db0) / SECONDS_COUNTED))
    echo "$* ${RELAY_OPTIONS[*]}: up $upD datagrams/s $upB B/s, down $downD datagrams/s $downB B/s"
    end_relayed_match
}

# within_rate_limits RATE WHERE: the default rate's bounds on what was just
# measured: the client receives at most 16 KB/s and sends at most 8 KB/s, in
# at most twice the rate's datagrams a second each way, and the snapshots
# keep coming.
within_rate_limits() {
    [ "$downB" -le 16384 ] || fail "the client received $downB B/s at the default rate $2"
    [ "$upB" -le 8192 ] || fail "the client sent $upB B/s at the default rate $2"
    [ "$downD" -le $((2 * $1)) ] || fail "$downD datagrams a second down at the default rate $2"
    [ "$upD" -le $((2 * $1)) ] || fail "$upD datagrams a second up at the default rate $2"
    [ "$downD" -ge $(($1 / 2)) ] || fail "only $downD datagrams a second down $2: the snapshots stalled"
}
