#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 19
# What a networked match sends, counted by the relay between host and client
# (UDP payload) with both games at the match pace (lib_match.sh):
# - at the default network rate, over 10 s of play, the client receives at
#   most 16 KB/s and sends at most 8 KB/s, in at most twice the rate's
#   datagrams a second each way;
# - at --net-rate 0 (the classic exchange) a snapshot goes down every host
#   frame: far more datagrams than the rate would send, as a few seconds show.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 73 27500

HOST_GAME_PORT=$((KICKMERE_DISCOVERY_PORT + 1))
. "$(dirname "$0")/lib_rate.sh"
RATE=60

measure
within_rate_limits $RATE "on loopback"
defaultDown=$downD

SECONDS_COUNTED=4 measure --net-rate 0
[ "$downD" -gt $((2 * defaultDown)) ] || fail "the classic exchange sent only $downD datagrams a second down"
echo "networked_rate: ok"
