#!/usr/bin/env bash
# ctest seconds: 5
# A standalone match as a person sees it: grass, the goal bars and the score
# line on screen; the cursor-key player stands still until Up is held, then
# runs; Escape ends the match with the five-line trace.
. "$(dirname "$0")/lib.sh"

# pixel FILE X Y: "R G B" of one pixel of a screenshot.
pixel() {
    convert "$1" -format '%[fx:int(255*p{'"$2,$3"'}.r)] %[fx:int(255*p{'"$2,$3"'}.g)] %[fx:int(255*p{'"$2,$3"'}.b)]\n' info:
}
# share FILE GEOMETRY COLOUR: the share of a region's pixels that have that colour.
share() {
    convert "$1" -crop "$2" +repage -fill black +opaque "$3" -fill white -opaque "$3" -format '%[fx:mean]' info:
}
# region_differs A B GEOMETRY: true when the region differs between two screenshots.
region_differs() {
    convert "$1" -crop "$3" +repage "$WORK/a.png"
    convert "$2" -crop "$3" +repage "$WORK/b.png"
    local d
    d=$(compare -metric AE "$WORK/a.png" "$WORK/b.png" null: 2>&1 || true)
    [ "${d%% *}" != 0 ]
}

start_xvfb disp
dir=$(game_dir play)
(cd "$dir" && DISPLAY=$disp exec "$BUILD/kickmere" </dev/null >"$dir/out.log" 2>&1) &
pid=$!
dialog=$(wait_window "$disp" "Kickmere v1.0 - Configuration") || fail "no configuration window"
send_key "$disp" "$dialog" alt+s || true
game=$(wait_window "$disp" kickmere) || fail "no match window"
DISPLAY=$disp xdotool windowfocus --sync "$game" 2>/dev/null || true
sleep 1
shots="$ARTEFACTS/standalone_play"
DISPLAY=$disp import -window "$game" "$shots-1.png"
sleep 0.5
DISPLAY=$disp import -window "$game" "$shots-2.png"

# Grass: green stronger than red and blue, at the field's middle-right.
read -r r g b < <(pixel "$shots-1.png" 500 270)
[ "$g" -gt "$r" ] && [ "$g" -gt "$b" ] || fail "no grass at (500, 270): $r $g $b"
# The goal bars beside both end lines, level with the goal mouths.
[ "$(pixel "$shots-1.png" 5 142)" = "64 64 64" ] || fail "no goal bar at the left: $(pixel "$shots-1.png" 5 142)"
[ "$(pixel "$shots-1.png" 575 142)" = "64 64 64" ] || fail "no goal bar at the right: $(pixel "$shots-1.png" 575 142)"
# The score line's text, in its own colour, below the field.
score=$(share "$shots-1.png" 120x12+240+376 'rgb(208,149,204)')
awk -v s="$score" 'BEGIN { exit !(s > 0.05) }' || fail "no score line (share $score)"

# The cursor-key player (player 0) stands at field (57, 140): screen (430, 57).
spot=30x30+415+42
region_differs "$shots-1.png" "$shots-2.png" "$spot" && fail "the cursor-key player moved without a key"
DISPLAY=$disp xdotool keydown --window "$game" Up
sleep 1.5
DISPLAY=$disp xdotool keyup --window "$game" Up
DISPLAY=$disp import -window "$game" "$shots-3.png"
region_differs "$shots-2.png" "$shots-3.png" "$spot" || fail "holding Up did not move the cursor-key player"

quit_game "$disp" "$game" "$pid" 20
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
printf 'started up kickmere\ninitialized winalleg\ninitialized alleg\ninitialized graphics i think\nnice calm exit\n' >"$WORK/expected"
diff -u "$WORK/expected" "$dir/sdebug.txt" || fail "trace differs"
echo "standalone_play: ok"
