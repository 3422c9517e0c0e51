# The endings of a match for the window_manager_* scripts: each ends with
# status 0 and the start-up trace's last line; the window manager's focus
# changes while Allegro shuts down must not reach a screen that is gone. The
# configuration and chat windows carry the game's class and icon. Source it
# after lib.sh and lib_match.sh. The matches run at a frame limit: what is
# checked is how they end, not how fast they run, and a limited match leaves
# the cores to the tests beside it.
. "$(dirname "${BASH_SOURCE[0]}")/lib_timescale.sh"
# The scripts of standalone matches set ENDINGS_TIMESCALE=10: nothing there
# waits on the member time-out, and limit_ends' minute passes in 6 s.
test_timescale "$BUILD" "${ENDINGS_TIMESCALE:-4}"
DIALOG="Kickmere v1.0 - Configuration"
TRACE='started up kickmere
initialized winalleg
initialized alleg
initialized graphics i think
nice calm exit'

# check_end NAME DIR: status 0 and the whole trace, else a failure naming NAME.
check_end() {
    [ "$STATUS" = 0 ] || fail "$1: exit status $STATUS: $(cat "$2/err.log" 2>/dev/null)"
    [ "$(cat "$2/sdebug.txt" 2>/dev/null)" = "$TRACE" ] || fail "$1: trace: $(cat "$2/sdebug.txt" 2>/dev/null)"
}

# start_match DISPLAY NAME OPTION...: a standalone match from the configuration
# window; sets pid, dir and game.
start_match() {
    local d=$1 name=$2 dialog
    shift 2
    dir=$(game_dir "$name")
    (cd "$dir" && DISPLAY=$d exec "$BUILD/kickmere" --max-fps 200 "$@" </dev/null >"$dir/out.log" 2>"$dir/err.log") &
    pid=$!
    dialog=$(wait_window "$d" "$DIALOG") || fail "$name: no configuration window"
    sleep 0.3
    check_game_window "$d" "$dialog" "$name: configuration window"
    send_key "$d" "$dialog" alt+s || true
    game=$(wait_window "$d" kickmere) || fail "$name: no match window"
    sleep 1
}

# escape_ends DISPLAY NAME
escape_ends() {
    start_match "$1" "$2"
    quit_game "$1" "$game" "$pid" 20
    check_end "$2" "$dir"
}

# close_box_ends DISPLAY NAME
close_box_ends() {
    start_match "$1" "$2"
    for _ in $(seq 1 5); do
        kill -0 "$pid" 2>/dev/null || break
        press_close_box "$1" "$game"
        sleep 1
    done
    wait_exit "$pid" 10
    check_end "$2" "$dir"
}

# limit_ends DISPLAY NAME: --goals 1 and --minutes 1, recorded to match.kmr;
# the match ends at the first goal the computer players score or at the end
# of its minute (shortened by the test time scale, lib_timescale.sh), and the
# result shows for 3 s.
limit_ends() {
    start_match "$1" "$2" --goals 1 --minutes 1 --record match.kmr
    for _ in $(seq 1 1800); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    wait_exit "$pid" 10
    check_end "$2" "$dir"
    grep -q '^match over' "$dir/out.log" || fail "$2: no result line: $(cat "$dir/out.log")"
}

# replay_ends DISPLAY NAME FILE: plays the recording to its end.
replay_ends() {
    local recording=$3
    dir=$(game_dir "$2")
    (cd "$dir" && DISPLAY=$1 exec "$BUILD/kickmere" --replay "$recording" --max-fps 200 </dev/null >"$dir/out.log" 2>"$dir/err.log") &
    pid=$!
    wait_exit "$pid" 120
    [ "$STATUS" = 0 ] || fail "$2: exit status $STATUS: $(cat "$dir/err.log")"
    grep -q '^replay: score:' "$dir/out.log" || fail "$2: the replay did not play to its end"
}

# Each ending under the window manager gets a display and a manager of its
# own: the first match on a fresh desktop is where a late focus change met the
# shutdown every time.
# display_for MODE: sets d to a fresh managed display, or to the bare one.
display_for() {
    if [ "$1" = managed ]; then
        start_xvfb d
        start_openbox "$d"
    else
        d=$bare
    fi
}

# endings MODE: Escape, the close box (only where a window manager draws one),
# a reached limit and the replay of its recording, each on a display of its
# own (managed) or all on one bare display.
endings() {
    [ "$1" = managed ] || start_xvfb bare
    display_for "$1"
    escape_ends "$d" "escape_$1"
    if [ "$1" = managed ]; then
        display_for "$1"
        close_box_ends "$d" "close_box_$1"
    fi
    display_for "$1"
    limit_ends "$d" "limit_$1"
    display_for "$1"
    replay_ends "$d" "replay_$1" "$dir/match.kmr"
    echo "window_manager: $1: the endings end calmly"
}
