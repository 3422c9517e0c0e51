#!/usr/bin/env bash
# ctest seconds: 8
# SIGTERM, SIGINT and SIGHUP end a running match as Escape does: the trace ends
# "nice calm exit" and the status is 0. A networked machine ended so says
# goodbye at once: the host hands its seat to the computer within moments,
# not after the silence that a killed machine leaves.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 23 5000
DIALOG="Kickmere v1.0 - Configuration"
unset KICKMERE_LOBBY_FD

start_xvfb disp
for sig in TERM INT HUP; do
    dir=$(game_dir "standalone_$sig")
    # Background jobs of a script start with SIGINT ignored; a terminal's
    # Ctrl+C reaches a game that has it at its default.
    (cd "$dir" && DISPLAY=$disp exec env --default-signal=INT "$BUILD/kickmere" </dev/null >"$dir/out.log" 2>&1) &
    pid=$!
    wid=$(wait_window "$disp" "$DIALOG") || fail "no configuration window"
    click_at "$disp" "$wid" 144 144
    game=$(wait_window "$disp" kickmere) || fail "no match after Standalone"
    sleep 1
    kill -0 "$pid" || fail "the match ended before SIG$sig"
    kill -"$sig" "$pid"
    wait_exit "$pid" 20
    [ "$STATUS" = 0 ] || fail "SIG$sig: exit status $STATUS"
    [ "$(tail -n 1 "$dir/sdebug.txt")" = "nice calm exit" ] || fail "SIG$sig: trace $(cat "$dir/sdebug.txt")"
    [ "$(wc -l <"$dir/sdebug.txt")" = 5 ] || fail "SIG$sig: trace $(cat "$dir/sdebug.txt")"
done

start_host_and_client
shot "$hostdisp" "$hostwid" "$WORK/still.png"
kill -TERM "$clientpid"
wait_exit "$clientpid" 20
[ "$STATUS" = 0 ] || fail "client after SIGTERM: exit status $STATUS"
[ "$(tail -n 1 "$clientdir/sdebug.txt")" = "nice calm exit" ] || fail "client trace: $(cat "$clientdir/sdebug.txt")"
# The seat stands still while its machine is in the match; a computer player
# takes it over once the host has heard the goodbye.
moved=0
for _ in $(seq 1 8); do
    sleep 0.5
    shot "$hostdisp" "$hostwid" "$WORK/later.png"
    moved=$(seat_changed "$WORK/still.png" "$WORK/later.png")
    [ "${moved%% *}" -gt 150 ] && break
done
cp "$WORK/later.png" "$ARTEFACTS/signals_host_after_goodbye.png"
[ "${moved%% *}" -gt 150 ] || fail "the host did not take the seat over within 4 s of the goodbye ($moved pixels)"
kill -0 "$hostpid" || fail "the host ended with the client"
leave_match "$hostdisp" "$hostwid"
kill -TERM "$hostpid" 2>/dev/null || true # the host's chat window is not what this tests
echo "signals: ok"
