#!/usr/bin/env bash
# The client's game is stopped for 3 s (SIGSTOP, as a closed laptop lid or a
# stall stops it): the host's match keeps its pace meanwhile, and 2 s after
# SIGCONT both screens show the same score line and the balls in about the
# same place.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 43 17500

start_host_and_client
before=$(frames_seen "$hostdisp" "$hostwid" 12)
kill -STOP "$clientpid"
stopped=$(date +%s%N)
during=$(frames_seen "$hostdisp" "$hostwid" 12)
# The rest of the 3 s, then the client goes on.
rest=$(( 3000 - ($(date +%s%N) - stopped) / 1000000 ))
[ "$rest" -gt 0 ] && sleep "$(awk -v ms="$rest" 'BEGIN { print ms / 1000 }')"
kill -CONT "$clientpid"
echo "host pictures: $before of 12 new before the stop, $during during it"
[ $((2 * during)) -ge "$before" ] || fail "the host's match slowed down while the client was stopped ($during against $before)"
sleep 2
kill -0 "$clientpid" && kill -0 "$hostpid" || fail "a game ended after the stop"
apart=0
for i in 1 2 3 4; do
    shots_together "$hostdisp" "$hostwid" "$WORK/host$i.png" "$clientdisp" "$clientwid" "$WORK/client$i.png"
    cp "$WORK/host$i.png" "$ARTEFACTS/client_stopped_host.png"
    cp "$WORK/client$i.png" "$ARTEFACTS/client_stopped_client.png"
    score_line "$WORK/host$i.png" "$WORK/host_score.png"
    score_line "$WORK/client$i.png" "$WORK/client_score.png"
    same_picture "$WORK/host_score.png" "$WORK/client_score.png" || fail "the score lines differ after the stop (pair $i)"
    h=$(ball_centre "$WORK/host$i.png") c=$(ball_centre "$WORK/client$i.png")
    echo "balls: host at $h, client at $c"
    # Pairs of screenshots taken at once may still be a moment apart.
    near "$h" "$c" 20 || apart=$((apart + 1))
done
[ $apart -le 1 ] || fail "the two screens show different matches after the stop ($apart of 4 pairs apart)"
echo "networked_client_stopped: ok"
