#!/usr/bin/env bash
# Every way a match ends, under a window manager (openbox) as on a desktop and
# on a bare display: Escape, the close box, a reached limit, a replay, and a
# networked host's Escape followed by its chat window. Each ends with status 0
# and the start-up trace's last line; the window manager's focus changes while
# Allegro shuts down must not reach a screen that is gone. The configuration
# and chat windows carry the game's class and icon.
. "$(dirname "$0")/lib.sh"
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
    (cd "$dir" && DISPLAY=$d exec "$BUILD/kickmere" "$@" </dev/null >"$dir/out.log" 2>"$dir/err.log") &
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

# limit_ends DISPLAY NAME: --goals 1, recorded to match.kmr; the computer
# players score sooner or later, and the result shows for 3 s.
limit_ends() {
    start_match "$1" "$2" --goals 1 --record match.kmr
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
    (cd "$dir" && DISPLAY=$1 exec "$BUILD/kickmere" --replay "$recording" </dev/null >"$dir/out.log" 2>"$dir/err.log") &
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

. "$(dirname "$0")/lib_match.sh" "$1" "$2" 61 7600
start_xvfb bare
for mode in managed bare; do
    display_for $mode
    escape_ends "$d" "escape_$mode"
    if [ $mode = managed ]; then
        display_for $mode
        close_box_ends "$d" "close_box_$mode"
    fi
    display_for $mode
    limit_ends "$d" "limit_$mode"
    display_for $mode
    replay_ends "$d" "replay_$mode" "$dir/match.kmr"
    echo "window_manager: $mode: the endings end calmly"
done

# A networked host and its client under the window manager: Escape on each,
# then its chat window, which belongs to the game's windows too.
MATCH_WM=openbox
start_host_and_client
leave_match "$hostdisp" "$hostwid"
chat=$(wait_window "$hostdisp" "DirectPlay Chat") || fail "host: no chat window after Escape"
check_game_window "$hostdisp" "$chat" "chat window"
end_networked_game "$clientdisp" "$clientwid" "$clientpid" client
check_end client "$clientdir"
end_networked_game "$hostdisp" "$hostwid" "$hostpid" host
check_end host "$hostdir"
echo "window_manager: ok"
