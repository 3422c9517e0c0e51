#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 20
# A networked match whose host set --minutes 1 (through kickmere-lobby): the
# client shows the time left, and when the minute is up the match ends on both
# machines with the result, each going on to its chat window and ending with
# status 0.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 3 5200
# The minute runs as 15 s of real time (make soak plays it whole).
. "$(dirname "$0")/lib_timescale.sh"
test_timescale "$1"

# share FILE GEOMETRY COLOUR: the share of a region's pixels that have that colour.
share() {
    convert "$1" -crop "$2" +repage -fill black +opaque "$3" -fill white -opaque "$3" -format '%[fx:mean]' info:
}

HOST_OPTIONS=(--minutes 1)
start_host_and_client
shot "$clientdisp" "$clientwid" "$ARTEFACTS/networked_limits_client.png"
# The clock follows the score line, in its colour.
clock=$(share "$ARTEFACTS/networked_limits_client.png" 90x12+380+376 'rgb(208,149,204)')
awk -v s="$clock" 'BEGIN { exit !(s > 0.05) }' || fail "no clock on the client's screen (share $clock)"

for _ in $(seq 1 900); do
    grep -q '^match over' "$hostdir/out.log" && grep -q '^match over' "$clientdir/out.log" && break
    sleep 0.1
done
grep -q '^match over' "$hostdir/out.log" || fail "the host's match did not end: $(cat "$hostdir/out.log")"
grep -q '^match over' "$clientdir/out.log" || fail "the client's match did not end: $(cat "$clientdir/out.log")"
# Both name the same result: the server's.
[ "$(grep '^match over' "$hostdir/out.log")" = "$(grep '^match over' "$clientdir/out.log")" ] ||
    fail "the results differ: $(grep '^match over' "$hostdir/out.log" "$clientdir/out.log")"

close_chat() { # close_chat DISPLAY PID NAME: the match window goes by itself, then the chat.
    local chat
    chat=$(wait_window "$1" "DirectPlay Chat") || fail "$3: no chat window after the match"
    match_window_open "$1" && fail "$3: the match window is still open"
    sleep 0.3
    send_key "$1" "$chat" Escape || true
    wait_exit "$2" 20
    [ "$STATUS" = 0 ] || fail "$3 exit status $STATUS"
}
close_chat "$clientdisp" "$clientpid" client
close_chat "$hostdisp" "$hostpid" host
echo "networked_limits: ok"
