#!/usr/bin/env bash
# ctest cores: 1 (its games wait in a chat window, a waiting line or a box, at a frame limit)
# ctest seconds: 19
# Joining a session whose host has left its match for the chat window: nobody
# serves a match there any more. The joiner's window says that it waits for
# the host instead of staying black; after 10 s it gives up, says so in a box
# and on standard error, and ends with status 4. A lobby join to an address
# where nothing answers says what failed, where and why before the
# configuration window opens.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 59 8200

# wait_box DISPLAY: the id of the error box once it shows (within 30 s).
wait_box() {
    local box
    for _ in 1 2 3; do box=$(wait_window "$1" Error) && { echo "$box"; return 0; }; done
    return 1
}
# white_in FILE GEOMETRY: how many pure white pixels lie in that part of a screenshot.
white_in() {
    convert "$1" -crop "$2" +repage -fill black +opaque white -format '%[fx:int(mean*w*h+0.5)]' info:
}

start_xvfb hostdisp
start_xvfb joindisp
hostdir=$(game_dir host)
joindir=$(game_dir join)
(cd "$hostdir" && DISPLAY=$hostdisp exec "$LOBBY" host --session Lonely --player hostess --application "$APP" \
    </dev/null >"$hostdir/out.log" 2>&1) &
hostpid=$!
PIDS+=($hostpid)
hostwid=$(wait_window "$hostdisp" kickmere) || fail "no host window: $(cat "$hostdir/out.log")"
sleep 0.5
leave_match "$hostdisp" "$hostwid"
hostchat=$(wait_window "$hostdisp" "DirectPlay Chat") || fail "no chat window on the host"

(cd "$joindir" && DISPLAY=$joindisp exec "$LOBBY" join 127.0.0.1 --player guest --application "$APP" \
    </dev/null >"$joindir/out.log" 2>&1) &
joinpid=$!
PIDS+=($joinpid)
joinwid=$(wait_window "$joindisp" kickmere) || fail "no window on the joiner: $(cat "$joindir/out.log")"
started=$(date +%s)
sleep 1.5
shot "$joindisp" "$joinwid" "$ARTEFACTS/join_unanswered_waiting1.png"
sleep 1.5
shot "$joindisp" "$joinwid" "$ARTEFACTS/join_unanswered_waiting2.png"
# The line stands in the window's middle, and its seconds count down.
middle=640x40+0+180
first=$(white_in "$ARTEFACTS/join_unanswered_waiting1.png" $middle)
whole=$(white_in "$ARTEFACTS/join_unanswered_waiting1.png" 640x400+0+0)
echo "waiting line: $first white pixels in the middle, $whole in the whole window"
[ "$first" -gt 100 ] || fail "the waiting joiner's window says nothing ($first white pixels)"
[ "$first" = "$whole" ] || fail "white pixels outside the waiting line ($whole, $first in it)"
convert "$ARTEFACTS/join_unanswered_waiting1.png" -crop $middle +repage "$WORK/line1.png"
convert "$ARTEFACTS/join_unanswered_waiting2.png" -crop $middle +repage "$WORK/line2.png"
same_picture "$WORK/line1.png" "$WORK/line2.png" && fail "the waiting line does not count down"

box=$(wait_box "$joindisp") || fail "the unanswered joiner showed no box: $(cat "$joindir/out.log")"
waited=$(($(date +%s) - started))
sleep 0.3
DISPLAY=$joindisp import -window "$box" "$ARTEFACTS/join_unanswered_box.png" || true
echo "the joiner gave up after about $waited s"
[ "$waited" -ge 8 ] || fail "the joiner gave up after $waited s, before its 10 s"
grep -q 'kickmere: Could not join the match of session "Lonely": the host did not answer within 10 s' \
    "$joindir/out.log" || fail "the joiner does not say why: $(cat "$joindir/out.log")"
key_ends "$joindisp" "$box" Return "$joinpid" 4 "the unanswered joiner"
key_ends "$hostdisp" "$hostchat" Escape "$hostpid" 0 host

# Nothing answers at this port: the box says what failed, where and why, with
# the code, and the configuration window follows.
nowhere=127.0.0.1:$((KICKMERE_DISCOVERY_PORT + 1))
(cd "$joindir" && DISPLAY=$joindisp exec "$LOBBY" join "$nowhere" --player guest --application "$APP" \
    </dev/null >"$joindir/nowhere.log" 2>&1) &
nowherepid=$!
PIDS+=($nowherepid)
box=$(wait_box "$joindisp") || fail "no box for a join where nothing answers: $(cat "$joindir/nowhere.log")"
sleep 0.3
DISPLAY=$joindisp import -window "$box" "$ARTEFACTS/join_nowhere_box.png" || true
grep -qF "kickmere: Could not connect using lobby to join the session at $nowhere: no session of this game answered there" \
    "$joindir/nowhere.log" || fail "the lobby's failure is not told in words: $(cat "$joindir/nowhere.log")"
grep -q 'Error 0x88770F04\.$' "$joindir/nowhere.log" || fail "the code is gone: $(cat "$joindir/nowhere.log")"
send_key "$joindisp" "$box" Return || true
dialog=$(wait_window "$joindisp" "Kickmere v1.0 - Configuration") || fail "no configuration window after the box"
sleep 0.3
key_ends "$joindisp" "$dialog" Escape "$nowherepid" 0 "the window cancelled after a failed lobby join"
echo "join_unanswered: ok"
