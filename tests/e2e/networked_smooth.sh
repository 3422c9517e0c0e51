#!/usr/bin/env bash
# ctest cores: 2 (two games at a frame limit, and a program that reads their windows without a pause)
# ctest seconds: 38
# A host and a client at the default network rate, through the relay at 75 ms
# each way and 1% loss, with real windows read back hundreds of times a
# second (tests/programs/screen_watch):
# - on a field of the cursor keys' humans alone (no computer players, one
#   ball, nothing in their way), the same key pressed on both machines at
#   once moves the client's own disc within 30 ms of the host's own (the
#   median of the presses, each the median over its 4th to 32nd pixel of
#   motion): the client moves it from its own keys, not a round trip later;
# - in the default match, the other players and the balls change on the
#   client's screen at least 50 times a second, with no pause longer than
#   three network periods.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_match.sh" "$1" "$2" 79 28300

HOST_GAME_PORT=$((KICKMERE_DISCOVERY_PORT + 1))
RATE=60
WATCH=$BUILD/tests/screen_watch
[ -x "$WATCH" ] || fail "no screen_watch at $WATCH"

mkdir -p "$XDG_CONFIG_HOME/kickmere"
printf 'keyboard-side = 0\ncomputer-players = 0\nballs = 1\n' >"$XDG_CONFIG_HOME/kickmere/settings"
start_relay 120 --delay 75 --loss 0.01
start_host_and_client
focus "$hostdisp" "$hostwid"
focus "$clientdisp" "$clientwid"
sleep 2
shot "$clientdisp" "$clientwid" "$ARTEFACTS/smooth_open_field.png"
delays=()
# Back (away from the ball), forward, and so on, so that the discs stay near
# where they began. The first press is printed, not counted: the host's disc
# starts it holding the kick-off's ball, the client's beside a wall. A press
# under which either disc met something (the ball, a wall, the other disc)
# and moved less than 4 pixels is not counted either; at least three presses
# must be. On a busy machine one press can come out tens of milliseconds
# either way (a game or the relay woken late), so the median is taken over
# eight presses.
first=1
for key in Down Up Down Up Down Up Down Up Down; do
    [ $first = 1 ] || sleep 2 # the discs come to rest
    line=$("$WATCH" press "$hostdisp" "$hostwid" "$clientdisp" "$clientwid" "$key" 1000) ||
        fail "screen_watch could not press: $line"
    echo "$key: $line"
    read -r _ behind _ levels <<<"$line"
    [ $first = 1 ] || [ "$levels" -lt 4 ] || delays+=("$behind")
    first=0
done
[ ${#delays[@]} -ge 3 ] || fail "too few presses moved both discs freely: ${delays[*]}"
median=$(printf '%s\n' "${delays[@]}" | sort -n | sed -n "$(((${#delays[@]} + 1) / 2))p")
echo "client's own disc behind the host's: ${delays[*]} ms, median $median ms"
[ "$median" -le 30 ] || fail "the client's own disc moved $median ms after the host's"
end_relayed_match

rm -f "$XDG_CONFIG_HOME/kickmere/settings"
start_relay 120 --delay 75 --loss 0.01
start_host_and_client
line=$("$WATCH" changes "$clientdisp" "$clientwid" 5000) || fail "screen_watch could not watch: $line"
echo "client's screen: $line"
read -r _ perSecond _ longest _ polls <<<"$line"
shot "$clientdisp" "$clientwid" "$ARTEFACTS/smooth_client.png"
[ "$polls" -ge 100 ] || fail "the client's window was read only $polls times a second"
[ "$perSecond" -ge 50 ] || fail "the client's screen changed only $perSecond times a second"
[ "$longest" -le $((3 * 1000 / RATE)) ] || fail "the client's screen stood still for $longest ms"
kill -0 "$hostpid" && kill -0 "$clientpid" || fail "a game ended"
end_relayed_match
echo "networked_smooth: ok"
