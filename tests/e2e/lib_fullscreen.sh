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

# wait_size SIZE: waits (at most 5 s) for the match window to take that size,
# and notes when it was seen in SWITCH_SEEN_MS.
SWITCH_SEEN_MS=0
wait_size() {
    for _ in $(seq 1 50); do
        [ "$(window_size)" = "$1" ] && { SWITCH_SEEN_MS=$(now_ms); return 0; }
        sleep 0.1
    done
    return 1
}

# The game takes F11 again only after its quiet time, and follows the
# manager's state only once its own switch has settled (src/match/Fullscreen.h):
# the next switch is asked for this long after the last was seen, with half a
# second to spare.
KEY_SETTLE_MS=1000
MANAGER_SETTLE_MS=1500
# settle MS: waits until MS milliseconds have passed since the last switch was seen.
settle() {
    local left=$((SWITCH_SEEN_MS + $1 - $(now_ms)))
    [ "$left" -le 0 ] || sleep "$(seconds "$left")"
}

# A new screen is drawn within a few frames of taking its size: what it
# shows is read from then on, and must be right within this long.
DRAWN_MS=600
# shown NAME WHAT CHECK FILE: runs CHECK FILE (which prints what is wrong, or
# nothing) on fresh screenshots of WHAT (root, or a window's id) until it
# passes or DRAWN_MS have passed since the switch was seen; then fails NAME
# with what the last one found.
shown() {
    local wrong
    while true; do
        DISPLAY=$disp import -window "$2" "$4" || fail "$1: no screenshot"
        wrong=$("$3" "$4")
        [ -z "$wrong" ] && return 0
        [ "$(now_ms)" -lt $((SWITCH_SEEN_MS + DRAWN_MS)) ] || fail "$1: $wrong"
        sleep 0.1
    done
}

# press_f11: F11 as the keyboard gives it, to the focused match window (not
# sent to the window itself, which the switch replaces under the key).
press_f11() { press_key "$disp" "$WID" F11; }

# manager_fullscreen on|off: the window manager shows the window fullscreen,
# or no longer: under openbox through its own key; on a bare display, which
# has no manager, the state is set as a manager sets it.
manager_fullscreen() {
    if has_wm "$disp"; then
        press_key "$disp" "$WID" super+F11
    elif [ "$1" = on ]; then
        set_manager_state _NET_WM_STATE_FULLSCREEN
    else
        # A manager would have set the state when the game asked for it;
        # nobody did here, so it is set first, for the game to see.
        if ! manager_says; then
            set_manager_state _NET_WM_STATE_FULLSCREEN
            sleep 0.6
        fi
        set_manager_state ""
    fi
}

# set_manager_state STATE: the window's _NET_WM_STATE, set as a manager sets it.
set_manager_state() { DISPLAY=$disp xprop -id "$WID" -f _NET_WM_STATE 32a -set _NET_WM_STATE "$1"; }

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

