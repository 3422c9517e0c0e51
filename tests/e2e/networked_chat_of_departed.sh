#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 9
# The joined player ends its match, sends five chat lines while the host still
# plays, and leaves the session. When the host's match ends, its chat window
# shows those five lines under the player's name, then that the player left.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 71 25500

start_host_and_client
leave_match "$clientdisp" "$clientwid"
clientchat=$(wait_window "$clientdisp" "DirectPlay Chat") || fail "no chat window on the client"
sleep 0.5
DISPLAY=$clientdisp xdotool windowfocus --sync "$clientchat" 2>/dev/null || true
DISPLAY=$clientdisp xdotool mousemove --window "$clientchat" $(at 60 120) click 1
for n in one two three four five; do
    DISPLAY=$clientdisp xdotool type --window "$clientchat" "line $n"
    DISPLAY=$clientdisp xdotool key --window "$clientchat" Return
    sleep 0.2
done
sleep 0.5
send_key "$clientdisp" "$clientchat" Escape || true
wait_exit "$clientpid" 20
[ "$STATUS" = 0 ] || fail "client exit status $STATUS"
sleep 1
kill -0 "$hostpid" || fail "the host ended"
leave_match "$hostdisp" "$hostwid"
hostchat=$(wait_window "$hostdisp" "DirectPlay Chat") || fail "no chat window on the host"
sleep 0.5
text=$(transcript_text "$hostdisp" "$hostchat")
printf 'host transcript:\n%s\n' "$text"
for n in one two three four five; do
    grep -q "^guest>.*line $n\$" <<<"$text" || fail "the host's transcript lacks guest's line $n"
done
grep -q '"guest" has left' <<<"$text" || fail "the host's transcript does not say guest left"
[ "$(grep -n 'line five' <<<"$text" | cut -d: -f1)" -lt "$(grep -n '"guest" has left' <<<"$text" | cut -d: -f1)" ] ||
    fail "guest's lines come after its departure"
send_key "$hostdisp" "$hostchat" Escape || true
wait_exit "$hostpid" 20
[ "$STATUS" = 0 ] || fail "host exit status $STATUS"
echo "networked_chat_of_departed: ok"
