#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 17
# A client's game is killed outright and started again: once the host's session
# has given the first one up, the new one joins the same match on the seats the
# first held (no player is added), with the score as it stands; then the host's
# game is killed, and the client plays on, serving the match itself.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 37 15500
. "$(dirname "$0")/lib_timescale.sh"
test_timescale "$1"
# The session's time-out and 3 s more.
GIVEN_UP_SECONDS=$(( $(member_timeout_ms) / 1000 + 3 ))

# The players' credited goals, one column per player (about 18 pixels each),
# left of the score line: its width grows with the number of players.
credits_width() { convert "$1" -crop 236x24+0+376 +repage -trim -format '%w' info: 2>/dev/null; }
start_client() { # start_client NAME: sets clientpid and clientwid
    (cd "$clientdir" && DISPLAY=$clientdisp exec "$LOBBY" join 127.0.0.1 --player "$1" --application "$APP" "${MATCH_PACE[@]}" \
        </dev/null >>"$clientdir/out.log" 2>&1) &
    clientpid=$!
    PIDS+=($clientpid)
    clientwid=$(wait_window "$clientdisp" kickmere) || fail "no client window: $(cat "$clientdir/out.log")"
}

start_host_and_client
shot "$hostdisp" "$hostwid" "$WORK/host_before.png"
players_before=$(credits_width "$WORK/host_before.png")
kill -KILL "$clientpid"
wait_exit "$clientpid" 10
# The host gives the silent machine up once the session's time-out has passed.
sleep "$GIVEN_UP_SECONDS"
kill -0 "$hostpid" || fail "the host ended when the client was killed"
start_client again
sleep 2
kill -0 "$clientpid" || fail "the client that came back was refused: $(cat "$clientdir/out.log")"
shots_together "$hostdisp" "$hostwid" "$WORK/host_after.png" "$clientdisp" "$clientwid" "$WORK/client_after.png"
cp "$WORK/host_after.png" "$ARTEFACTS/rejoin_host.png"
cp "$WORK/client_after.png" "$ARTEFACTS/rejoin_client.png"
players_after=$(credits_width "$WORK/host_after.png")
echo "credits row: $players_before pixels wide before, $players_after after the rejoin"
# Two more players would add two columns, some 36 pixels; a credited goal may
# change a digit's width by a pixel or two.
[ $((players_after - players_before)) -lt 12 ] || fail "the rejoin added players instead of taking the old seats"
score_line "$WORK/host_after.png" "$WORK/host_score.png"
score_line "$WORK/client_after.png" "$WORK/client_score.png"
same_picture "$WORK/host_score.png" "$WORK/client_score.png" || fail "the client that came back shows another score"

# The host's game is killed: the client serves the match once the session
# says the host is gone.
kill -KILL "$hostpid"
wait_exit "$hostpid" 10
sleep "$GIVEN_UP_SECONDS"
kill -0 "$clientpid" || fail "the client ended when the host was killed"
moving=$(frames_seen "$clientdisp" "$clientwid" 8)
[ "$moving" -ge 6 ] || fail "the client's match stood still after the host was killed ($moving of 8)"
leave_match "$clientdisp" "$clientwid"
clientchat=$(wait_window "$clientdisp" "DirectPlay Chat") || fail "no chat window on the client"
sleep 0.5
text=$(transcript_text "$clientdisp" "$clientchat")
printf 'client transcript:\n%s\n' "$text"
grep -q '"hostess" has left' <<<"$text" || fail "the client's transcript does not say the host left"
grep -q '"again" has taken over the match' <<<"$text" || fail "the client's transcript does not say it took over"
send_key "$clientdisp" "$clientchat" Escape || true
wait_exit "$clientpid" 20
[ "$STATUS" = 0 ] || fail "client exit status $STATUS"
echo "networked_rejoin: ok"
