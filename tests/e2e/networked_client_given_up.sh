#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 8
# The client's game is stopped for 15 s (SIGSTOP), past the 10 s in which the
# session gives a silent member up (both shortened by the test time scale,
# lib_timescale.sh): once it goes on, the first word it hears
# from the host tells it that it is out, and within 2 s its match has ended
# and its chat window says the session was lost. The host plays on.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 61 21500
. "$(dirname "$0")/lib_timescale.sh"
test_timescale "$1"

start_host_and_client
kill -STOP "$clientpid"
sleep "$(seconds "$(game_ms 15000)")"
kill -CONT "$clientpid"
woke=$(now_ms)
clientchat=""
for _ in $(seq 1 40); do
    clientchat=$(DISPLAY=$clientdisp xdotool search --name "^DirectPlay Chat\$" 2>/dev/null | head -n 1 || true)
    [ -n "$clientchat" ] && break
    sleep 0.05
done
took=$(( $(now_ms) - woke ))
[ -n "$clientchat" ] || fail "the client's match did not end within 2 s of going on"
echo "the client's chat window opened ${took} ms after it went on"
[ "$took" -le 2000 ] || fail "the client took ${took} ms to learn it was given up"
sleep 0.5
client_lost_host_plays_on "$clientchat"
send_key "$clientdisp" "$clientchat" Escape || true
wait_exit "$clientpid" 20
[ "$STATUS" = 0 ] || fail "client exit status $STATUS"
echo "networked_client_given_up: ok"
