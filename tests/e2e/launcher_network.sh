#!/usr/bin/env bash
# ctest seconds: 10
# One instance hosts, a second finds the session in its list within two seconds
# and joins; both play, Escape on both; then a line typed in one chat window
# appears in the other's transcript (the words themselves are checked by the
# chat tests; here the transcripts' pictures). Each instance has its own display.
. "$(dirname "$0")/lib.sh"
DIALOG="Kickmere v1.0 - Configuration"
CHAT="DirectPlay Chat"
export KICKMERE_DISCOVERY_PORT=${KICKMERE_E2E_PORT:-$((20000 + ($$ + 7) % 20000))}
unset KICKMERE_LOBBY_FD KICKMERE_PEERS

# The middles of the Host and Join buttons, in dialog units.
HOST_BUTTON="32 144"
JOIN_BUTTON="88 144"


# lines DISPLAY WINDOW NAME: a picture of the transcript's text area, in $WORK/NAME.png.
lines() {
    DISPLAY=$1 import -window "$2" -crop 300x150+13+13 +repage "$WORK/$3.png"
}
# differs A B: the two transcript pictures are not the same.
differs() {
    local d
    d=$(compare -metric AE "$WORK/$1.png" "$WORK/$2.png" null: 2>&1 || true)
    [ "${d%% *}" != 0 ]
}

start_xvfb hostDisplay
start_xvfb joinDisplay
hostDir=$(game_dir host)
joinDir=$(game_dir join)
(cd "$hostDir" && DISPLAY=$hostDisplay exec "$BUILD/kickmere" </dev/null >"$hostDir/out.log" 2>&1) &
hostPid=$!
PIDS+=($hostPid)
(cd "$joinDir" && DISPLAY=$joinDisplay exec "$BUILD/kickmere" </dev/null >"$joinDir/out.log" 2>&1) &
joinPid=$!
PIDS+=($joinPid)
hostDialog=$(wait_window "$hostDisplay" "$DIALOG") || fail "no configuration window on the host"
joinDialog=$(wait_window "$joinDisplay" "$DIALOG") || fail "no configuration window on the joiner"
sleep 0.5

choose_provider "$joinDisplay" "$joinDialog"
choose_provider "$hostDisplay" "$hostDialog"
sleep 0.3
click_at "$hostDisplay" "$hostDialog" $HOST_BUTTON
hostGame=$(wait_window "$hostDisplay" kickmere) || fail "the host's match did not start"
sleep 0.5
window_shown "$hostDisplay" "$DIALOG" && fail "the host's configuration window stays on screen during the match"

# The joiner's list refreshes every second: the session shows within two.
sleep 2
DISPLAY=$joinDisplay import -window "$joinDialog" "$ARTEFACTS/launcher_join_list.png" || true
click_at "$joinDisplay" "$joinDialog" $JOIN_BUTTON
joinGame=$(wait_window "$joinDisplay" kickmere) || fail "the joiner's match did not start (session not listed?)"
sleep 1
window_shown "$joinDisplay" "$DIALOG" && fail "the joiner's configuration window stays on screen during the match"
DISPLAY=$hostDisplay import -window "$hostGame" "$ARTEFACTS/launcher_host_match.png" || true
DISPLAY=$joinDisplay import -window "$joinGame" "$ARTEFACTS/launcher_join_match.png" || true

leave_match "$hostDisplay" "$hostGame"
leave_match "$joinDisplay" "$joinGame"
hostChat=$(wait_window "$hostDisplay" "$CHAT") || fail "no chat window on the host"
joinChat=$(wait_window "$joinDisplay" "$CHAT") || fail "no chat window on the joiner"
sleep 0.5

lines "$joinDisplay" "$joinChat" join_before
lines "$hostDisplay" "$hostChat" host_before
DISPLAY=$hostDisplay xdotool windowfocus --sync "$hostChat" 2>/dev/null || true
DISPLAY=$hostDisplay xdotool mousemove --window "$hostChat" $(at 60 120) click 1
DISPLAY=$hostDisplay xdotool type --window "$hostChat" "what a goal"
DISPLAY=$hostDisplay xdotool key --window "$hostChat" Return
arrived=no
for _ in $(seq 1 30); do
    lines "$joinDisplay" "$joinChat" join_after
    differs join_before join_after && { arrived=yes; break; }
    sleep 0.2
done
DISPLAY=$hostDisplay import -window "$hostChat" "$ARTEFACTS/launcher_host_chat.png" || true
DISPLAY=$joinDisplay import -window "$joinChat" "$ARTEFACTS/launcher_join_chat.png" || true
[ $arrived = yes ] || fail "the typed line did not reach the joiner's transcript"
lines "$hostDisplay" "$hostChat" host_after
differs host_before host_after || fail "the host's own line is missing"

send_key "$joinDisplay" "$joinChat" Escape || true
wait_exit "$joinPid" 20
[ "$STATUS" = 0 ] || fail "joiner exit status $STATUS"
# The host hears the joiner leave: one more line in its transcript.
left=no
for _ in $(seq 1 30); do
    lines "$hostDisplay" "$hostChat" host_left
    differs host_after host_left && { left=yes; break; }
    sleep 0.2
done
DISPLAY=$hostDisplay import -window "$hostChat" "$ARTEFACTS/launcher_host_chat_left.png" || true
[ $left = yes ] || fail "the host did not see the joiner leave"
send_key "$hostDisplay" "$hostChat" Escape || true
wait_exit "$hostPid" 20
[ "$STATUS" = 0 ] || fail "host exit status $STATUS"
echo "launcher_network: ok"
