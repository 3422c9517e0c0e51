#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 11
# Two real games started by kickmere-lobby, each on its own private display: the
# joining machine's cursor keys move its seat on the host's screen, a third
# machine is refused (2 free seats are not fewer than the 2 it asks for), says
# why and ends with status 3, and Escape ends both matches with status 0.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 0 4500

start_host_and_client
start_xvfb thirddisp
thirddir=$(game_dir third)

# Nobody touches the client's keys: seat 8 stands at the wall.
shot "$hostdisp" "$hostwid" "$ARTEFACTS/networked_host_still1.png"
sleep 0.7
shot "$hostdisp" "$hostwid" "$ARTEFACTS/networked_host_still2.png"
still=$(seat_changed "$ARTEFACTS/networked_host_still1.png" "$ARTEFACTS/networked_host_still2.png")

# Forward held on the client's window: its player runs off on the host's screen.
DISPLAY=$clientdisp xdotool windowfocus --sync "$clientwid" 2>/dev/null || true
DISPLAY=$clientdisp xdotool keydown --window "$clientwid" Up
sleep 2
shot "$hostdisp" "$hostwid" "$ARTEFACTS/networked_host_moved.png"
shot "$clientdisp" "$clientwid" "$ARTEFACTS/networked_client_moved.png"
DISPLAY=$clientdisp xdotool keyup --window "$clientwid" Up
moved=$(seat_changed "$ARTEFACTS/networked_host_still2.png" "$ARTEFACTS/networked_host_moved.png")
echo "seat box: $still pixels changed while still, $moved after forward was held"
[ "$still" -lt 40 ] || fail "seat 8 moved on the host without a key ($still pixels)"
[ "$moved" -gt 150 ] || fail "seat 8 did not move on the host ($moved pixels)"

# The host's computer players and balls move on the client's screen.
sleep 0.3
shot "$clientdisp" "$clientwid" "$ARTEFACTS/networked_client_later.png"
whole=$(compare -metric AE "$ARTEFACTS/networked_client_moved.png" "$ARTEFACTS/networked_client_later.png" null: 2>&1 || true)
[ "$whole" -gt 200 ] || fail "nothing moves on the client's screen ($whole pixels)"

# The host tells the session's listing that its match has room for 1 more
# seat only (2 free, and a joiner needs more than it asks for): too few for a
# machine asking for 2, which the configuration window lists as full.
listing=$(KICKMERE_TEST_APP=$APP timeout 20 "$BUILD/tests/dp_peer" list 1500)
echo "listing: $listing"
grep -q " SESSIONS 1 Cup/0x00010001\$" <<<"$listing" || fail "the listing does not tell the match's room: $listing"

# A third machine finds 2 free seats, asks for 2 and is refused: it says so
# in a box and on standard error, with both numbers, and ends with status 3
# once the box is closed.
(cd "$thirddir" && DISPLAY=$thirddisp exec "$LOBBY" join 127.0.0.1 --player late --application "$APP" \
    </dev/null >"$thirddir/out.log" 2>&1) &
thirdpid=$!
PIDS+=($thirdpid)
box=""
for _ in 1 2 3; do box=$(wait_window "$thirddisp" Error) && break; done
[ -n "$box" ] || fail "the refused machine showed no box: $(cat "$thirddir/out.log")"
sleep 0.3
DISPLAY=$thirddisp import -window "$box" "$ARTEFACTS/networked_refused_box.png" || true
grep -q 'kickmere: Could not join the match of session "Cup": it is full. It has 2 seats free and this machine asked for 2 seats' \
    "$thirddir/out.log" || fail "the refusal does not say why: $(cat "$thirddir/out.log")"
key_ends "$thirddisp" "$box" Return "$thirdpid" 3 "the refused machine"

# Both matches go on, and Escape ends each; the chat window that follows a
# networked match closes with Escape, and both games end with status 0.
kill -0 "$hostpid" || fail "host ended when the third machine was refused"
kill -0 "$clientpid" || fail "client ended when the third machine was refused"
end_networked_game "$clientdisp" "$clientwid" "$clientpid" client
end_networked_game "$hostdisp" "$hostwid" "$hostpid" host
[ "$(tail -n 1 "$hostdir/sdebug.txt")" = "nice calm exit" ] || fail "host trace: $(cat "$hostdir/sdebug.txt")"
echo "networked_lobby: ok"
