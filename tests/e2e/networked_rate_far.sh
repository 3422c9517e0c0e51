#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 13
# A match across a far, lossy link: through the relay with 75 ms of delay each
# way and 1% of the datagrams lost in each direction, for 10 s of play at the
# default network rate. Counted by the relay (UDP payload): the client
# receives at most 16 KB/s and sends at most 8 KB/s, in at most twice the
# rate's datagrams a second each way, and the snapshots keep coming. The
# resends a loss calls for and the session's own pings count too.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 79 27900

HOST_GAME_PORT=$((KICKMERE_DISCOVERY_PORT + 1))
. "$(dirname "$0")/lib_rate.sh"
RATE=60
RELAY_OPTIONS=(--delay 75 --loss 0.01)

measure
within_rate_limits $RATE "through 75 ms each way and 1% loss"
echo "networked_rate_far: ok"
