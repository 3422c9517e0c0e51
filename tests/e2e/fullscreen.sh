#!/usr/bin/env bash
# Fullscreen: --fullscreen, F11 and the window manager's own request each
# show the picture at the largest whole multiple that fits the screen,
# centred, black around it; F11 and the manager's state going back bring
# the window back.
. "$(dirname "$0")/lib.sh"

start_xvfb disp 1280x1024x24
# 1280 x 1024 holds the picture twice over: 1280 x 800, 112 rows of black above and below.

# black_rows FILE Y H: true when rows Y to Y+H-1 of the picture are all black.
black_rows() { [ "$(convert "$1" -crop "1280x$3+0+$2" +repage -format '%[fx:maxima]' info:)" = 0 ]; }
# lit_rows FILE Y H: true when rows Y to Y+H-1 hold the picture (not black on average).
lit_rows() { awk -v m="$(convert "$1" -crop "1280x$3+0+$2" +repage -format '%[fx:mean]' info:)" 'BEGIN { exit !(m > 0.05) }'; }

# centred NAME: the screen shows the picture twice over, centred.
centred() {
    local shot="$ARTEFACTS/fullscreen_$1.png"
    DISPLAY=$disp import -window root "$shot" || fail "$1: no screenshot"
    black_rows "$shot" 0 110 || fail "$1: not black above the picture"
    black_rows "$shot" 914 110 || fail "$1: not black below the picture"
    lit_rows "$shot" 120 780 || fail "$1: no picture in the middle"
}

# size WID: the window's width x height.
size() { DISPLAY=$disp xdotool getwindowgeometry "$1" | awk '/Geometry/ { print $2 }'; }

# start_match NAME ARGS...: the game with a standalone match; sets PID and WID.
start_match() {
    local name=$1 dir dialog
    shift
    dir=$(game_dir "$name")
    (cd "$dir" && DISPLAY=$disp exec "$BUILD/kickmere" --mute "$@" </dev/null >"$dir/out.log" 2>&1) &
    PID=$!
    dialog=$(wait_window "$disp" "Kickmere v1.0 - Configuration") || fail "$name: no configuration window"
    send_key "$disp" "$dialog" alt+s || true
    WID=$(wait_window "$disp" kickmere) || fail "$name: no match window"
    sleep 1.5
}

# press_f11 WID: F11 as the keyboard gives it (not sent to the window, which
# the switch replaces under the key).
press_f11() {
    DISPLAY=$disp xdotool windowfocus --sync "$1" 2>/dev/null || true
    DISPLAY=$disp xdotool keydown F11
    sleep 0.2
    DISPLAY=$disp xdotool keyup F11
}

# wait_size WID SIZE: waits (at most 5 s) for the window to take that size.
wait_size() {
    for _ in $(seq 1 50); do
        [ "$(size "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    return 1
}

start_match option --fullscreen
wait_size "$WID" 1280x1024 || fail "--fullscreen: the window is $(size "$WID")"
sleep 0.5
centred option
quit_game "$disp" "$WID" "$PID" 20
[ "$STATUS" = 0 ] || fail "--fullscreen: exit status $STATUS"

start_match f11
[ "$(size "$WID")" = 640x400 ] || fail "the window opened at $(size "$WID")"
press_f11 "$WID"
wait_size "$WID" 1280x1024 || fail "F11: the window is $(size "$WID")"
sleep 0.5
centred f11
sleep 1
press_f11 "$WID"
wait_size "$WID" 640x400 || fail "F11 again: the window is $(size "$WID")"
# The window manager makes it fullscreen, as its own key or menu would (this
# display has no manager: the state is set as one sets it), then takes it back.
sleep 1.2
DISPLAY=$disp xprop -id "$WID" -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_FULLSCREEN
wait_size "$WID" 1280x1024 || fail "the manager's request: the window is $(size "$WID")"
sleep 0.5
centred manager
sleep 1.2
DISPLAY=$disp xprop -id "$WID" -f _NET_WM_STATE 32a -set _NET_WM_STATE ""
wait_size "$WID" 640x400 || fail "the manager's state taken back: the window is $(size "$WID")"
quit_game "$disp" "$WID" "$PID" 20
[ "$STATUS" = 0 ] || fail "F11: exit status $STATUS"
echo "fullscreen: ok"
