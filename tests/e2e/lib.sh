# Helpers for the end-to-end scripts: a private X display, window lookup,
# bounded waits. Source it; it sets BUILD, SRC and WORK.
set -eu
BUILD=$(cd "$1" && pwd)
SRC=$(cd "$2" && pwd)
WORK=$(mktemp -d)
# The games a script starts keep their settings here, not in the user's own
# folder: each script starts from the defaults and leaves nothing behind.
export XDG_CONFIG_HOME="$WORK/config"
ARTEFACTS="$BUILD/e2e-artefacts"
mkdir -p "$ARTEFACTS"
XVFB_PIDS=()
WM_PIDS=()
# Programs a script started in the background: killed when it ends.
PIDS=()
# The displays that have a window manager, each between spaces.
WM_DISPLAYS=" "

cleanup() {
    # Games this script started and left running (a check failed on the way)
    # go first: without their display some would hang rather than end.
    for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null || true; done
    pkill -KILL -P $$ -x kickmere 2>/dev/null || true
    for p in "${WM_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${XVFB_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# start_xvfb VAR [WxHxD]: starts a private Xvfb (800x600x24 unless given) on a
# free display and stores ":N" in VAR.
start_xvfb() {
    local fifo="$WORK/displayfd.$RANDOM"
    mkfifo "$fifo"
    # -noreset: a server that resets when its last client leaves refuses the
    # next one for a moment, as when a match window closes and a chat opens.
    Xvfb -displayfd 3 -screen 0 "${2:-800x600x24}" -nolisten tcp -noreset 3>"$fifo" >>"$ARTEFACTS/xvfb.log" 2>&1 &
    XVFB_PIDS+=($!)
    local number
    read -r -t 20 number <"$fifo" || fail "Xvfb did not start"
    rm -f "$fifo"
    printf -v "$1" ':%s' "$number"
}

# start_openbox DISPLAY: runs a window manager (openbox) on a private display,
# as every desktop has one: it frames the windows, hands the focus around and
# sends the close box's request. Returns once it manages the display.
start_openbox() {
    mkdir -p "$WORK/openbox"
    DISPLAY=$1 XDG_CONFIG_HOME="$WORK/openbox" XDG_CACHE_HOME="$WORK/openbox" \
        openbox --sm-disable >>"$ARTEFACTS/openbox.log" 2>&1 &
    WM_PIDS+=($!)
    for _ in $(seq 1 100); do
        DISPLAY=$1 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && {
            WM_DISPLAYS="$WM_DISPLAYS$1 "
            return 0
        }
        sleep 0.1
    done
    fail "openbox did not start on $1"
}

# has_wm DISPLAY: true when start_openbox runs a window manager there.
has_wm() { [[ "$WM_DISPLAYS" == *" $1 "* ]]; }

# focus DISPLAY WINDOW: gives the window the keyboard. Under a window manager
# that is the manager's to do (it would take a focus set behind its back
# away again); without one the window takes it directly.
focus() {
    if has_wm "$1"; then
        DISPLAY=$1 xdotool windowactivate --sync "$2" 2>/dev/null || true
    else
        DISPLAY=$1 xdotool windowfocus --sync "$2" 2>/dev/null || true
    fi
}

# press_close_box DISPLAY WINDOW: clicks the close box of the window's frame,
# the right-most button of the title bar that the window manager draws.
press_close_box() {
    has_wm "$1" || fail "no window manager on $1 draws a close box"
    local x y width left right top
    # xwininfo, not xdotool, for the place: xdotool counts the frame's offset twice.
    read -r x y width < <(DISPLAY=$1 xwininfo -id "$2" |
        awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } /Width:/ { w = $NF }
             END { print x, y, w }')
    read -r left right top _ < <(DISPLAY=$1 xprop -id "$2" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    [ -n "${top:-}" ] || fail "the window $2 has no frame"
    DISPLAY=$1 xdotool mousemove $((x + width + right - CLOSE_BOX_INSET)) $((y - top / 2)) click 1
}
# How far the close box's middle lies inside the frame's right edge (openbox's
# default theme).
CLOSE_BOX_INSET=10

# check_game_window DISPLAY WINDOW WHAT: the window carries the game's class
# and icon at both sizes, as a desktop reads them.
check_game_window() {
    DISPLAY=$1 xprop -id "$2" WM_CLASS | grep -q '= "kickmere", "kickmere"$' ||
        fail "$3: window class: $(DISPLAY=$1 xprop -id "$2" WM_CLASS)"
    local icons
    icons=$(DISPLAY=$1 xprop -id "$2" _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
    [ "$icons" = "Icon (32 x 32) Icon (64 x 64) " ] || fail "$3: window icon: $icons"
}

# game_dir NAME: a fresh working directory holding the data file.
game_dir() {
    local dir="$WORK/$1"
    mkdir -p "$dir"
    [ -f "$BUILD/kickmere.dat" ] && cp "$BUILD/kickmere.dat" "$dir/"
    echo "$dir"
}

# wait_window DISPLAY NAME: prints the id of the window titled NAME once it exists.
wait_window() {
    local wid=""
    for _ in $(seq 1 100); do
        wid=$(DISPLAY=$1 xdotool search --name "^$2\$" 2>/dev/null | head -n 1 || true)
        [ -n "$wid" ] && { echo "$wid"; return 0; }
        sleep 0.1
    done
    return 1
}

# window_shown DISPLAY NAME: true while a window titled NAME is mapped and viewable.
window_shown() {
    [ -n "$(DISPLAY=$1 xdotool search --onlyvisible --name "^$2\$" 2>/dev/null)" ]
}

# wait_exit PID SECONDS: waits for a child to end and sets STATUS, or fails.
# (Not for use in $(...): a subshell cannot wait for this shell's children.)
wait_exit() {
    local pid=$1 limit=$2
    for _ in $(seq 1 $((limit * 10))); do
        if ! kill -0 "$pid" 2>/dev/null; then
            STATUS=0
            wait "$pid" || STATUS=$?
            return 0
        fi
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    fail "process $pid did not end within $limit s"
}

# wait_line FILE PATTERN SECONDS: waits until a line of FILE matches.
wait_line() {
    for _ in $(seq 1 $(($3 * 10))); do
        grep -q "$2" "$1" && return 0
        sleep 0.1
    done
    return 1
}

# send_key DISPLAY WINDOW KEY...: focuses the window and types.
send_key() {
    local d=$1 w=$2
    shift 2
    focus "$d" "$w"
    # Held for a moment, as a person presses it: the match polls the key array
    # once per frame and can miss a tap shorter than a frame.
    DISPLAY=$d xdotool keydown --window "$w" "$@"
    sleep 0.2
    # A key that closes its window leaves no window to let go on: the keys
    # are then let go on the display itself, so that no Alt stays held for
    # the next program on it.
    DISPLAY=$d xdotool keyup --window "$w" "$@" 2>/dev/null || { DISPLAY=$d xdotool keyup "$@"; return 1; }
}

# press_key DISPLAY WINDOW KEY: focuses the window and presses the key as the
# keyboard gives it, held for a moment and let go wherever the focus then is
# (a key that opens or replaces a window moves the focus under it), so that
# no modifier stays held.
press_key() {
    focus "$1" "$2"
    DISPLAY=$1 xdotool keydown "$3"
    sleep 0.2
    DISPLAY=$1 xdotool keyup "$3"
}

# now_ms: the time in milliseconds.
now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

# seconds MS: milliseconds as seconds, for sleep.
seconds() { awk -v ms="$1" 'BEGIN { print ms / 1000 }'; }

# at X Y: the pixel of a point given in dialog units, as the windows lay themselves out.
at() { echo $(( ($1 * 3 + 1) / 2 )) $(( ($2 * 13 + 4) / 8 )); }

# click_at DISPLAY WINDOW X Y: focuses the window and clicks the point (X, Y) in
# dialog units; a button is pressed by clicking its middle.
click_at() {
    focus "$1" "$2"
    DISPLAY=$1 xdotool mousemove --window "$2" $(at "$3" "$4") click 1
}

# quit_game DISPLAY WINDOW PID SECONDS: presses Escape until the game ends, since
# a press that comes while the window is still starting up is not seen; sets STATUS.
quit_game() {
    local d=$1 w=$2 pid=$3 limit=$4
    for _ in $(seq 1 "$limit"); do
        kill -0 "$pid" 2>/dev/null || break
        send_key "$d" "$w" Escape 2>/dev/null || true
        for _ in $(seq 1 10); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
    done
    wait_exit "$pid" 5
}

# leave_match DISPLAY WINDOW: presses Escape until the match window is gone. A
# networked frame can wait up to a second for missing moves, so one press may
# come and go between two looks at the key. (X may hand the same id to the
# chat window that follows, so the match is looked for by its window's name.)
match_window_open() {
    [ -n "$(DISPLAY=$1 xdotool search --name '^kickmere$' 2>/dev/null)" ]
}
leave_match() {
    local d=$1 w=$2
    for _ in $(seq 1 20); do
        match_window_open "$d" "$w" || return 0
        send_key "$d" "$w" Escape 2>/dev/null || true
        sleep 0.3
    done
    match_window_open "$d" "$w" && fail "the match window $w did not close"
    return 0
}

# key_ends DISPLAY WINDOW KEY PID STATUS WHO: the key, pressed in the window,
# ends the program, which exits with that status.
key_ends() {
    send_key "$1" "$2" "$3" || true
    wait_exit "$4" 20
    [ "$STATUS" = "$5" ] || fail "$6 ended with status $STATUS, not $5"
}

# end_networked_game DISPLAY MATCH-WINDOW PID NAME: Escape ends the match, the
# chat window that follows closes with Escape, and the game ends with status 0.
end_networked_game() {
    leave_match "$1" "$2"
    local chat
    chat=$(wait_window "$1" "DirectPlay Chat") || {
        DISPLAY=$1 import -window root "$ARTEFACTS/networked_$4_end.png"
        fail "$4: the match did not end on Escape"
    }
    sleep 0.3
    send_key "$1" "$chat" Escape || true
    wait_exit "$3" 20
    [ "$STATUS" = 0 ] || fail "$4 exit status $STATUS"
}

# choose_placeholder DISPLAY WINDOW: the configuration window's provider list
# back at its placeholder.
choose_placeholder() {
    click_at "$1" "$2" 60 59
    sleep 0.5
    DISPLAY=$1 xdotool key Up Return
    sleep 0.3
}
# choose_provider DISPLAY WINDOW [ADDRESS]: opens the configuration window's
# provider list, takes the entry below the placeholder and answers its address
# box (empty: search the local network).
choose_provider() {
    click_at "$1" "$2" 60 59
    sleep 0.5
    DISPLAY=$1 xdotool key Down Return
    local box
    box=$(wait_window "$1" "UDP/IP over ENet") || fail "no address box"
    focus "$1" "$box"
    sleep 0.3
    [ -n "${3:-}" ] && DISPLAY=$1 xdotool type "$3"
    DISPLAY=$1 xdotool key Return
    for _ in $(seq 1 50); do
        [ -z "$(DISPLAY=$1 xdotool search --name '^UDP/IP over ENet$' 2>/dev/null)" ] && return 0
        sleep 0.1
    done
    fail "the address box did not close"
}

# play_installed LOBBY-PROGRAM NAME: an installed game, started through its
# lobby launcher from an empty folder under a private Xvfb, plays a match,
# ends with status 0, writes its trace to that folder and finds its data file.
play_installed() {
    local disp run="$WORK/anywhere-$2" pid game
    start_xvfb disp
    mkdir -p "$run"
    (cd "$run" && DISPLAY=$disp exec "$1" host </dev/null >"$run/out.log" 2>&1) &
    pid=$!
    game=$(wait_window "$disp" kickmere) || fail "$2: the installed game did not start: $(cat "$run/out.log")"
    end_networked_game "$disp" "$game" "$pid" "$2"
    [ "$(tail -n 1 "$run/sdebug.txt")" = "nice calm exit" ] || fail "$2: trace: $(cat "$run/sdebug.txt")"
    if grep -q "kickmere.dat is missing" "$run/out.log"; then fail "$2: the installed game did not find its data file"; fi
}

# start_directory PORT [COMMAND...]: kickmere-directory serving UDP PORT, run
# through COMMAND when one is given (as `ip netns exec SPACE`), its output in
# $WORK/directory.log; sets dpid once it serves.
start_directory() {
    local port=$1
    shift
    "$@" "$BUILD/kickmere-directory" --port "$port" >"$WORK/directory.log" 2>&1 &
    dpid=$!
    PIDS+=($dpid)
    wait_line "$WORK/directory.log" "serving UDP port $port" 5 || fail "the directory did not start: $(cat "$WORK/directory.log")"
}

# make_namespaces NAME...: network namespaces with their loopback up (root
# only), removed with every process left in them when the script ends.
NAMESPACES=()
namespaces_cleanup() {
    for s in "${NAMESPACES[@]}"; do ip netns pids "$s" 2>/dev/null | xargs -r kill -9 2>/dev/null; done
    cleanup
    for s in "${NAMESPACES[@]}"; do ip netns del "$s" 2>/dev/null; done
}
make_namespaces() {
    trap namespaces_cleanup EXIT
    local s
    for s in "$@"; do
        NAMESPACES+=("$s")
        ip netns add "$s" || fail "cannot make namespaces"
        ip -n "$s" link set lo up
    done
}