# fullscreen_wrong FILE: what is wrong with the screenshot of a fullscreen
# match, or nothing: the picture at its multiple where FULL_BOX says, every
# pixel around it black, and the picture the one the window showed.
fullscreen_wrong() {
    local w=${SCREEN%x*} h=${SCREEN#*x} fw=${FULL_SIZE%x*} fh=${FULL_SIZE#*x}
    black_part "$1" "${w}x${FULL_Y}+0+0" || { echo "not black above the picture"; return; }
    black_part "$1" "${w}x$((h - FULL_Y - fh))+0+$((FULL_Y + fh))" || { echo "not black below the picture"; return; }
    black_part "$1" "${FULL_X}x${h}+0+0" || { echo "not black left of the picture"; return; }
    black_part "$1" "$((w - FULL_X - fw))x${h}+$((FULL_X + fw))+0" || { echo "not black right of the picture"; return; }
    # The window's picture, enlarged from the window's multiple to this one.
    local box bw bh ww=${WINDOW_SIZE%x*} wanted
    box=$(box_of "$1")
    bw=${PICTURE_BOX%%x*}
    bh=${PICTURE_BOX#*x}
    bh=${bh%%+*}
    wanted="$((bw * fw / ww))x$((bh * fw / ww))+$FULL_X+$FULL_Y"
    [ "$box" = "$wanted" ] || { echo "the picture's box is $box, not the window's ($PICTURE_BOX) as $wanted"; return; }
    if has_wm "$disp" && ! manager_says; then echo "the window manager does not show it fullscreen"; fi
}

# fullscreen_shows NAME: the window takes the screen's size and the screen
# shows what fullscreen_wrong looks for.
fullscreen_shows() {
    wait_size "$SCREEN" || fail "$1: the window is $(window_size), not the screen's $SCREEN"
    shown "$1" root fullscreen_wrong "$ARTEFACTS/fullscreen_$1.png"
}

# window_wrong FILE: what is wrong with the screenshot of the match window,
# or nothing: the picture from its top-left corner, as at the match's start.
# (Under a window manager, the fullscreen state is checked too: a bare
# display has nobody to keep it.)
window_wrong() {
    local box
    box=$(box_of "$1")
    case $box in *+0+0) ;; *) echo "the window's picture does not start at its corner: $box"; return ;; esac
    [ "$box" = "$PICTURE_BOX" ] || { echo "the window shows $box, not its picture $PICTURE_BOX"; return; }
    if has_wm "$disp" && manager_says; then echo "the window manager still shows it fullscreen"; fi
}

# window_shows NAME: the match window has its size and shows what
# window_wrong looks for. The first call takes the picture's box.
window_shows() {
    local shot="$ARTEFACTS/fullscreen_$1.png"
    wait_size "$WINDOW_SIZE" || fail "$1: the window is $(window_size), not $WINDOW_SIZE"
    if [ -z "$PICTURE_BOX" ]; then
        DISPLAY=$disp import -window "$WID" "$shot" || fail "$1: no screenshot"
        PICTURE_BOX=$(box_of "$shot")
    fi
    shown "$1" "$WID" window_wrong "$shot"
}

# switches NAME: a match started in the window goes fullscreen and back,
# every way, three times over by F11, then by the manager, then mixed.
switches() {
    start_fullscreen_match "$1" --max-fps 50
    window_shows "$1_window"
    for round in 1 2 3; do
        press_f11
        fullscreen_shows "$1_f11_$round"
        settle $KEY_SETTLE_MS
        press_f11
        window_shows "$1_f11_back_$round"
        settle $MANAGER_SETTLE_MS
    done
    for round in 1 2; do
        manager_fullscreen on
        fullscreen_shows "$1_manager_$round"
        settle $MANAGER_SETTLE_MS
        manager_fullscreen off
        window_shows "$1_manager_back_$round"
        settle $MANAGER_SETTLE_MS
    done
    # F11 in and the manager back out, then the other way round.
    press_f11
    fullscreen_shows "$1_f11_in"
    settle $MANAGER_SETTLE_MS
    manager_fullscreen off
    window_shows "$1_manager_out"
    settle $MANAGER_SETTLE_MS
    manager_fullscreen on
    fullscreen_shows "$1_manager_in"
    settle $MANAGER_SETTLE_MS
    press_f11
    window_shows "$1_f11_out"
    end_fullscreen_match "$1"
}

# wide_screen PLACE: a fresh 1920 x 1080 screen, managed by openbox or bare.
# The window opens there at 2x (1280 x 800); fullscreen is 2x too (3x would
# be 1200 rows), centred with 320 columns and 140 rows of black.
wide_screen() {
    start_xvfb disp 1920x1080x24
    [ "$1" = managed ] && start_openbox_fullscreen_key
    use_screen 1920x1080 1280x800 1280x800+320+140
}

# switches_on PLACE: on a wide_screen, the match switches every way, then
# one starts fullscreen by the option.
switches_on() {
    local place=$1
    wide_screen "$place"
    switches "$place"
    start_fullscreen_match "${place}_option" --max-fps 50 --fullscreen
    fullscreen_shows "${place}_option"
    end_fullscreen_match "${place}_option"
}
