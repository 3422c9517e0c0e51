# Helpers for the fullscreen scripts: a standalone match on a display of a
# known size, F11 and the window manager's own request, and reading what the
# screen shows. Source it after lib.sh. They act on the display in $disp.

# use_screen SIZE WINDOW PICTURE: the size of $disp's screen, the size the
# match window opens at there, and where fullscreen puts the enlarged
# picture (WxH+X+Y).
use_screen() {
    SCREEN=$1
    WINDOW_SIZE=$2
    FULL_BOX=$3
    FULL_SIZE=${FULL_BOX%%+*}
    local place=${FULL_BOX#*+}
    FULL_X=${place%+*}
    FULL_Y=${place#*+}
    # What the window first shows, the picture's own box, is taken by
    # window_shows at the match's start.
    PICTURE_BOX=""
}

# start_openbox_fullscreen_key: openbox on $disp, configured as its package
# ships it plus one key, Super+F11, that makes the focused window fullscreen
# or takes that back, as desktops bind it: the manager's own request.
start_openbox_fullscreen_key() {
    mkdir -p "$WORK/openbox/openbox"
    sed 's|<keyboard>|<keyboard><keybind key="W-F11"><action name="ToggleFullscreen"/></keybind>|' \
        /etc/xdg/openbox/rc.xml >"$WORK/openbox/openbox/rc.xml"
    start_openbox "$disp"
}

# start_fullscreen_match NAME ARGS...: the game with a standalone match; sets
# PID, DIR and WID.
start_fullscreen_match() {
    local name=$1 dialog
    shift
    DIR=$(game_dir "$name")
    (cd "$DIR" && DISPLAY=$disp exec "$BUILD/kickmere" --mute "$@" </dev/null >"$DIR/out.log" 2>&1) &
    PID=$!
    dialog=$(wait_window "$disp" "Kickmere v1.0 - Configuration") || fail "$name: no configuration window"
    send_key "$disp" "$dialog" alt+s || true
    WID=$(wait_window "$disp" kickmere) || fail "$name: no match window"
    sleep 1.5
}

# end_fullscreen_match NAME: Escape ends the game, with status 0.
end_fullscreen_match() {
    quit_game "$disp" "$WID" "$PID" 20
    [ "$STATUS" = 0 ] || fail "$1: exit status $STATUS: $(cat "$DIR/out.log")"
}

# window_size: the match window's width x height.
window_size() { DISPLAY=$disp xdotool getwindowgeometry "$WID" | awk '/Geometry/ { print $2 }'; }

# wait_size SIZE: waits (at most 5 s) for the match window to take that size.
wait_size() {
    for _ in $(seq 1 50); do
        [ "$(window_size)" = "$1" ] && return 0
        sleep 0.1
    done
    return 1
}

# press_f11: F11 as the keyboard gives it, to the focused match window (not
# sent to the window itself, which the switch replaces under the key).
press_f11() {
    focus "$disp" "$WID"
    DISPLAY=$disp xdotool keydown F11
    sleep 0.2
    DISPLAY=$disp xdotool keyup F11
}

# manager_fullscreen on|off: the window manager shows the window fullscreen,
# or no longer: under openbox through its own key; on a bare display, which
# has no manager, the state is set as a manager sets it.
manager_fullscreen() {
    if has_wm "$disp"; then
        focus "$disp" "$WID"
        DISPLAY=$disp xdotool keydown super+F11
        sleep 0.2
        DISPLAY=$disp xdotool keyup super+F11
    elif [ "$1" = on ]; then
        DISPLAY=$disp xprop -id "$WID" -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_FULLSCREEN
    else
        # A manager would have set the state when the game asked for it;
        # nobody did here, so it is set first, for the game to see.
        if ! manager_says; then
            DISPLAY=$disp xprop -id "$WID" -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_FULLSCREEN
            sleep 0.6
        fi
        DISPLAY=$disp xprop -id "$WID" -f _NET_WM_STATE 32a -set _NET_WM_STATE ""
    fi
}

# manager_says: whether the window manager's state holds fullscreen.
manager_says() { DISPLAY=$disp xprop -id "$WID" _NET_WM_STATE | grep -q _NET_WM_STATE_FULLSCREEN; }

# box_of FILE: the box (WxH+X+Y) of what is not black in the picture.
box_of() { convert "$1" -fuzz 8% -format '%@' info:; }

# black_part FILE WxH+X+Y: true when that part of the picture is all black
# (or empty).
black_part() {
    case $2 in 0x* | *x0+*) return 0 ;; esac
    [ "$(convert "$1" -crop "$2" +repage -format '%[fx:maxima]' info:)" = 0 ]
}

# fullscreen_shows NAME: the screen shows the picture at its multiple where
# FULL_BOX says, every pixel around it black, and the picture is the one the
# window showed.
fullscreen_shows() {
    local shot="$ARTEFACTS/fullscreen_$1.png" w=${SCREEN%x*} h=${SCREEN#*x} fw=${FULL_SIZE%x*} fh=${FULL_SIZE#*x}
    wait_size "$SCREEN" || fail "$1: the window is $(window_size), not the screen's $SCREEN"
    sleep 0.5
    DISPLAY=$disp import -window root "$shot" || fail "$1: no screenshot"
    black_part "$shot" "${w}x${FULL_Y}+0+0" || fail "$1: not black above the picture"
    black_part "$shot" "${w}x$((h - FULL_Y - fh))+0+$((FULL_Y + fh))" || fail "$1: not black below the picture"
    black_part "$shot" "${FULL_X}x${h}+0+0" || fail "$1: not black left of the picture"
    black_part "$shot" "$((w - FULL_X - fw))x${h}+$((FULL_X + fw))+0" || fail "$1: not black right of the picture"
    # The window's picture, enlarged from the window's multiple to this one.
    local box bw bh ww=${WINDOW_SIZE%x*} wanted
    box=$(box_of "$shot")
    bw=${PICTURE_BOX%%x*}
    bh=${PICTURE_BOX#*x}
    bh=${bh%%+*}
    wanted="$((bw * fw / ww))x$((bh * fw / ww))+$FULL_X+$FULL_Y"
    [ "$box" = "$wanted" ] || fail "$1: the picture's box is $box, not the window's ($PICTURE_BOX) as $wanted"
    if has_wm "$disp" && ! manager_says; then fail "$1: the window manager does not show it fullscreen"; fi
}

# window_shows NAME: the match window has its size and shows the picture from
# its top-left corner, as it did at the match's start. The first call takes
# the picture's box. (Under a window manager, the fullscreen state is checked
# too: a bare display has nobody to keep it.)
window_shows() {
    local shot="$ARTEFACTS/fullscreen_$1.png" box
    wait_size "$WINDOW_SIZE" || fail "$1: the window is $(window_size), not $WINDOW_SIZE"
    sleep 0.5
    DISPLAY=$disp import -window "$WID" "$shot" || fail "$1: no screenshot"
    box=$(box_of "$shot")
    [ -n "$PICTURE_BOX" ] || PICTURE_BOX=$box
    case $box in *+0+0) ;; *) fail "$1: the window's picture does not start at its corner: $box" ;; esac
    [ "$box" = "$PICTURE_BOX" ] || fail "$1: the window shows $box, not its picture $PICTURE_BOX"
    if has_wm "$disp" && manager_says; then fail "$1: the window manager still shows it fullscreen"; fi
}
