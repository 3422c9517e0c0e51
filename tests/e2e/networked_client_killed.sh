#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 5
# A host and a client started by kickmere-lobby, each on its own private display.
# The client's game is killed outright in the middle of the match: the host's
# match goes on (its computer players and the seats it took over keep moving),
# Escape still ends it, and the host leaves its chat window with status 0.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 11 9500

pixels_changed() { compare -metric AE "$1" "$2" null: 2>&1 || true; }

start_host_and_client
kill -0 "$hostpid" || fail "the host ended before the client was killed"

# kickmere-lobby replaces itself with the game, so the process started above is
# the client's game itself; should it ever start the game as a child instead,
# that child is the one to kill.
victim=$(pgrep -P "$clientpid" -x kickmere | head -n 1 || true)
[ -n "$victim" ] || victim=$clientpid
[ "$(cat "/proc/$victim/comm" 2>/dev/null)" = kickmere ] || fail "process $victim is not the client's game"
kill -KILL "$victim"
wait_exit "$clientpid" 10
[ "$STATUS" = 137 ] || fail "the killed client ended with status $STATUS"

# The host goes on drawing new frames. While the session still waits to hear
# that the client is gone a frame may take up to a second, so pairs of pictures
# a second apart are looked at until one differs (or the limit is reached).
moving=no
for i in $(seq 1 15); do
    kill -0 "$hostpid" 2>/dev/null || fail "the host ended when the client was killed: $(cat "$hostdir/out.log")"
    shot "$hostdisp" "$hostwid" "$WORK/before.png"
    sleep 1
    shot "$hostdisp" "$hostwid" "$WORK/after.png"
    changed=$(pixels_changed "$WORK/before.png" "$WORK/after.png")
    if [ "${changed%% *}" -gt 200 ]; then moving=yes; break; fi
done
cp "$WORK/before.png" "$ARTEFACTS/client_killed_host1.png"
cp "$WORK/after.png" "$ARTEFACTS/client_killed_host2.png"
echo "host picture: $changed pixels changed in 1 s, pair $i after the kill"
[ $moving = yes ] || fail "the host's match stood still after the client was killed"

# Escape ends the host's match; the chat window follows and Escape closes it.
# The presses are spaced well apart: X may give the chat window the match
# window's id, and a press that lands on the new chat window closes it at once.
for _ in $(seq 1 10); do
    match_window_open "$hostdisp" "$hostwid" || break
    send_key "$hostdisp" "$hostwid" Escape 2>/dev/null || true
    for _ in $(seq 1 15); do
        match_window_open "$hostdisp" "$hostwid" || break
        sleep 0.1
    done
done
match_window_open "$hostdisp" "$hostwid" && fail "Escape did not end the host's match"
chat=$(wait_window "$hostdisp" "DirectPlay Chat") || { DISPLAY=$hostdisp import -window root "$ARTEFACTS/client_killed_host_end.png"; fail "no chat window after the host's match (host $(kill -0 "$hostpid" 2>/dev/null && echo still running || echo ended)); host trace: $(tail -n 5 "$hostdir/sdebug.txt" 2>/dev/null), output: $(tail -n 5 "$hostdir/out.log")"; }
sleep 0.3
send_key "$hostdisp" "$chat" Escape || true
wait_exit "$hostpid" 20
[ "$STATUS" = 0 ] || fail "host exit status $STATUS"
[ "$(tail -n 1 "$hostdir/sdebug.txt")" = "nice calm exit" ] || fail "host trace: $(cat "$hostdir/sdebug.txt")"
echo "networked_client_killed: ok"
