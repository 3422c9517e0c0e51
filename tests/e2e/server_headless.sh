#!/usr/bin/env bash
# ctest seconds: 6
# kickmere --server with no display at all hosts a session; a client on
# loopback joins it through kickmere-lobby and plays: its forward key moves its
# seat, and the server's players move on its screen. The server says who joined
# and who left, ends calmly on SIGTERM with the final score, and on SIGINT too.
# What it prints of names passes the filter that drops control characters.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 5 6400

serverdir=$(game_dir server)
(cd "$serverdir" && exec env -u DISPLAY -u XAUTHORITY -u WAYLAND_DISPLAY "$BUILD/kickmere" --server \
    --session Headless </dev/null >"$serverdir/out.log" 2>"$serverdir/err.log") &
serverpid=$!
PIDS+=($serverpid)
wait_line "$serverdir/out.log" '^hosting "Headless" on UDP port [0-9]' 10 ||
    fail "the server did not start: $(cat "$serverdir/out.log" "$serverdir/err.log")"

start_xvfb clientdisp
clientdir=$(game_dir client)
(cd "$clientdir" && DISPLAY=$clientdisp exec "$LOBBY" join 127.0.0.1 --player guest </dev/null \
    >"$clientdir/out.log" 2>&1) &
clientpid=$!
PIDS+=($clientpid)
clientwid=$(wait_window "$clientdisp" kickmere) || fail "no client window: $(cat "$clientdir/out.log")"
wait_line "$serverdir/out.log" '^"guest" has joined$' 10 || fail "the server did not say who joined"
sleep 1.5

moved=$(forward_moves "$clientdisp" "$clientwid" server_client)
[ "$moved" -gt 150 ] || fail "the client's seat did not move ($moved pixels)"
# The server's computer players, its own seats among them, move the picture.
sleep 0.3
shot "$clientdisp" "$clientwid" "$ARTEFACTS/server_client_later.png"
whole=$(compare -metric AE "$ARTEFACTS/server_client_moved.png" "$ARTEFACTS/server_client_later.png" null: 2>&1 || true)
[ "$whole" -gt 200 ] || fail "nothing moves on the client's screen ($whole pixels)"

# The client leaves: match, then chat window.
end_networked_game "$clientdisp" "$clientwid" "$clientpid" client
wait_line "$serverdir/out.log" '^"guest" has left$' 15 || fail "the server did not say who left"

kill -TERM "$serverpid"
wait_exit "$serverpid" 10
[ "$STATUS" = 0 ] || fail "the server ended with status $STATUS on SIGTERM"
grep -q '^final score: [0-9]* [0-9]* [0-9]* [0-9]*$' "$serverdir/out.log" || fail "no final score"
# Each goal the server reports names the side by its colour, as the banner does.
awk '/^score: / { if (prev !~ /^(GOAL! (Red|Blue) scores|Own goal - (Red|Blue) scores)$/) bad = 1 } { prev = $0 }
     END { exit bad }' "$serverdir/out.log" || fail "a goal without its side's colour: $(cat "$serverdir/out.log")"
[ "$(tail -n 1 "$serverdir/out.log")" = "server ended" ] || fail "server output: $(cat "$serverdir/out.log")"

# SIGINT (Ctrl+C) ends it just as calmly. Its session's name holds C1
# controls (CSI, as UTF-8), which reach the terminal as spaces.
(cd "$serverdir" && exec env -u DISPLAY "$BUILD/kickmere" --server --session $'Odd\xc2\x9b2J\xc2\x85name' \
    </dev/null >"$serverdir/int.log" 2>&1) &
serverpid=$!
PIDS+=($serverpid)
wait_line "$serverdir/int.log" '^hosting ' 10 || fail "the second server did not start"
grep -q '^hosting "Odd 2J name" on UDP port' "$serverdir/int.log" ||
    fail "the session's name was not filtered: $(od -c "$serverdir/int.log" | head)"
kill -INT "$serverpid"
wait_exit "$serverpid" 10
[ "$STATUS" = 0 ] || fail "the server ended with status $STATUS on SIGINT"
grep -q '^server ended$' "$serverdir/int.log" || fail "no calm end on SIGINT: $(cat "$serverdir/int.log")"
echo "server_headless: ok"
