#!/usr/bin/env bash
# ctest seconds: 3
# The real program keeps the window's choices from one start to the next: a
# damaged settings file or a folder in its place says so in one line and the
# match still starts; what the window showed is what is kept.
. "$(dirname "$0")/lib.sh"

start_xvfb disp
settings="$XDG_CONFIG_HOME/kickmere/settings"

# run_standalone NAME: starts the game, presses Standalone, ends the match.
run_standalone() {
    local dir
    dir=$(game_dir "$1")
    (cd "$dir" && DISPLAY=$disp exec "$BUILD/kickmere" </dev/null >"$dir/out.log" 2>"$dir/err.log") &
    local pid=$!
    local dialog wid
    dialog=$(wait_window "$disp" "Kickmere v1.0 - Configuration") || fail "$1: no configuration window"
    send_key "$disp" "$dialog" alt+s || true
    wid=$(wait_window "$disp" kickmere) || fail "$1: no match window"
    quit_game "$disp" "$wid" "$pid" 20
    [ "$STATUS" = 0 ] || fail "$1: exit status $STATUS"
    ERRORS="$dir/err.log"
}

settings_lines() { grep -c 'settings' "$ERRORS" || true; }

# No file: a first start says nothing and keeps the window's defaults.
run_standalone first
[ "$(settings_lines)" = 0 ] || fail "a first start spoke of settings: $(cat "$ERRORS")"
grep -qx 'balls = 2' "$settings" || fail "defaults not kept: $(cat "$settings")"

# A file a person edited opens the window with its choices; they are kept again.
printf 'field = round-4\nballs = 3\nplayer-name = Anna\n' >"$settings"
run_standalone edited
[ "$(settings_lines)" = 0 ] || fail "an edited file was refused: $(cat "$ERRORS")"
for line in 'field = round-4' 'balls = 3' 'player-name = Anna'; do
    grep -qx "$line" "$settings" || fail "'$line' not kept: $(cat "$settings")"
done

# Damaged: the defaults, one line, and the match starts.
printf 'balls = 3\n\x01\x02 not a setting\n' >"$settings"
run_standalone damaged
[ "$(settings_lines)" = 1 ] || fail "a damaged file said: $(cat "$ERRORS")"
grep -qx 'balls = 2' "$settings" || fail "a damaged file did not give the defaults: $(cat "$settings")"

# A folder where the file goes: one line on reading, one on keeping.
rm -f "$settings"
mkdir "$settings"
run_standalone folder
[ "$(settings_lines)" = 2 ] || fail "a folder in the file's place said: $(cat "$ERRORS")"
echo "settings_kept: ok"
