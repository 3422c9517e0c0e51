#!/usr/bin/env bash
# ctest cores: 1 (a server without a display and the directory, waiting on their sockets)
# ctest seconds: 6
# kickmere-lobby list: a headless server that announces itself to a
# directory is listed with its players, its free seats, its game port and
# every way it was found: on the local network and through the directory; at
# a typed address; through the directory alone when the local search looks
# elsewhere. With nothing to find, the list is empty and the status still 0.
. "$(dirname "$0")/lib.sh"
export KICKMERE_DISCOVERY_PORT=${KICKMERE_E2E_PORT:-$((20000 + ($$ + 73) % 9000 + 12500))}
unset KICKMERE_PEERS KICKMERE_DIRECTORY
LOBBY=$BUILD/kickmere-lobby

dport=$((KICKMERE_DISCOVERY_PORT + 1))
start_directory "$dport"

"$LOBBY" list --directory "127.0.0.1:$dport" >"$WORK/empty.out" 2>"$WORK/empty.err" || fail "an empty list ended with status $?"
[ ! -s "$WORK/empty.out" ] || fail "an empty list printed: $(cat "$WORK/empty.out")"
grep -q "no session found" "$WORK/empty.err" || fail "an empty list did not say so"

dir=$(game_dir server)
(cd "$dir" && exec env -u DISPLAY "$BUILD/kickmere" --server --session "Far away" --seats 6 \
    --directory "127.0.0.1:$dport" </dev/null >"$dir/out.log" 2>&1) &
spid=$!
PIDS+=($spid)
wait_line "$dir/out.log" '^hosting "Far away" on UDP port [0-9]' 10 || fail "the server did not start: $(cat "$dir/out.log")"
sport=$(sed -n 's/^hosting "Far away" on UDP port \([0-9]*\).*/\1/p' "$dir/out.log" | head -n 1)
wait_line "$WORK/directory.log" "registered 127.0.0.1:$sport" 5 || fail "the server did not register"
# The match tells its room once it runs: 6 seats, one kept open, 5 to join.
sleep 1

# list WORDS...: the list's standard output, after a status 0.
list() { "$LOBBY" list "$@" 2>"$WORK/list.err" || fail "list $* ended with status $?: $(cat "$WORK/list.err")"; }
both=$(list --directory "127.0.0.1:$dport")
echo "$both" | grep -qx "Far away: 1 player, 5 free seats, at [0-9.]*:$sport, found on the local network and through the directory" ||
    fail "listed as: $both"
typed=$(KICKMERE_DISCOVERY_PORT=$((KICKMERE_DISCOVERY_PORT + 2)) list "127.0.0.1:$sport")
echo "$typed" | grep -qx "Far away: 1 player, 5 free seats, at 127.0.0.1:$sport, found at an address" || fail "at its address: $typed"
far=$(KICKMERE_DISCOVERY_PORT=$((KICKMERE_DISCOVERY_PORT + 2)) KICKMERE_DIRECTORY=127.0.0.1:$dport list)
echo "$far" | grep -qx "Far away: 1 player, 5 free seats, at 127.0.0.1:$sport, found through the directory" ||
    fail "through the directory alone: $far"

list --directory "127.0.0.1:$((dport + 5))" >/dev/null
grep -q "did not answer" "$WORK/list.err" || fail "a silent directory was not named"
"$LOBBY" list "not an address:x" >/dev/null 2>&1 && fail "a bad address was taken"

kill -TERM "$spid"
wait_exit "$spid" 10
kill -TERM "$dpid"
wait_exit "$dpid" 5
echo "lobby_list: ok"
