#!/usr/bin/env bash
# ctest cores: 1 (its games run at a frame limit and sleep between frames)
# ctest seconds: 17
# A standalone match with --goals 1 ends by itself once a goal falls: the
# result on screen, exit status 0, the five-line trace. Its recording replays
# in the match window to the same final tallies; a cut file and a damaged one
# end the replay cleanly with a message.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_timescale.sh"

# black_share FILE: the share of black pixels in the middle of the field (the
# result's box is black, grass never is).
black_share() {
    convert "$1" -crop 240x100+170+90 +repage -fill white +opaque 'rgb(0,0,0)' -fill black \
        -opaque 'rgb(0,0,0)' -negate -format '%[fx:mean]' info:
}

start_xvfb disp
dir=$(game_dir limits)
# Five balls: the first goal falls sooner than with the two of the defaults.
mkdir -p "$XDG_CONFIG_HOME/kickmere"
printf 'balls = 5\n' >"$XDG_CONFIG_HOME/kickmere/settings"
(cd "$dir" && DISPLAY=$disp exec "$BUILD/kickmere" --max-fps 200 --goals 1 --record match.kmr </dev/null >"$dir/out.log" 2>&1) &
pid=$!
dialog=$(wait_window "$disp" "Kickmere v1.0 - Configuration") || fail "no configuration window"
send_key "$disp" "$dialog" alt+s || true
game=$(wait_window "$disp" kickmere) || fail "no match window"
shots="$ARTEFACTS/match_limits"
DISPLAY=$disp import -window "$game" "$shots-playing.png"
# The computer players score sooner or later; the result then shows for 3 s.
for _ in $(seq 1 1800); do
    grep -q '^match over' "$dir/out.log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
grep -Eq '^match over: (Red wins 1–0|Blue wins 1–0|Draw 0–0)$' "$dir/out.log" ||
    fail "no result line: $(cat "$dir/out.log")"
sleep 0.5
DISPLAY=$disp import -window "$game" "$shots-result.png" || fail "the match ended before its result was shown"
awk -v a="$(black_share "$shots-playing.png")" -v b="$(black_share "$shots-result.png")" \
    'BEGIN { exit !(b > a + 0.1) }' || fail "no result banner on screen"
wait_exit "$pid" 10
[ "$STATUS" = 0 ] || fail "exit status $STATUS"
printf 'started up kickmere\ninitialized winalleg\ninitialized alleg\ninitialized graphics i think\nnice calm exit\n' >"$WORK/expected"
diff -u "$WORK/expected" "$dir/sdebug.txt" || fail "trace differs"
[ -s "$dir/match.kmr" ] || fail "nothing recorded"

# The four files play back at once, each on a display of its own: each
# replay takes the time of the part it plays, shortened by the test time
# scale (lib_timescale.sh).
test_timescale "$BUILD"
size=$(stat -c %s "$dir/match.kmr")
head -c $((size / 2)) "$dir/match.kmr" >"$dir/cut.kmr"
cp "$dir/match.kmr" "$dir/damaged.kmr"
dd if=/dev/urandom of="$dir/damaged.kmr" bs=1 seek=$((size / 3)) count=64 conv=notrunc status=none
head -c 5000 /dev/urandom >"$dir/noise.kmr"

# start_replay FILE: plays a file back; its output lands in FILE.out and FILE.err.
declare -A replay_pid
start_replay() {
    local replaydisp
    start_xvfb replaydisp
    (cd "$dir" && DISPLAY=$replaydisp exec "$BUILD/kickmere" --replay "$1" --max-fps 200 </dev/null >"$dir/$1.out" 2>"$dir/$1.err") &
    replay_pid[$1]=$!
}
# replay FILE: waits for the file's replay to end and sets STATUS.
replay() { wait_exit "${replay_pid[$1]}" 120; }
for file in match.kmr cut.kmr damaged.kmr noise.kmr; do start_replay "$file"; done

replay match.kmr
[ "$STATUS" = 0 ] || fail "the replay ended with status $STATUS: $(cat "$dir/match.kmr.err")"
# On the two-goal field a side scores exactly the goals its opponent concedes.
read -r _ _ conceded1 conceded2 _ < <(grep '^replay: score:' "$dir/match.kmr.out") || fail "no replay score"
# The result names each side by its colour, the winner's goals first.
red=$conceded2 blue=$conceded1
if [ "$red" -gt "$blue" ]; then expected="match over: Red wins $red–$blue"
elif [ "$blue" -gt "$red" ]; then expected="match over: Blue wins $blue–$red"
else expected="match over: Draw $red–$blue"; fi
grep -qx "$expected" "$dir/out.log" || fail "replayed tallies $conceded1 $conceded2 differ from the match's result"

replay cut.kmr
[ "$STATUS" = 1 ] || fail "a cut file ended with status $STATUS"
grep -q 'ends early' "$dir/cut.kmr.err" || fail "no message for a cut file: $(cat "$dir/cut.kmr.err")"

replay damaged.kmr
[ "$STATUS" -le 1 ] || fail "a damaged file ended with status $STATUS"

replay noise.kmr
[ "$STATUS" = 1 ] || fail "noise ended with status $STATUS"
grep -q 'not a kickmere replay' "$dir/noise.kmr.err" || fail "no message for noise: $(cat "$dir/noise.kmr.err")"
echo "match_limits_replay: ok"
