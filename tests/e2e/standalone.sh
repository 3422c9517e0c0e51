#!/usr/bin/env bash
# ctest seconds: 4
# The real program opens its window, ends on Escape with status 0 and leaves the
# five-line start-up trace; without any display it ends at once with status 1,
# and a lobby launch there finds that graphics don't work.
. "$(dirname "$0")/lib.sh"

start_xvfb disp
dir=$(game_dir standalone)
(cd "$dir" && DISPLAY=$disp exec "$BUILD/kickmere" </dev/null >"$dir/out.log" 2>&1) &
pid=$!
dialog=$(wait_window "$disp" "Kickmere v1.0 - Configuration") || fail "no configuration window"
send_key "$disp" "$dialog" alt+s || true
wid=$(wait_window "$disp" kickmere) || fail "no kickmere window"
sleep 1
DISPLAY=$disp import -window "$wid" "$ARTEFACTS/standalone.png" || true
quit_game "$disp" "$wid" "$pid" 20
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
printf 'started up kickmere\ninitialized winalleg\ninitialized alleg\ninitialized graphics i think\nnice calm exit\n' >"$WORK/expected"
diff -u "$WORK/expected" "$dir/sdebug.txt" || fail "trace differs"

nodisplay=$(game_dir nodisplay)
(cd "$nodisplay" && env -u DISPLAY "$BUILD/kickmere" </dev/null >/dev/null 2>&1) &
pid=$!
wait_exit "$pid" 20
# Without a display the configuration window cannot open: a failure.
[ "$STATUS" = 1 ] || fail "exit status without display $STATUS"

# A lobby launch skips the window and reaches the graphics modes, none of
# which can be set without a display.
export KICKMERE_DISCOVERY_PORT=${KICKMERE_E2E_PORT:-$((20000 + ($$ + 29) % 20000))}
(cd "$nodisplay" && env -u DISPLAY "$BUILD/kickmere-lobby" host </dev/null >/dev/null 2>&1) &
pid=$!
wait_exit "$pid" 20
[ "$STATUS" = 1 ] || fail "exit status of a lobby launch without display $STATUS"
[ "$(tail -n 1 "$nodisplay/sdebug.txt")" = "graphics don't work" ] || fail "trace without display: $(cat "$nodisplay/sdebug.txt")"

# A trace file that cannot be created does not stop the game.
readonly_dir=$(game_dir readonly)
mkdir "$readonly_dir/sdebug.txt" # a folder where the file would go
(cd "$readonly_dir" && DISPLAY=$disp exec "$BUILD/kickmere" </dev/null >/dev/null 2>&1) &
pid=$!
dialog=$(wait_window "$disp" "Kickmere v1.0 - Configuration") || fail "no configuration window"
send_key "$disp" "$dialog" alt+s || true
wid=$(wait_window "$disp" kickmere) || fail "no window when the trace cannot be written"
quit_game "$disp" "$wid" "$pid" 20
[ "$STATUS" = 0 ] || fail "exit status $STATUS without a trace file"
# A display that goes away in the middle of a match ends the game; it must not
# hang on the way out.
start_xvfb lostdisp
lostxvfb=${XVFB_PIDS[-1]}
lost=$(game_dir lost)
(cd "$lost" && DISPLAY=$lostdisp exec "$BUILD/kickmere" </dev/null >"$lost/out.log" 2>&1) &
pid=$!
dialog=$(wait_window "$lostdisp" "Kickmere v1.0 - Configuration") || fail "no configuration window on the display to lose"
click_at "$lostdisp" "$dialog" 144 144 || true
wait_window "$lostdisp" kickmere >/dev/null || fail "no match on the display to lose"
sleep 0.5
kill "$lostxvfb"
wait_exit "$pid" 10
echo "standalone: ok"
