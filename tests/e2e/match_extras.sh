#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 19
# The match window as players meet it beyond the classic picture: its size on
# a large desktop, at --scale 2 and at a --scale too large for it, the markers on the human discs, the pause
# line, the per-player numbers of 16 players clear of the score line, the
# window's class and icon, and one line on standard error for a machine
# without sound. --scale 1 --no-markers --mute gives the classic window.
. "$(dirname "$0")/lib.sh"

# pixel FILE X Y: "R G B" of one pixel of a screenshot.
pixel() {
    convert "$1" -format '%[fx:int(255*p{'"$2,$3"'}.r)] %[fx:int(255*p{'"$2,$3"'}.g)] %[fx:int(255*p{'"$2,$3"'}.b)]\n' info:
}
# count FILE GEOMETRY COLOUR: how many pixels of a region have that colour.
count() {
    convert "$1" -crop "$2" +repage -fill black +opaque "$3" -fill white -opaque "$3" \
        -format '%[fx:int(mean*w*h+0.5)]' info:
}
# lit FILE GEOMETRY: how many pixels of a region are not black.
lit() {
    convert "$1" -crop "$2" +repage -fill white +opaque black -format '%[fx:int(mean*w*h+0.5)]' info:
}
is_grass() {
    local r g b
    read -r r g b < <(pixel "$1" "$2" "$3")
    [ "$g" -gt "$r" ] && [ "$g" -gt "$b" ] && [ "$g" -gt 100 ]
}
is_black() { [ "$(pixel "$1" "$2" "$3")" = "0 0 0" ]; }

# open_match DISPLAY NAME [OPTIONS...]: starts kickmere in a fresh folder,
# presses Standalone and sets pid, dir and game once the match window is up.
# The match runs at a frame limit: what it shows is checked, not how fast.
open_match() {
    local d=$1 name=$2
    shift 2
    dir=$(game_dir "$name")
    (cd "$dir" && DISPLAY=$d exec "$BUILD/kickmere" --max-fps 200 "$@" </dev/null >"$dir/out.log" 2>&1) &
    pid=$!
    local dialog
    dialog=$(wait_window "$d" "Kickmere v1.0 - Configuration") || fail "$name: no configuration window"
    if [ -n "${COMPUTERS:-}" ]; then
        # The least number of computer players, typed into its box.
        click_at "$d" "$dialog" 248 44
        DISPLAY=$d xdotool key --window "$dialog" ctrl+a BackSpace BackSpace BackSpace
        DISPLAY=$d xdotool type --window "$dialog" "$COMPUTERS"
    fi
    send_key "$d" "$dialog" alt+s || true
    game=$(wait_window "$d" kickmere) || fail "$name: no match window"
    DISPLAY=$d xdotool windowfocus --sync "$game" 2>/dev/null || true
    sleep 1
}
close_match() {
    quit_game "$1" "$game" "$pid" 20
    [ "$STATUS" = 0 ] || fail "$2: exit status $STATUS"
}
size_of() { DISPLAY=$1 xwininfo -id "$2" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}'; }

start_xvfb big 1920x1080x24
shots="$ARTEFACTS/match_extras"

# On a 1920x1080 desktop the window opens at twice the picture, the largest
# multiple that leaves room for its frame.
open_match "$big" large
[ "$(size_of "$big" "$game")" = 1280x800 ] || fail "window on a large desktop: $(size_of "$big" "$game")"
check_game_window "$big" "$game" "match window"
close_match "$big" large
[ "$(grep -c . "$dir/out.log")" = 1 ] && grep -qx "kickmere: no sound device found; playing without sound" "$dir/out.log" ||
    fail "without a sound device standard error should say so once: $(cat "$dir/out.log")"

# --scale 1 and --scale 2 side by side: at 2 the field's corners and the goal
# bars lie where 1 puts them, times two.
open_match "$big" one --scale 1
[ "$(size_of "$big" "$game")" = 640x400 ] || fail "--scale 1 window: $(size_of "$big" "$game")"
DISPLAY=$big import -window "$game" "$shots-scale1.png"
close_match "$big" one
open_match "$big" two --scale 2
[ "$(size_of "$big" "$game")" = 1280x800 ] || fail "--scale 2 window: $(size_of "$big" "$game")"
DISPLAY=$big import -window "$game" "$shots-scale2.png"
close_match "$big" two
# A multiple that does not fit the desktop is lowered to the largest that
# does, and standard error says so once.
open_match "$big" three --scale 3
[ "$(size_of "$big" "$game")" = 1280x800 ] || fail "--scale 3 window on 1920x1080: $(size_of "$big" "$game")"
close_match "$big" three
[ "$(grep -c 'scale' "$dir/out.log")" = 1 ] &&
    grep -qx "kickmere: --scale 3 does not fit the 1920x1080 desktop; the window opens at --scale 2" "$dir/out.log" ||
    fail "--scale 3 on 1920x1080 should say once that it opens at 2: $(cat "$dir/out.log")"
