#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 9
# The client's game is stopped for 3 s (SIGSTOP, as a closed laptop lid or a
# stall stops it): the host's match keeps its pace meanwhile, and 2 s after
# SIGCONT both screens show the same score line and the balls in about the
# same place.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 43 17500

start_host_and_client
before=$(frames_seen "$hostdisp" "$hostwid" 12)
kill -STOP "$clientpid"
stopped=$(now_ms)
during=$(frames_seen "$hostdisp" "$hostwid" 12)
# The rest of the 3 s, then the client goes on.
rest=$(( 3000 - ($(now_ms) - stopped) ))
[ "$rest" -gt 0 ] && sleep "$(seconds "$rest")"
kill -CONT "$clientpid"
echo "host pictures: $before of 12 new before the stop, $during during it"
[ $((2 * during)) -ge "$before" ] || fail "the host's match slowed down while the client was stopped ($during against $before)"
sleep 2
kill -0 "$clientpid" && kill -0 "$hostpid" || fail "a game ended after the stop"
same_match client_stopped
echo "networked_client_stopped: ok"
