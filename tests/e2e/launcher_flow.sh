#!/usr/bin/env bash
# ctest seconds: 4
# The configuration window opens first: Escape cancels with status 0 and no
# match; Standalone (or Enter, its default button) plays a match and Escape
# ends the program with 0.
. "$(dirname "$0")/lib.sh"
DIALOG="Kickmere v1.0 - Configuration"
export KICKMERE_DISCOVERY_PORT=${KICKMERE_E2E_PORT:-$((20000 + $$ % 20000))}
unset KICKMERE_LOBBY_FD KICKMERE_PEERS

start_xvfb disp

# Cancel: Escape.
dir=$(game_dir cancel)
(cd "$dir" && DISPLAY=$disp exec "$BUILD/kickmere" </dev/null >"$dir/out.log" 2>&1) &
pid=$!
wid=$(wait_window "$disp" "$DIALOG") || fail "no configuration window"
sleep 0.5
DISPLAY=$disp import -window "$wid" "$ARTEFACTS/launcher_dialog.png" || true
send_key "$disp" "$wid" Escape || true # the window may be gone before the key is let go
wait_exit "$pid" 20
[ "$STATUS" = 0 ] || fail "cancel exit status $STATUS"
[ ! -e "$dir/sdebug.txt" ] || fail "a match ran after Cancel"
DISPLAY=$disp xdotool search --name "^kickmere\$" >/dev/null 2>&1 && fail "game window after Cancel"

# Enter presses the default button, Standalone.
dir=$(game_dir enter)
(cd "$dir" && DISPLAY=$disp exec "$BUILD/kickmere" </dev/null >"$dir/out.log" 2>&1) &
pid=$!
wid=$(wait_window "$disp" "$DIALOG") || fail "no configuration window"
sleep 0.5
send_key "$disp" "$wid" Return || true
game=$(wait_window "$disp" kickmere) || fail "no match after Enter"
quit_game "$disp" "$game" "$pid" 20
[ "$STATUS" = 0 ] || fail "exit status $STATUS after a match started by Enter"

# Standalone: the match runs without a connection and the process ends with it.
dir=$(game_dir standalone)
(cd "$dir" && DISPLAY=$disp exec "$BUILD/kickmere" </dev/null >"$dir/out.log" 2>&1) &
pid=$!
wid=$(wait_window "$disp" "$DIALOG") || fail "no configuration window"
# The Standalone button's middle, in dialog units.
click_at "$disp" "$wid" 144 144
game=$(wait_window "$disp" kickmere) || fail "no match after Standalone"
sleep 1
# The configuration window has gone from the screen while the match runs.
window_shown "$disp" "$DIALOG" && fail "the configuration window stays on screen during the match"
DISPLAY=$disp import -window "$game" "$ARTEFACTS/launcher_standalone.png" || true
quit_game "$disp" "$game" "$pid" 20
[ "$STATUS" = 0 ] || fail "standalone exit status $STATUS"
[ "$(tail -n 1 "$dir/sdebug.txt")" = "nice calm exit" ] || fail "trace: $(cat "$dir/sdebug.txt")"
DISPLAY=$disp xdotool search --name "^DirectPlay Chat\$" >/dev/null 2>&1 && fail "chat window after a standalone match"
echo "launcher_flow: ok"
