#!/usr/bin/env bash
# ctest seconds: 9
# kickmere --server --seats 8 takes three joining machines of two humans each
# (kickmere-lobby join's default), where 4 seats take one: all three are let
# in, none is refused, and their screens show one match. Each leaves with
# Escape and the server says so.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 67 10500

serverdir=$(game_dir server)
(cd "$serverdir" && exec env -u DISPLAY "$BUILD/kickmere" --server --session Eight --seats 8 --max-fps 200 \
    </dev/null >"$serverdir/out.log" 2>"$serverdir/err.log") &
serverpid=$!
PIDS+=($serverpid)
wait_line "$serverdir/out.log" '^hosting "Eight" on UDP port [0-9]' 10 ||
    fail "the server did not start: $(cat "$serverdir/out.log" "$serverdir/err.log")"

disps=() wids=() pids=()
for i in 1 2 3; do
    start_xvfb disp
    dir=$(game_dir "client$i")
    (cd "$dir" && DISPLAY=$disp exec "$LOBBY" join 127.0.0.1 --player "guest$i" --max-fps 200 </dev/null \
        >"$dir/out.log" 2>&1) &
    pid=$!
    PIDS+=($pid)
    wid=$(wait_window "$disp" kickmere) || fail "no window for machine $i: $(cat "$dir/out.log")"
    wait_line "$serverdir/out.log" "^\"guest$i\" has joined\$" 10 || fail "the server did not say guest$i joined"
    disps+=("$disp") wids+=("$wid") pids+=("$pid")
done
sleep 2
for i in 0 1 2; do
    kill -0 "${pids[$i]}" 2>/dev/null || fail "machine $((i + 1)) ended: $(cat "$WORK/client$((i + 1))/out.log")"
    ! grep -q "full" "$WORK/client$((i + 1))/out.log" || fail "machine $((i + 1)) was refused"
done

# The first machine's screen and each other's, shot together (lib_match's
# pair stands still for it), show the same balls and score line.
for other in 1 2; do
    hostdisp=${disps[0]} hostwid=${wids[0]} hostpid=${pids[0]}
    clientdisp=${disps[$other]} clientwid=${wids[$other]} clientpid=${pids[$other]}
    same_match "seats8_machine1_and_$((other + 1))"
done

for i in 0 1 2; do
    end_networked_game "${disps[$i]}" "${wids[$i]}" "${pids[$i]}" "client$((i + 1))"
    wait_line "$serverdir/out.log" "^\"guest$((i + 1))\" has left\$" 15 || fail "the server did not say guest$((i + 1)) left"
done
kill -TERM "$serverpid"
wait_exit "$serverpid" 10
[ "$STATUS" = 0 ] || fail "the server ended with status $STATUS on SIGTERM"
echo "server_seats: ok"
