#!/usr/bin/env bash
# The link between host and client runs through the relay, which cuts it:
# - for 9.5 s, just short of the 10 s time-out: nothing changes, and 2 s after
#   it both screens show the same match;
# - for 12 s: the session gives each side up after 10 s and both play on, the
#   client serving a copy of its own; when the link returns, the side that
#   became host later (the client) ends that match and its chat window says
#   the session was lost, while the host plays on.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 53 19500

HOST_GAME_PORT=$((KICKMERE_DISCOVERY_PORT + 1))
start_relay 200
start_host_and_client

echo "outage 9500" >&7
sleep 9.5
sleep 2
kill -0 "$hostpid" && kill -0 "$clientpid" || fail "a game ended in the 9.5 s outage"
same_match outage_after_9500ms

echo "outage 12000" >&7
sleep 11
# Both sides play on during the outage.
h=$(frames_seen "$hostdisp" "$hostwid" 6)
c=$(frames_seen "$clientdisp" "$clientwid" 6)
echo "during the 12 s outage: $h of 6 new pictures on the host, $c on the client"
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
