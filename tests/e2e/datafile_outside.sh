#!/usr/bin/env bash
# ctest seconds: 4
# kickmere.dat comes from the working folder, so it may be anything: a link to
# /dev/zero, a file of three gigabytes, or a file that another program keeps
# swapping for a crafted one while the game starts. Each time the game says
# what it did not load, draws its own pictures where it has none, and ends on
# Escape with status 0, never by a signal.
. "$(dirname "$0")/lib.sh"

start_xvfb disp

# play DIR: a standalone match from DIR, ended with Escape; sets STATUS.
play() {
    (cd "$1" && DISPLAY=$disp exec "$BUILD/kickmere" </dev/null >"$1/out.log" 2>"$1/err.log") &
    local pid=$!
    local dialog wid
    dialog=$(wait_window "$disp" "Kickmere v1.0 - Configuration") || fail "no configuration window: $(cat "$1/err.log")"
    send_key "$disp" "$dialog" alt+s || true
    wid=$(wait_window "$disp" kickmere) || fail "no match window: $(cat "$1/err.log")"
    quit_game "$disp" "$wid" "$pid" 20
}

zero=$(game_dir zero)
ln -sf /dev/zero "$zero/kickmere.dat"
play "$zero"
[ "$STATUS" = 0 ] || fail "with a link to /dev/zero: status $STATUS: $(cat "$zero/err.log")"
grep -qx 'kickmere: kickmere.dat is not a regular file; not loaded' "$zero/err.log" ||
    fail "no word on the link to /dev/zero: $(cat "$zero/err.log")"
grep -q 'drawing the built-in ones' "$zero/err.log" || fail "no word on the built-in pictures: $(cat "$zero/err.log")"

huge=$(game_dir huge)
rm -f "$huge/kickmere.dat"
truncate -s 3G "$huge/kickmere.dat"
play "$huge"
[ "$STATUS" = 0 ] || fail "with a 3 GB file: status $STATUS: $(cat "$huge/err.log")"
grep -qx 'kickmere: kickmere.dat is larger than [0-9]* bytes; not loaded' "$huge/err.log" ||
    fail "no word on the 3 GB file: $(cat "$huge/err.log")"

# The crafted file holds one object of a type Allegro does not know, whose
# loader it would call through a null pointer.
swapped=$(game_dir swapped)
cp "$swapped/kickmere.dat" "$WORK/good.dat"
printf 'slh.ALL.\0\0\0\1\377\377\377\377\0\0\0\0\0\0\0\0' >"$WORK/crafted.dat"
# Bounded: it stops by itself after about 60 s, or when this script ends it.
(
    for _ in $(seq 1 30000); do
        cp "$WORK/good.dat" "$swapped/next.dat" && mv -f "$swapped/next.dat" "$swapped/kickmere.dat"
        cp "$WORK/crafted.dat" "$swapped/next.dat" && mv -f "$swapped/next.dat" "$swapped/kickmere.dat"
    done
) &
swapper=$!
for round in 1 2 3; do
    play "$swapped"
    [ "$STATUS" = 0 ] || fail "round $round with a file swapped under the game: status $STATUS: $(cat "$swapped/err.log")"
done
kill "$swapper" 2>/dev/null || true
wait "$swapper" 2>/dev/null || true
echo "datafile_outside: ok"
