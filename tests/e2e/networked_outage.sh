#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 16
# The link between host and client runs through the relay, which cuts it:
# - for half a second short of the session's time-out (10 s; shortened by the
#   test time scale, lib_timescale.sh): nothing changes, and 2 s after it both
#   screens show the same match;
# - for 3 s longer than the time-out: the session gives each side up and both
#   play on, the
#   client serving a copy of its own; when the link returns, the side that
#   became host later (the client) ends that match and its chat window says
#   the session was lost, while the host plays on.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 53 19500
. "$(dirname "$0")/lib_timescale.sh"
test_timescale "$1"
# The outages, in real milliseconds.
SHORT_MS=$(( $(member_timeout_ms) - 500 ))
LONG_MS=$(( $(member_timeout_ms) + 3000 ))

HOST_GAME_PORT=$((KICKMERE_DISCOVERY_PORT + 1))
start_relay 200
start_host_and_client

echo "outage $SHORT_MS" >&7
sleep "$(seconds $((SHORT_MS + 2000)))"
kill -0 "$hostpid" && kill -0 "$clientpid" || fail "a game ended in the $SHORT_MS ms outage"
same_match outage_short_of_timeout

echo "outage $LONG_MS" >&7
# A second past the time-out, both sides play on; the screenshots have the
# outage's last 2 s.
sleep "$(seconds $((LONG_MS - 2000)))"
h=$(frames_seen "$hostdisp" "$hostwid" 6)
c=$(frames_seen "$clientdisp" "$clientwid" 6)
echo "during the $LONG_MS ms outage: $h of 6 new pictures on the host, $c on the client"
[ "$h" -ge 4 ] && [ "$c" -ge 4 ] || fail "a side stood still during the long outage"
# When the link returns, the client finds that the session stayed with the
# host: its match ends and the chat window says why.
clientchat=$(for _ in 1 2 3; do wait_window "$clientdisp" "DirectPlay Chat" && break; done) ||
    fail "the client's match did not end when the link returned"
match_window_open "$clientdisp" "$clientwid" && fail "the client's match window is still open"
sleep 0.5
client_lost_host_plays_on "$clientchat"
send_key "$clientdisp" "$clientchat" Escape || true
wait_exit "$clientpid" 20
[ "$STATUS" = 0 ] || fail "client exit status $STATUS"
echo "networked_outage: ok"
