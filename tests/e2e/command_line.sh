#!/usr/bin/env bash
# ctest seconds: 1
# What both programs print when asked, and where: --version names the version
# the build declares (CMakeLists.txt's project line, the one the configuration
# window's title shows), --help is the usage text on standard output with
# status 0; a command line that cannot be used gets it on standard error with
# status 64.
. "$(dirname "$0")/lib.sh"
VERSION=$(sed -n 's/^project(kickmere VERSION \([0-9.]*\).*/\1/p' "$SRC/CMakeLists.txt")
[ -n "$VERSION" ] || fail "no version in CMakeLists.txt"

# expect STATUS OUT-PATTERN ERR-PATTERN COMMAND...: runs it without a display
# and checks the status and both outputs (an empty pattern: nothing at all).
expect() {
    local status=$1 out=$2 err=$3
    shift 3
    env -u DISPLAY "$@" </dev/null >"$WORK/out" 2>"$WORK/err" &
    wait_exit $! 10
    [ "$STATUS" = "$status" ] || fail "$*: status $STATUS, not $status"
    check_output "$*" out "$out"
    check_output "$*" err "$err"
}
check_output() {
    if [ -z "$3" ]; then
        [ ! -s "$WORK/$2" ] || fail "$1: unexpected $2: $(cat "$WORK/$2")"
    else
        grep -qx -- "$3" "$WORK/$2" || fail "$1: no line '$3' in $2: $(cat "$WORK/$2")"
    fi
}

expect 0 "kickmere $VERSION" "" "$BUILD/kickmere" --version
expect 0 "kickmere-lobby $VERSION" "" "$BUILD/kickmere-lobby" --version
expect 0 "usage: kickmere \[OPTION\]\.\.\." "" "$BUILD/kickmere" --help
grep -q -- '--version' "$WORK/out" || fail "kickmere --help does not list --version"
expect 0 "usage: kickmere-lobby host .*" "" "$BUILD/kickmere-lobby" --help
expect 0 "usage: kickmere-lobby host .*" "" "$BUILD/kickmere-lobby" -h
expect 64 "" "usage: kickmere-lobby host .*" "$BUILD/kickmere-lobby"
expect 64 "" "usage: kickmere-lobby host .*" "$BUILD/kickmere-lobby" frobnicate
expect 64 "" "usage: kickmere \[OPTION\]\.\.\." "$BUILD/kickmere" --frobnicate
echo "command_line: ok"
