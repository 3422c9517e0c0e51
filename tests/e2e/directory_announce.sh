#!/usr/bin/env bash
# ctest cores: 1 (a server without a display and the directory, both waiting on their sockets)
# ctest seconds: 8
# kickmere --server announces its session to a kickmere-directory on
# loopback, at the game port it serves: --directory names it, and so does
# KICKMERE_DIRECTORY. A server that ends calmly drops its entry at once; one
# that is killed is dropped once 30 s have passed without a renewal (renewals
# come every 10 s, so 20 to 30 s after the kill, in the directory's time:
# lib_timescale.sh). SIGTERM ends the directory with status 0.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/lib_timescale.sh"
test_timescale "$BUILD"
export KICKMERE_DISCOVERY_PORT=${KICKMERE_E2E_PORT:-$((20000 + ($$ + 71) % 9000 + 11500))}
unset KICKMERE_PEERS KICKMERE_DIRECTORY

dport=$((KICKMERE_DISCOVERY_PORT + 1))
start_directory "$dport"

# start_server NAME [OPTION]...: a headless server; sets spid and sport.
start_server() {
    local dir name=$1
    shift
    dir=$(game_dir "$name")
    (cd "$dir" && exec env -u DISPLAY "$BUILD/kickmere" --server --session "$name" "$@" </dev/null \
        >"$dir/out.log" 2>&1) &
    spid=$!
    PIDS+=($spid)
    wait_line "$dir/out.log" "^hosting \"$name\" on UDP port [0-9]" 10 || fail "$name did not start: $(cat "$dir/out.log")"
    sport=$(sed -n "s/^hosting \"$name\" on UDP port \([0-9]*\).*/\1/p" "$dir/out.log" | head -n 1)
    wait_line "$WORK/directory.log" "registered 127.0.0.1:$sport \"$name\"" 5 ||
        fail "$name was not registered at its game port $sport: $(cat "$WORK/directory.log")"
}

start_server Near --directory "127.0.0.1:$dport"
kill -TERM "$spid"
wait_exit "$spid" 10
[ "$STATUS" = 0 ] || fail "the server ended with status $STATUS"
wait_line "$WORK/directory.log" "left 127.0.0.1:$sport \"Near\"" 2 || fail "a calm end did not drop the entry at once"

KICKMERE_DIRECTORY=127.0.0.1:$dport start_server Gone
kill -KILL "$spid"
killed=$(now_ms)
wait_line "$WORK/directory.log" "expired 127.0.0.1:$sport \"Gone\"" 40 || fail "the killed server's entry did not expire"
after=$(( $(now_ms) - killed ))
# Looked for once a second, and a moment for the log line to be read.
[ "$after" -ge "$(game_ms 19500)" ] && [ "$after" -le $(($(game_ms 30000) + 2000)) ] ||
    fail "the entry expired $after ms after the kill"
! grep -q "left 127.0.0.1:$sport" "$WORK/directory.log" || fail "a killed server left"

kill -TERM "$dpid"
wait_exit "$dpid" 5
[ "$STATUS" = 0 ] || fail "the directory ended with status $STATUS on SIGTERM"
grep -q "ending on SIGTERM with 0 sessions listed" "$WORK/directory.log" || fail "no calm end: $(cat "$WORK/directory.log")"
echo "directory_announce: ok"
