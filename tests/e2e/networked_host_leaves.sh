#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 12
# The host's player presses Escape and sits in the chat window, as every
# networked match ends: the joined machine's match goes on (it takes over
# serving it), a goal still counts on its score line, a line typed in the
# host's chat window meanwhile reaches the client's transcript once its match
# ends, and that transcript says who took over.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 23 13500

start_host_and_client
before=$(frames_seen "$clientdisp" "$clientwid" 8)
leave_match "$hostdisp" "$hostwid"
hostchat=$(wait_window "$hostdisp" "DirectPlay Chat") || fail "no chat window on the host"
sleep 1
kill -0 "$clientpid" || fail "the client ended with the host's match"
during=$(frames_seen "$clientdisp" "$clientwid" 8)
echo "client pictures: $before of 8 new before the host left, $during after"
[ "$during" -ge 6 ] || fail "the client's match stood still after the host left ($during of 8)"

# A line typed on the host while the client still plays.
DISPLAY=$hostdisp xdotool windowfocus --sync "$hostchat" 2>/dev/null || true
DISPLAY=$hostdisp xdotool mousemove --window "$hostchat" $(at 60 120) click 1
DISPLAY=$hostdisp xdotool type --window "$hostchat" "well played"
DISPLAY=$hostdisp xdotool key --window "$hostchat" Return

# The computer players go on playing on the client: a goal changes its score line.
shot "$clientdisp" "$clientwid" "$WORK/start.png"
score_line "$WORK/start.png" "$WORK/score0.png"
scored=no
for i in $(seq 1 90); do
    sleep 1
    shot "$clientdisp" "$clientwid" "$WORK/now.png"
    score_line "$WORK/now.png" "$WORK/score.png"
    same_picture "$WORK/score0.png" "$WORK/score.png" || { scored=yes; break; }
done
cp "$WORK/now.png" "$ARTEFACTS/host_leaves_client.png"
echo "client score line: changed=$scored after $i s"
[ $scored = yes ] || fail "no goal counted on the client's score line in 90 s"

leave_match "$clientdisp" "$clientwid"
clientchat=$(wait_window "$clientdisp" "DirectPlay Chat") || fail "no chat window on the client"
sleep 0.5
text=$(transcript_text "$clientdisp" "$clientchat")
DISPLAY=$clientdisp import -window "$clientchat" "$ARTEFACTS/host_leaves_client_chat.png" || true
printf 'client transcript:\n%s\n' "$text"
grep -q '"guest" has taken over the match' <<<"$text" || fail "the client's transcript does not say it took over"
grep -q 'hostess>.*well played' <<<"$text" || fail "the host's line typed during the client's match is missing"
for who in client host; do
    if [ $who = client ]; then d=$clientdisp w=$clientchat p=$clientpid; else d=$hostdisp w=$hostchat p=$hostpid; fi
    send_key "$d" "$w" Escape || true
    wait_exit "$p" 20
    [ "$STATUS" = 0 ] || fail "$who exit status $STATUS"
done
echo "networked_host_leaves: ok"