# Inside and outside each corner of the field (x 10 to 569, y 0 to 287 at
# scale 1), and the bars at rows 112 to 172 beside both ends.
for corner in "12 2" "567 2" "12 285" "567 285"; do
    set -- $corner
    is_grass "$shots-scale1.png" "$1" "$2" || fail "scale 1: no grass inside the corner at $1,$2"
    is_grass "$shots-scale2.png" $(($1 * 2)) $(($2 * 2)) || fail "scale 2: no grass at $(($1 * 2)),$(($2 * 2))"
    is_grass "$shots-scale2.png" $(($1 * 2 + 1)) $(($2 * 2 + 1)) || fail "scale 2: no grass at $(($1 * 2 + 1)),$(($2 * 2 + 1))"
done
for outside in "5 2" "575 2" "300 290" "5 200"; do
    set -- $outside
    is_black "$shots-scale1.png" "$1" "$2" || fail "scale 1: not black outside the field at $1,$2"
    is_black "$shots-scale2.png" $(($1 * 2)) $(($2 * 2)) || fail "scale 2: not black at $(($1 * 2)),$(($2 * 2))"
done
for bar in "0 112" "9 172" "571 112" "580 172"; do
    set -- $bar
    [ "$(pixel "$shots-scale1.png" "$1" "$2")" = "64 64 64" ] || fail "scale 1: no goal bar at $1,$2"
    for dy in 0 1; do
        for dx in 0 1; do
            [ "$(pixel "$shots-scale2.png" $(($1 * 2 + dx)) $(($2 * 2 + dy)))" = "64 64 64" ] ||
                fail "scale 2: no goal bar at $(($1 * 2 + dx)),$(($2 * 2 + dy))"
        done
    done
done
[ "$(count "$shots-scale2.png" 22x40+0+250 'rgb(64,64,64)')" = 800 ] || fail "scale 2: the left bar is not 20 pixels wide"

# The markers: yellow over the cursor-key player, white over the letter-key
# player, both at their places before anyone moves, and on no other disc.
start_xvfb small
open_match "$small" markers
DISPLAY=$small import -window "$game" "$shots-markers.png"
# The cursor-key player starts at screen (430, 57), the letter-key one at
# (150, 57); the marker stands just above each.
[ "$(count "$shots-markers.png" 20x16+420+36 'rgb(250,225,40)')" -gt 10 ] || fail "no cursor-keys marker"
[ "$(count "$shots-markers.png" 640x400+0+0 'rgb(250,225,40)')" = "$(count "$shots-markers.png" 20x16+420+36 'rgb(250,225,40)')" ] ||
    fail "cursor-keys marker colour elsewhere"
[ "$(count "$shots-markers.png" 20x16+140+36 'rgb(250,250,250)')" -gt 10 ] || fail "no letter-keys marker"

# The pause line, while P is held, over the middle of the field.
DISPLAY=$small xdotool keydown --window "$game" p
sleep 0.5
DISPLAY=$small import -window "$game" "$shots-paused.png"
DISPLAY=$small xdotool keyup --window "$game" p
[ "$(count "$shots-paused.png" 300x20+140+134 white)" -gt 200 ] || fail "no pause line while P is held"
send_key "$small" "$game" space
sleep 0.5
DISPLAY=$small import -window "$game" "$shots-resumed.png"
[ "$(count "$shots-resumed.png" 300x20+140+134 white)" -lt 100 ] || fail "the pause line stayed after Space"
close_match "$small" markers

# --scale 1 --no-markers --mute: the classic window, no marker, no sound line.
open_match "$big" classic --scale 1 --no-markers --mute
[ "$(size_of "$big" "$game")" = 640x400 ] || fail "classic window: $(size_of "$big" "$game")"
DISPLAY=$big import -window "$game" "$shots-classic.png"
close_match "$big" classic
for colour in 'rgb(250,225,40)' 'rgb(250,250,250)' 'rgb(255,150,30)'; do
    [ "$(count "$shots-classic.png" 640x400+0+0 "$colour")" = 0 ] || fail "a marker colour $colour with --no-markers"
done
[ -s "$dir/out.log" ] && fail "muted game wrote: $(cat "$dir/out.log")"

# Sixteen players: their numbers wrap into a row above, and the score line's
# box holds its own colour on black and nothing else.
COMPUTERS=14 open_match "$small" crowd
sleep 1
DISPLAY=$small import -window "$game" "$shots-16players.png"
close_match "$small" crowd
score=$(count "$shots-16players.png" 136x8+250+380 'rgb(208,149,204)')
[ "$score" -gt 50 ] || fail "no score line with 16 players"
[ "$(lit "$shots-16players.png" 136x8+250+380)" = "$score" ] ||
    fail "something covers the score line: $(lit "$shots-16players.png" 136x8+250+380) lit, $score of its colour"
# Players 13 to 16 in the row pair above: columns 0 to 3 at y 360 and 370,
# and nothing further along that row.
[ "$(lit "$shots-16players.png" 80x18+10+360)" -gt 20 ] || fail "the 13th to 16th players' numbers are not above the first row"
[ "$(lit "$shots-16players.png" 160x18+90+360)" = 0 ] || fail "more than four numbers in the row above"
echo "match_extras: ok"
