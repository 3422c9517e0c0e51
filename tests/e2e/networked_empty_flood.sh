#!/usr/bin/env bash
# ctest seconds: 10
# A member of the session floods everyone with empty messages, 20,000 a second:
# the client reads past them, so its picture keeps up with the host's (the
# balls stand where the host shows them, within a few pixels).
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 41 16500

start_host_and_client
KICKMERE_TEST_APP=$APP "$BUILD/tests/dp_peer" flood flooder 20 20000 >"$WORK/flood.log" 2>&1 &
PIDS+=($!)
wait_line "$WORK/flood.log" READY 5 || fail "the flooder did not join: $(cat "$WORK/flood.log")"
sleep 3
# Pairs of screenshots taken at once; under load one of a pair may come late,
# or a player may hide a ball on one screen, so a few pairs may differ. A
# client held back by the flood shows a state a second old in nearly all.
far=0
for i in $(seq 1 8); do
    shots_together "$hostdisp" "$hostwid" "$WORK/host$i.png" "$clientdisp" "$clientwid" "$WORK/client$i.png"
    h=$(ball_places "$WORK/host$i.png") c=$(ball_places "$WORK/client$i.png")
    echo "balls: host at $h, client at $c"
    near "$h" "$c" 20 || far=$((far + 1))
    sleep 0.3
done
cp "$WORK/host1.png" "$ARTEFACTS/flood_host.png"
cp "$WORK/client1.png" "$ARTEFACTS/flood_client.png"
[ $far -le 4 ] || fail "the client's picture fell behind the host's under the flood ($far of 8 pairs apart)"
kill -0 "$hostpid" && kill -0 "$clientpid" || fail "a game ended under the flood"
echo "networked_empty_flood: ok"
