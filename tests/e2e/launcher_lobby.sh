#!/usr/bin/env bash
# ctest seconds: 4
# A lobby launch skips the configuration window: kickmere-lobby hosts, a second
# lobby launch joins it; both play and then show the chat window.
. "$(dirname "$0")/lib.sh"
export KICKMERE_DISCOVERY_PORT=${KICKMERE_E2E_PORT:-$((20000 + ($$ + 13) % 20000))}
unset KICKMERE_LOBBY_FD KICKMERE_PEERS

start_xvfb hostDisplay
start_xvfb joinDisplay
hostDir=$(game_dir lobbyhost)
joinDir=$(game_dir lobbyjoin)
(cd "$hostDir" && DISPLAY=$hostDisplay exec "$BUILD/kickmere-lobby" host --session "Lobby match" </dev/null >"$hostDir/out.log" 2>&1) &
hostPid=$!
PIDS+=($hostPid)
hostGame=$(wait_window "$hostDisplay" kickmere) || fail "the lobby host did not start a match"
DISPLAY=$hostDisplay xdotool search --name "^Kickmere v1.0 - Configuration\$" >/dev/null 2>&1 && fail "the window showed on a lobby launch"
(cd "$joinDir" && DISPLAY=$joinDisplay exec "$BUILD/kickmere-lobby" join 127.0.0.1 </dev/null >"$joinDir/out.log" 2>&1) &
joinPid=$!
PIDS+=($joinPid)
joinGame=$(wait_window "$joinDisplay" kickmere) || fail "the lobby joiner did not start a match"
sleep 1
DISPLAY=$joinDisplay import -window "$joinGame" "$ARTEFACTS/launcher_lobby_join_match.png" || true
leave_match "$hostDisplay" "$hostGame"
leave_match "$joinDisplay" "$joinGame"
hostChat=$(wait_window "$hostDisplay" "DirectPlay Chat") || { cat "$hostDir/sdebug.txt" "$hostDir/out.log" >&2; DISPLAY=$hostDisplay xwininfo -root -tree >&2; ps -o pid,stat,wchan:20,cmd -C kickmere >&2; fail "no chat window after the lobby host's match"; }
joinChat=$(wait_window "$joinDisplay" "DirectPlay Chat") || { cat "$joinDir/sdebug.txt" "$joinDir/out.log" >&2; DISPLAY=$joinDisplay xwininfo -root -tree >&2; ps -o pid,stat,wchan:20,cmd -C kickmere >&2; fail "no chat window after the lobby joiner's match"; }
sleep 0.5
DISPLAY=$hostDisplay import -window "$hostChat" "$ARTEFACTS/launcher_lobby_host_chat.png" || true
send_key "$joinDisplay" "$joinChat" Escape || true
wait_exit "$joinPid" 20
[ "$STATUS" = 0 ] || fail "joiner exit status $STATUS"
send_key "$hostDisplay" "$hostChat" Escape || true
wait_exit "$hostPid" 20
[ "$STATUS" = 0 ] || fail "host exit status $STATUS"
echo "launcher_lobby: ok"
