#!/usr/bin/env bash
# ctest seconds: 1
# Started where no display can be opened, the game ends with status 1 and one
# line on standard error that names the cause, started plainly or by a lobby.
. "$(dirname "$0")/lib.sh"
export KICKMERE_DISCOVERY_PORT=${KICKMERE_E2E_PORT:-$((20000 + ($$ + 7000) % 20000))}
unset KICKMERE_LOBBY_FD KICKMERE_PEERS KICKMERE_LOBBY_PROGRAM
APP=$(printf '{%08X-%04X-%04X-%04X-%012X}' $RANDOM$RANDOM $$ $RANDOM $RANDOM $RANDOM$RANDOM)

# run_without_display NAME COMMAND...: runs it in a fresh folder with no
# DISPLAY, bounded; sets STATUS, OUT and ERR.
run_without_display() {
    local dir
    dir=$(game_dir "$1")
    shift
    (cd "$dir" && exec env -u DISPLAY "$@" </dev/null >"$dir/out.log" 2>"$dir/err.log") &
    wait_exit $! 30
    OUT=$(cat "$dir/out.log")
    ERR=$(cat "$dir/err.log")
    TRACE=$(cat "$dir/sdebug.txt" 2>/dev/null || true)
}

run_without_display plain "$BUILD/kickmere"
[ "$STATUS" = 1 ] || fail "plain start: exit status $STATUS"
[ -z "$OUT" ] || fail "plain start wrote to standard output: $OUT"
[ "$ERR" = "kickmere: cannot open the configuration window: no display" ] || fail "plain start said: $ERR"

# A lobby launch skips the configuration window; the match's window cannot
# open either, and no chat window is tried after it.
run_without_display lobby "$BUILD/kickmere-lobby" host --session Cup --player hostess --application "$APP"
[ "$STATUS" = 1 ] || fail "lobby launch: exit status $STATUS"
[ "$ERR" = "kickmere: cannot open the game window: no display" ] || fail "lobby launch said: $ERR"
[ "$(printf '%s\n' "$TRACE" | tail -n 1)" = "graphics don't work" ] || fail "lobby launch trace: $TRACE"
echo "no_display: ok"
