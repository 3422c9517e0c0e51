# Shared by fullscreen_mouse_managed.sh and fullscreen_mouse_bare.sh, after
# lib.sh and lib_fullscreen.sh: the same mouse motions in the window, in
# fullscreen and in the window again, and the turns the recording shows.

# The mouse is the only human.
mkdir -p "$XDG_CONFIG_HOME/kickmere"
printf 'keypad-side = 0\nkeyboard-side = 0\nmouse-side = 1\n' >"$XDG_CONFIG_HOME/kickmere/settings"
MOUSE_PLAYER=0

# motions: sideways moves of the mouse, each in a sample of its own. More
# than 12 pixels turns the disc for one sample; 8 is too little.
motions() {
    for dx in 20 -20 8 -8 30 -30; do
        DISPLAY=$disp xdotool mousemove_relative -- "$dx" 0
        sleep 0.5
    done
}
# What the motions turn, in the order of the moves: one turn right, one
# left, nothing, nothing, right, left.
TURNS="R L R L"

# turns FILE: each turn of the mouse's disc in the recording, as R or L and
# degrees; a turn is a run of changed facings with less than 0.2 s between.
turns() {
    "$BUILD/tests/replay_facings" "$1" | awk -v p=$((MOUSE_PLAYER + 2)) '
        NR > 1 && $p != last {
            d = $p - last
            if (d > 180) d -= 360
            if (d <= -180) d += 360
            if (n == 0 || $1 - at > 200) sum[++n] = 0
            sum[n] += d
            at = $1
        }
        { last = $p }
        END { for (i = 1; i <= n; i++) printf "%s%d ", (sum[i] > 0 ? "R" : "L"), (sum[i] > 0 ? sum[i] : -sum[i]) }'
}

# turns_on PLACE: one match on a fresh wide_screen, the motions in the
# window, in fullscreen and in the window again; sets seen to the turns its
# recording shows.
turns_on() {
    wide_screen "$1"
    start_fullscreen_match "mouse_$1" --max-fps 50 --record turns.kmr
    window_shows "mouse_${1}_window"
    motions
    press_f11
    fullscreen_shows "mouse_${1}_fullscreen"
    sleep 1
    motions
    press_f11
    window_shows "mouse_${1}_window_again"
    sleep 1
    motions
    end_fullscreen_match "mouse_$1"
    seen=$(turns "$DIR/turns.kmr")
}

# The sampler reads the cursor, then parks it: a motion that lands between
# the two on a loaded machine is lost, in the window as in fullscreen. So a
# place gets a second match before a sequence that differs counts.
mouse_turns_on() {
    local place=$1 attempt
    for attempt in 1 2; do
        turns_on "$place"
        echo "$place, match $attempt: $seen"
        [ "$(echo "$seen" | tr -d '0-9')" = "$TURNS $TURNS $TURNS " ] && break
    done
    # The motions' turns in the window, in fullscreen and in the window again.
    [ "$(echo "$seen" | tr -d '0-9')" = "$TURNS $TURNS $TURNS " ] ||
        fail "$place: the disc turned $seen, not $TURNS three times over"
    # A turn lasts one sample of the mouse (90 ms), 4 or 5 frames at 50 a
    # second: 31 or 39 degrees, wherever the picture is.
    for turn in $seen; do
        degrees=${turn#?}
        [ "$degrees" -ge 25 ] && [ "$degrees" -le 45 ] || fail "$place: a turn of $degrees degrees in $seen"
    done
}
